#include "core/lifecycle.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/archives.h"
#include "core/control_bar.h"
#include "core/engine.h"
#include "core/file_object.h"
#include "core/input_events.h"
#include "core/locks.h"
#include "core/string_table.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "core/wait_icon_frames.h"
#include "core/window_procs.h"
#include "core/windows.h"
#include "graphics/compositor.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/instance_mutex.h"
#include "platform/message_box.h"
#include "platform/sjis.h"
#include "platform/system_info.h"
#include "platform/window.h"
#include "scenegraph/render_thread.h"
#include "scripting/save_slots.h"
#include "scripting/script_loader.h"
#include "scripting/script_thread.h"
#include "sound/sound_device.h"
#include "text/backlog.h"
#include "text/glyph_cache.h"
#include "text/text_settings.h"
#include "typing/typing_table.h"

namespace q2 {

namespace {

// The guard of the run; closed at shutdown (the handle field of the engine record only says
// whether it is held).
plat::InstanceMutex* InstanceGuard = nullptr;

constexpr char InstanceMutexName[] = "QMS-0001";

// Thread message of the UI thread: a later instance asked this one to come forward.
constexpr uint32_t MsgRaiseInstance = plat::MsgUser + 0x300;

// Set when the guard found another instance running (and asked it to come forward).
bool other_instance_runs = false;

// On the guard's listener thread: the UI thread brings the game window back to the player.
void on_raise_request() {
    plat::PostMessage(nullptr, MsgRaiseInstance, 0, 0);
}

} // namespace

int CheckCpuExtensions() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("mmx") && __builtin_cpu_supports("sse"))
        return 1;
    char caption[512];
    char text[512];
    LoadResourceString(caption, sizeof(caption), StringProductTitle);
    LoadResourceString(text, sizeof(text), StringCpuCheckFailed);
    int answer =
        plat::ShowMessageBox(nullptr, caption, text, plat::kMbYesNo | plat::kMbIconWarning);
    return answer == plat::kIdYes ? 0 : 1;
}

int SingleInstanceGuard() {
    int alreadyRunning = 0;
    InstanceGuard =
        plat::AcquireInstanceMutex(InstanceMutexName, on_raise_request, &alreadyRunning);
    other_instance_runs = !InstanceGuard && alreadyRunning;
    if (!InstanceGuard)
        return 0;
    Core.InstanceMutex = 1;
    return 1;
}

int OsVersionCode() {
    return 0x180;
}

int CreateDirect3D() {
    int width = 0;
    int height = 0;
    int refresh = 0;
    return plat::GetDesktopMode(&width, &height, &refresh) ? 1 : 0;
}

int CopyInformationText(char* field, int size, const char* utf8, int dropSubstitutes) {
    if (!field || size < 1)
        return 0;
    std::memset(field, 0, static_cast<size_t>(size));
    const std::string text = plat::Utf8ToSjis(utf8 ? utf8 : "");
    size_t length = 0;
    for (size_t i = 0; i < text.size();) {
        size_t n = plat::SjisCharBytes(static_cast<unsigned char>(text[i]));
        if (i + n > text.size())
            break;
        if (n == 1 && text[i] == '?' && dropSubstitutes) {
            ++i;
            continue;
        }
        if (length + n >= static_cast<size_t>(size))
            break; // never half a character at the cut
        std::memcpy(field + length, text.data() + i, n);
        length += n;
        i += n;
    }
    return static_cast<int>(length);
}

int ReadSystemInformation() {
    plat::SystemInformation info;
    plat::ReadSystemInformation(&info);
    CopyInformationText(Core.OsInformation, sizeof(Core.OsInformation), info.Os, 1);
    CopyInformationText(Core.CpuInformation, sizeof(Core.CpuInformation), info.Cpu, 1);
    CopyInformationText(Core.MemoryInformation, sizeof(Core.MemoryInformation), info.Memory, 0);
    CopyInformationText(Core.DirectXInformation, sizeof(Core.DirectXInformation), info.Graphics, 1);
    CopyInformationText(Core.VideoInformation, sizeof(Core.VideoInformation), info.Video, 1);
    return 1;
}

int InitEngine() {
    ResetCoreRecord();
    if (!CheckCpuExtensions() || !MountArchives() || !SingleInstanceGuard() ||
        !InitThreadsAndLocks())
        return 0;
    Core.OsVersionCode = OsVersionCode();
    Core.QuitFlag = 0;
    int eventsMade = InitEngineEvents();
    Core.Initialised = 1;
    if (!eventsMade)
        return 0;
    // The clock is steady_clock at its finest already; there is no timer period to begin.
    InitCursor(&Core.Cursor);
    Core.WaitIcons = &WaitIcons;
    LoadWaitIcons(&WaitIcons);
    return 1;
}

int ShutdownEngine() {
    if (!Core.Initialised)
        return 1;
    RequestQuit();
    Core.Initialised = 0;
    FreeWaitIcons(&WaitIcons);
    CloseEngineEvents();
    plat::ReleaseInstanceMutex(InstanceGuard);
    InstanceGuard = nullptr;
    Core.InstanceMutex = plat::kNoHandle;
    CloseCursor();
    return 1;
}

namespace {

// A step of the start, with what it makes and the file it needs (null for none).
struct StartStep {
    int (*Run)();
    const char* What;
    const char* File;
    // For a step that reads more than one file: names the piece and the file that failed; for
    // a step that can fail for a reason of its own, gives that reason.
    void (*NameFault)(StartStep* step) = nullptr;
    // The whole reason, said as it stands in place of what failed.
    const char* Reason = nullptr;
    // What was wrong with the file the step failed with, said after its name.
    std::string Detail = {};
};

// A second start fails the engine start only because the game runs already.
void name_engine_fault(StartStep* step) {
    if (other_instance_runs)
        step->Reason = "the game is already running";
}

void name_typing_fault(StartStep* step) {
    TypingTableFault fault = LastTypingTableFault();
    if (!fault.What)
        return;
    step->What = fault.What;
    step->File = fault.File;
}

// Whether the file (loose or in an archive) reads and holds a zero byte: no text of the game
// holds one, and the readers take the text only up to it.
bool holds_zero_byte(const char* path) {
    FileObject file;
    const bool zero = OpenFileObject(&file, path) && file.FileOpLoad(&file) && file.DataBuffer &&
                      std::memchr(file.DataBuffer, 0, file.DataSize) != nullptr;
    ReleaseFileObject(&file);
    return zero;
}

// The start script failed: what was wrong with the file it was loaded from, or with System.ini
// when that names none.
void name_start_script_fault(StartStep* step) {
    if (!Settings.StartScriptPath[0]) {
        const std::string section = "[" + plat::SjisToUtf8(IniSectionScript) + "]";
        step->File = SystemIniPath;
        char value[IniValueLimit];
        if (holds_zero_byte(SystemIniPath))
            step->Detail = "it is not a text file, and names no start script";
        else if (!ReadSystemIniText(IniSectionScript, "start", value, sizeof value) || !value[0])
            step->Detail = "it names no start script (no start= with a value in " + section + ")";
        else
            step->Detail = "its start= in " + section + " is too long a path";
        return;
    }
    if (holds_zero_byte(Settings.StartScriptPath))
        step->Detail = "it is not a script text (it holds a zero byte)";
    else
        step->Detail = LastScriptLoadFault();
}

// A file counts as there when it stands in the folder or in a mounted archive.
bool data_file_present(const char* path) {
    if (FileExists(path))
        return true;
    FileObject file;
    bool inArchive = OpenFileObject(&file, path) && file.ArchiveEntry;
    ReleaseFileObject(&file);
    return inArchive;
}

// What keeps a loose file that stands in the folder from being read whole, or null: something
// other than a file in its place, no content, or no way to open it. An archive entry is read
// from its archive.
const char* unreadable_file_reason(const char* path) {
    FileObject file;
    const bool inArchive = OpenFileObject(&file, path) && file.ArchiveEntry;
    ReleaseFileObject(&file);
    plat::FileInfo info;
    if (inArchive || !plat::StatPath(path, &info))
        return nullptr;
    if (!info.is_file)
        return "it is not a regular file";
    if (info.size == 0)
        return "it is empty";
    plat::FileStream* stream = plat::OpenFileRead(path);
    if (!stream)
        return "it cannot be opened";
    plat::CloseStream(stream);
    return nullptr;
}

// A path of the game's as the player's system spells it: "/" between the names, UTF-8.
std::string shown_path(const char* path) {
    std::string slashed = path;
    for (size_t i = 0; i < slashed.size();) {
        const size_t n = plat::SjisCharBytes(static_cast<unsigned char>(slashed[i]));
        if (n == 1 && slashed[i] == '\\')
            slashed[i] = '/';
        i += n;
    }
    return plat::SjisToUtf8(slashed);
}

// A failed start says on stderr, in one line, which step failed and, when the file it needs
// is missing, that file: "<title>: cannot start: ./system/typing.ini is missing". A file that
// stands but cannot be read is named with the step that read it and why ("the backlog could
// not read ./system/System.ini: it is empty"); one that reads but will not do is named with
// what was wrong when that is known ("the start script failed with script/start.txt: it has no
// chapter or scene main"). A step that knows why it failed says that instead.
void report_start_failure(const StartStep& step) {
    char title[512];
    LoadResourceString(title, sizeof(title), StringProductTitle);
    std::string line = plat::SjisToUtf8(title) + ": cannot start: ";
    const bool names_file = step.File && step.File[0];
    const char* unreadable = names_file ? unreadable_file_reason(step.File) : nullptr;
    const std::string file = names_file ? shown_path(step.File) : std::string();
    if (step.Reason)
        line += step.Reason;
    else if (names_file && !data_file_present(step.File))
        line += file + " is missing";
    else if (unreadable)
        line += std::string(step.What) + " could not read " + file + ": " + unreadable;
    else if (names_file)
        line += std::string(step.What) + " failed with " + file +
                (step.Detail.empty() ? "" : ": " + step.Detail);
    else
        line += std::string(step.What) + " failed";
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Runs the steps in order; the first that fails is reported and ends the run with 0.
int run_start_steps(const StartStep* steps, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!steps[i].Run()) {
            StartStep failed = steps[i];
            if (failed.NameFault)
                failed.NameFault(&failed);
            report_start_failure(failed);
            return 0;
        }
    }
    return 1;
}

// A message the UI thread took: from the pump, or while a box holds it.
void handle_message(const plat::Message& message) {
    if (!message.window && message.message == MsgRaiseInstance) {
        if (WindowState.GameWindow)
            plat::BringToForeground(WindowState.GameWindow);
        return;
    }
    DispatchWindowMessage(message);
}

} // namespace

int InitProgram() {
    static const StartStep steps[] = {
        {InitEngine, "the engine start", nullptr, name_engine_fault},
        {BuildImageLumaTables, "the image tables", nullptr},
        {LoadControlBar, "the control bar", nullptr},
        {InitWindowProcs, "the window procedures", nullptr},
        {InitWindows, "the game window", nullptr},
        {CreateDirect3D, "the display mode", nullptr},
        {InitScreen, "the screen", nullptr},
        {ReadSystemInformation, "the system information", nullptr},
        {BuildRenderTables, "the render tables", nullptr},
        {InitGlyphCache, "the glyph cache", nullptr},
        {InitBacklog, "the backlog", SystemIniPath},
        {LoadTypingTable, "the typing table", "./system/typing.ini", name_typing_fault},
    };
    // A box open on the UI thread goes on handling what the pump would (a later start's request
    // to come forward, the windows' paint and moves), all but the player's input.
    plat::SetModalMessageHandler(handle_message);
    if (!run_start_steps(steps, sizeof(steps) / sizeof(steps[0])))
        return 1;
    SetEngineState(StateStart);
    return 0;
}

void MessagePumpStep() {
    plat::Message message;
    // A held Ctrl wakes the pump for its repeat when no message comes.
    int got = plat::GetMessageTimeout(&message, HeldCtrlWaitLimit());
    RepeatHeldCtrl();
    if (got == 0 || got == -1)
        return;
    handle_message(message);
}

int StartGame() {
    int previous = Core.PreviousEngineState;
    if (previous == StateRunning || previous == StateSystemScreen) {
        plat::SleepMs(100);
        StopScene();
        StopAllScripts();
        ShutdownSound();
        StopAllThreads();
    }
    const StartStep steps[] = {
        {LoadSystemIni, "the settings", SystemIniPath},
        {InitThreadsAndLocks, "the threads and locks", nullptr},
        {InitSound, "the sound device", nullptr},
        {LoadTextSettings, "the text settings", nullptr},
        {StartScene, "the scene", nullptr},
        {StartMainScript, "the start script", Settings.StartScriptPath, name_start_script_fault},
    };
    if (!run_start_steps(steps, sizeof(steps) / sizeof(steps[0])))
        return 0;
    SetEngineState(StateRunning);
    return 1;
}

int RunMainLoop() {
    while (!Core.QuitFlag) {
        int state = Core.EngineState;
        if (state == StateStart) {
            if (!StartGame())
                return 1;
        } else if (state == StateLoadRequested) {
            LoadSlot();
        }
        MessagePumpStep();
    }
    // A game that could not be restored from its slot ends as a failed run.
    return RestoreEndedTheGame() ? 1 : 0;
}

int ShutdownProgram() {
    StopScene();
    StopAllScripts();
    ShutdownSound();
    StopAllThreads();
    ReleaseScreen();
    ReleaseWindowDcs();
    ReleaseControlBar();
    FreeBacklog();
    ShutdownEngine();
    return 0;
}

int RunProgram() {
    plat::IgnoreFileSizeLimitSignal();
    if (InitProgram() == 0 && RunMainLoop() == 0) {
        ShutdownProgram();
        return 0;
    }
    ShutdownProgram();
    return 1;
}

} // namespace q2
