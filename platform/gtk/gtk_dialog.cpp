#include "platform/gtk/gtk_dialog.h"

#include <gtk/gtk.h>

#include "platform/folder_dialog.h"

namespace plat {

namespace {

struct GtkParts {
    GtkWidget* dialog = nullptr;
    GtkWidget* entry = nullptr;
};

bool g_gtk_ready = false;

bool ensure_gtk() {
    if (!g_gtk_ready)
        g_gtk_ready = gtk_init_check(nullptr, nullptr);
    return g_gtk_ready;
}

void on_browse_clicked(GtkButton*, gpointer dialog) {
    gtk_dialog_response(GTK_DIALOG(dialog), kDialogBrowse);
}

int run_gtk(DialogWindow* window, DialogProc proc, void* param) {
    if (!ensure_gtk())
        return -1;
    GtkParts parts;
    parts.dialog = gtk_dialog_new();
    GtkWidget* dialog = parts.dialog;
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);

    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), 10);
    gtk_box_set_spacing(GTK_BOX(content), 6);
    GtkWidget* label = gtk_label_new("アップデート先：");
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(content), label, FALSE, FALSE, 0);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    parts.entry = gtk_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(parts.entry), 40);
    gtk_box_pack_start(GTK_BOX(row), parts.entry, TRUE, TRUE, 0);
    GtkWidget* browse = gtk_button_new_with_label("参照...");
    g_signal_connect(browse, "clicked", G_CALLBACK(on_browse_clicked), dialog);
    gtk_box_pack_start(GTK_BOX(row), browse, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), row, FALSE, FALSE, 0);

    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
    GtkWidget* note = gtk_label_new("上記の場所のデータをアップデートします。\n"
                                    "インストール先が違う場合、参照ボタンで修正してください。");
    gtk_widget_set_halign(note, GTK_ALIGN_START);
    g_object_set(note, "margin", 4, nullptr);
    gtk_container_add(GTK_CONTAINER(frame), note);
    gtk_box_pack_start(GTK_BOX(content), frame, FALSE, FALSE, 0);

    gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", kDialogOk);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "ｷｬﾝｾﾙ", kDialogCancel);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kDialogCancel);

    window->native = &parts;
    proc(window, kDialogInit, 0, param);
    gtk_widget_show_all(dialog);
    while (!window->ended) {
        int response = gtk_dialog_run(GTK_DIALOG(dialog));
        int command =
            (response == kDialogOk || response == kDialogCancel || response == kDialogBrowse)
                ? response
                : kDialogClose;
        proc(window, kDialogCommand, command, param);
        if (response == GTK_RESPONSE_DELETE_EVENT && !window->ended)
            break;
    }
    window->native = nullptr;
    gtk_widget_destroy(dialog);
    while (gtk_events_pending())
        gtk_main_iteration();
    return window->ended ? window->result : 0;
}

void show_caption(DialogWindow* window) {
    auto* parts = static_cast<GtkParts*>(window->native);
    gtk_window_set_title(GTK_WINDOW(parts->dialog), window->caption.c_str());
}

void show_edit(DialogWindow* window) {
    auto* parts = static_cast<GtkParts*>(window->native);
    gtk_entry_set_text(GTK_ENTRY(parts->entry), window->edit.c_str());
}

void fetch_edit(DialogWindow* window) {
    auto* parts = static_cast<GtkParts*>(window->native);
    window->edit = gtk_entry_get_text(GTK_ENTRY(parts->entry));
}

void on_selection_changed(GtkFileChooser* chooser, gpointer dialog) {
    gchar* path = gtk_file_chooser_get_filename(chooser);
    gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT, path != nullptr);
    g_free(path);
}

int browse_for_folder(DialogWindow* owner, const std::string& title, std::string& folder) {
    if (!ensure_gtk())
        return 0;
    GtkWindow* parent = nullptr;
    if (owner && owner->native)
        parent = GTK_WINDOW(static_cast<GtkParts*>(owner->native)->dialog);
    GtkWidget* chooser = gtk_file_chooser_dialog_new(
        "フォルダの指定", parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "ｷｬﾝｾﾙ",
        GTK_RESPONSE_CANCEL, "OK", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(chooser));
    GtkWidget* label = gtk_label_new(title.c_str());
    gtk_box_pack_start(GTK_BOX(content), label, FALSE, FALSE, 4);
    gtk_box_reorder_child(GTK_BOX(content), label, 0);
    gtk_widget_show(label);
    g_signal_connect(chooser, "selection-changed", G_CALLBACK(on_selection_changed), chooser);
    int chosen = 0;
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        if (path) {
            folder = path;
            chosen = 1;
        }
        g_free(path);
    }
    gtk_widget_destroy(chooser);
    while (gtk_events_pending())
        gtk_main_iteration();
    return chosen;
}

const DialogBackend kGtkBackend = {run_gtk, show_caption, show_edit, fetch_edit, browse_for_folder};

} // namespace

void InstallGtkDialogBackend() {
    SetDialogBackend(&kGtkBackend);
}

} // namespace plat
