#pragma once
// The updater's modal dialog (template 102: the install folder's edit field 1000, OK 1, Cancel 2,
// browse 1001) and the folder browser. Texts at this interface are Shift-JIS.
//
// The window itself comes from a backend (GTK 3, platform/gtk/, linked only into the updater).
// When Q2_UPDATER_DIALOG_ANSWER is set, no window opens and the answer drives the dialog
// procedure instead: steps separated by "|", each one of
//   ok | cancel | close          press OK, Cancel, or close the window
//   edit=<folder>                 type <folder> (UTF-8) into the edit field
//   browse=<folder>               press the browse button and choose <folder> (UTF-8)
//   browse-cancel                 press the browse button and cancel the browser
// After initialisation a scripted dialog writes one line to stderr,
// "Dialog 102: <caption>: <edit text>" (UTF-8), so tests can see what it proposed. Steps that
// run out before the dialog ends close it.
#include <string>

namespace plat {

struct DialogWindow;

inline constexpr int kDialogInit = 0x0110;
inline constexpr int kDialogCommand = 0x0111;

inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;
inline constexpr int kDialogClose = 8;
inline constexpr int kDialogFolderEdit = 1000;
inline constexpr int kDialogBrowse = 1001;

inline constexpr int kFolderNotWritable = -1;

// Called with kDialogInit (item 0) once the controls exist, and with kDialogCommand and the
// item for each button; returns 1 when it handled the message.
using DialogProc = int (*)(DialogWindow* window, int message, int item, void* param);

// Runs dialog 102 modally; the result is what the procedure passed to EndDialog, or -1 when
// the dialog cannot be shown (no answer script and no display).
int RunDialog(int template_id, DialogProc proc, void* param);
// Why the last RunDialog could not show the dialog, as one line of UTF-8 ("no display is set",
// "the display :5 cannot be opened"); empty after one that could.
std::string DialogFailure();
// For backends: the reason their run gives for returning -1.
void SetDialogFailure(std::string why);

void SetDialogCaption(DialogWindow* window, const char* caption);
void SetDialogItemText(DialogWindow* window, int item, const char* text);
// 1 and the item's text when the item exists; *complete (when given) is 0 when the typed text
// holds a character that Shift-JIS cannot write (text then has '?' in its place).
int GetDialogItemText(DialogWindow* window, int item, std::string& text, int* complete = nullptr);
void EndDialog(DialogWindow* window, int result);

// The folder browser, owned by the dialog (or null): 1 and the chosen folder (Shift-JIS) when
// the user confirms a folder, 0 when cancelled or unavailable, kFolderNotWritable (folder
// unchanged) when the chosen folder's name holds a character that Shift-JIS cannot write.
int BrowseForFolder(DialogWindow* owner, const char* title, std::string& folder);

// What a backend provides; texts here are UTF-8.
struct DialogBackend {
    // Builds the window, calls proc with kDialogInit, runs until EndDialog; -1 when it cannot.
    int (*run)(DialogWindow* window, DialogProc proc, void* param);
    void (*show_caption)(DialogWindow* window);
    void (*show_edit)(DialogWindow* window);
    void (*fetch_edit)(DialogWindow* window);
    int (*browse)(DialogWindow* owner, const std::string& title, std::string& folder);
};

void SetDialogBackend(const DialogBackend* backend);

// The state every backend shares.
struct DialogWindow {
    std::string caption; // UTF-8
    std::string edit;    // UTF-8
    int ended = 0;
    int result = 0;
    void* native = nullptr;
    // Scripted browser answer: 1 choose browse_folder, 0 cancel.
    int browse_choice = 0;
    std::string browse_folder;
};

} // namespace plat
