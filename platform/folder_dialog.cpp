/*
 * Runs the one folder dialog, template 102, through a registered window backend or from a script
 * in an environment variable, which takes precedence. Either way the same dialog procedure does
 * the work, calling back into the text, browse and end functions here. DialogWindow holds its
 * texts as UTF-8, while callers pass and receive Shift-JIS, so conversion happens at these
 * functions. The backend, the failure text and the scripted flag are unguarded globals shared by
 * all calls.
 */
#include "platform/folder_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/sjis.h"

namespace plat {

namespace {

const DialogBackend* g_backend = nullptr;
std::string g_failure;
// Set while a scripted dialog runs, so the browser answers from the script too.
bool g_scripted = false;

// 1 when sjis names exactly what utf8 does: no character became '?' and none comes back as
// another (U+301C and U+FF5E share one Shift-JIS code), so the folder is the one the user named.
int to_sjis_exactly(const std::string& utf8, std::string& sjis) {
    int complete = 0;
    sjis = Utf8ToSjis(utf8, &complete);
    // Converting back and comparing catches characters that map to a code but return as a
    // different one.
    return complete && SjisToUtf8(sjis) == utf8 ? 1 : 0;
}

// Plays steps separated by '|', such as "edit=C:\Games|ok", which sets the text and then presses
// OK. Steps after the dialog has ended are ignored.
int run_scripted(DialogWindow& window, std::string_view script, DialogProc proc, void* param) {
    g_scripted = true;
    proc(&window, kDialogInit, 0, param);
    std::fprintf(stderr, "Dialog 102: %s: %s\n", window.caption.c_str(), window.edit.c_str());
    while (!window.ended && !script.empty()) {
        size_t bar = script.find('|');
        std::string_view step = script.substr(0, bar);
        script.remove_prefix(bar == std::string_view::npos ? script.size() : bar + 1);
        if (step == "ok") {
            proc(&window, kDialogCommand, kDialogOk, param);
        } else if (step == "cancel") {
            proc(&window, kDialogCommand, kDialogCancel, param);
        } else if (step == "close") {
            proc(&window, kDialogCommand, kDialogClose, param);
        } else if (step.substr(0, 5) == "edit=") {
            window.edit = std::string(step.substr(5));
        } else if (step.substr(0, 7) == "browse=") {
            // Set before the command is sent, because BrowseForFolder reads the choice while the
            // procedure handles it.
            window.browse_choice = 1;
            window.browse_folder = std::string(step.substr(7));
            proc(&window, kDialogCommand, kDialogBrowse, param);
        } else if (step == "browse-cancel") {
            window.browse_choice = 0;
            proc(&window, kDialogCommand, kDialogBrowse, param);
        } else {
            std::fprintf(stderr, "Dialog 102: unknown answer step '%.*s'\n",
                         static_cast<int>(step.size()), step.data());
        }
    }
    // A script that runs out without ending the dialog closes it, so the run cannot hang; if even
    // that does not end it, the result is 0.
    if (!window.ended)
        proc(&window, kDialogCommand, kDialogClose, param);
    g_scripted = false;
    return window.ended ? window.result : 0;
}

} // namespace

void SetDialogBackend(const DialogBackend* backend) {
    g_backend = backend;
}

int RunDialog(int template_id, DialogProc proc, void* param) {
    // Cleared first, so DialogFailure describes only the latest run.
    g_failure.clear();
    if (template_id != 102 || !proc) {
        g_failure = "there is no dialog " + std::to_string(template_id);
        return -1;
    }
    DialogWindow window;
    const char* script = std::getenv("Q2_UPDATER_DIALOG_ANSWER");
    if (script)
        return run_scripted(window, script, proc, param);
    if (!g_backend) {
        g_failure = "no window system is built in";
        return -1;
    }
    const int result = g_backend->run(&window, proc, param);
    // Fills in a general reason only when none was set during the run.
    if (result == -1 && g_failure.empty())
        g_failure = "the window system refused it";
    return result;
}

std::string DialogFailure() {
    return g_failure;
}

void SetDialogFailure(std::string why) {
    g_failure = std::move(why);
}

void SetDialogCaption(DialogWindow* window, const char* caption) {
    if (!window)
        return;
    window->caption = SjisToUtf8(caption ? caption : "");
    if (window->native && g_backend)
        g_backend->show_caption(window);
}

void SetDialogItemText(DialogWindow* window, int item, const char* text) {
    if (!window || item != kDialogFolderEdit)
        return;
    window->edit = SjisToUtf8(text ? text : "");
    if (window->native && g_backend)
        g_backend->show_edit(window);
}

int GetDialogItemText(DialogWindow* window, int item, std::string& text, int* complete) {
    if (!window || item != kDialogFolderEdit)
        return 0;
    if (window->native && g_backend)
        g_backend->fetch_edit(window);
    // The text is handed over even when the conversion lost something; only complete tells the
    // caller so.
    int exact = to_sjis_exactly(window->edit, text);
    if (complete)
        *complete = exact;
    return 1;
}

// Only records the result; the loop running the dialog stops when it sees ended.
void EndDialog(DialogWindow* window, int result) {
    if (!window)
        return;
    window->ended = 1;
    window->result = result;
}

int BrowseForFolder(DialogWindow* owner, const char* title, std::string& folder) {
    std::string chosen;
    if (g_scripted) {
        if (!owner || !owner->browse_choice)
            return 0;
        chosen = owner->browse_folder;
    } else if (!g_backend || !g_backend->browse(owner, SjisToUtf8(title ? title : ""), chosen)) {
        return 0;
    }
    std::string converted;
    // The caller's folder is left untouched here, as it is on cancel, but the distinct result lets
    // it explain why.
    if (!to_sjis_exactly(chosen, converted))
        return kFolderNotWritable;
    folder = converted;
    return 1;
}

} // namespace plat
