#include "platform/gtk/gtk_dialog.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "platform/folder_dialog.h"
#include "platform/message_box.h"

// Last: it brings in Xlib, whose macros (None, Bool, Status) would clash with what comes before.
#include <gdk/gdkx.h>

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
    if (!g_gtk_ready) {
        const char* x = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const char* named = x && *x ? x : wayland && *wayland ? wayland : nullptr;
        SetDialogFailure(named ? std::string("the display ") + named + " cannot be opened"
                               : std::string("no display is set (DISPLAY is empty)"));
    }
    return g_gtk_ready;
}

// The X window of a shown GTK window; 0 on another window system.
::Window x_window_of(GtkWidget* widget) {
    GdkWindow* window = gtk_widget_get_window(widget);
    return window && GDK_IS_X11_WINDOW(window) ? GDK_WINDOW_XID(window) : 0;
}

// Without a window manager nobody gives a new window the keyboard: keys would go to whatever
// window the pointer is over. A window manager gives it itself (a window that took it would only
// cross the manager), and puts the window into a frame of its own, which tells the two apart.
void take_keyboard_unmanaged(GtkWidget* widget) {
    GdkWindow* window = gtk_widget_get_window(widget);
    const ::Window xWindow = x_window_of(widget);
    if (!xWindow)
        return;
    Display* display = GDK_WINDOW_XDISPLAY(window);
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, xWindow, &root, &parent, &children, &count))
        return;
    if (children)
        XFree(children);
    if (parent == root)
        gdk_window_focus(window, GDK_CURRENT_TIME);
}

gboolean on_mapped(GtkWidget* widget, GdkEvent*, gpointer) {
    take_keyboard_unmanaged(widget);
    return FALSE;
}

void on_browse_clicked(GtkButton*, gpointer dialog) {
    gtk_dialog_response(GTK_DIALOG(dialog), kDialogBrowse);
}

// Set while a box stands in front of the dialog, from the moment it opens until the events of the
// dialog say it was answered (the box marks its owner: kBoxEndedProperty).
bool g_box_in_front = false;

// What the player does to the dialog while a box stands in front of it was meant for the box (or
// for nothing): a press, a move, a close request never reach the dialog, not even once the box has
// gone. Releases pass, so that nothing held into the box stays held for the dialog.
bool is_held_back(GdkEventType type) {
    switch (type) {
    case GDK_MOTION_NOTIFY:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_KEY_PRESS:
    case GDK_ENTER_NOTIFY:
    case GDK_SCROLL:
    case GDK_DELETE:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH:
    case GDK_PAD_BUTTON_PRESS:
    case GDK_PAD_RING:
    case GDK_PAD_STRIP:
        return true;
    default:
        return false;
    }
}

// GTK's own handling, as gtk_init sets it.
void handle_event(GdkEvent* event, gpointer) {
    gtk_main_do_event(event);
}

void handle_while_boxed(GdkEvent* event, gpointer) {
    if (event->type == GDK_PROPERTY_NOTIFY &&
        event->property.atom == gdk_atom_intern_static_string(kBoxEndedProperty))
        g_box_in_front = false;
    // Keys typed once the box has gone are the dialog's, however soon they come.
    if (!g_box_in_front || !is_held_back(event->type))
        gtk_main_do_event(event);
}

void hold_for_box(void*) {
    g_box_in_front = true;
    gdk_event_handler_set(handle_while_boxed, nullptr, nullptr);
    gdk_display_flush(gdk_display_get_default());
}

gboolean mark_due(gpointer due) {
    *static_cast<bool*>(due) = true;
    return G_SOURCE_REMOVE;
}

// Paints what the box uncovers, and takes in (and drops) what the player does meanwhile. Once
// the box has been answered, what comes after waits for the dialog's own loop: an OK pressed and
// handled here would find no dialog run to answer.
void serve_behind_box(void*, uint32_t timeoutMs) {
    if (!g_box_in_front) {
        g_usleep(1000); // the helper ends next
        return;
    }
    bool due = false;
    const guint timer = g_timeout_add(timeoutMs, mark_due, &due);
    while (!due && g_box_in_front)
        g_main_context_iteration(nullptr, TRUE);
    if (!due)
        g_source_remove(timer);
}

// Up to the box's mark among what the server has handed over by now, the player's input is still
// the box's (all of it when a box that ended otherwise left no mark).
void release_after_box(void*) {
    gdk_display_sync(gdk_display_get_default());
    for (int i = 0; i < 1000 && g_box_in_front && g_main_context_pending(nullptr); ++i)
        g_main_context_iteration(nullptr, FALSE);
    g_box_in_front = false;
    gdk_event_handler_set(handle_event, nullptr, nullptr);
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
    g_signal_connect(dialog, "map-event", G_CALLBACK(on_mapped), nullptr);
    // Where a box's time ends, among the dialog's events.
    gtk_widget_add_events(dialog, GDK_PROPERTY_CHANGE_MASK);
    gtk_widget_show_all(dialog);
    // The boxes the dialog's procedure shows stand in front of the dialog.
    BoxHost host;
    host.xWindow = x_window_of(dialog);
    host.hold = hold_for_box;
    host.serve = serve_behind_box;
    host.release = release_after_box;
    SetBoxHost(&host);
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
    SetBoxHost(nullptr);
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
    g_signal_connect(chooser, "map-event", G_CALLBACK(on_mapped), nullptr);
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
    // Back in the dialog, the keyboard too.
    if (parent)
        take_keyboard_unmanaged(GTK_WIDGET(parent));
    return chosen;
}

const DialogBackend kGtkBackend = {run_gtk, show_caption, show_edit, fetch_edit, browse_for_folder};

} // namespace

void InstallGtkDialogBackend() {
    SetDialogBackend(&kGtkBackend);
}

} // namespace plat
