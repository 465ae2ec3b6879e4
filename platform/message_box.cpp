#include "platform/message_box.h"

#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/sjis.h"
#include "platform/window.h"

// Last: it brings in Xlib, whose macros (None, Bool, Status) would clash with what comes before.
#include <SDL_syswm.h>

extern char** environ;

namespace plat {
namespace {

std::string to_utf8(const char* sjis) {
    return sjis ? SjisToUtf8(sjis) : std::string();
}

bool headless() {
    const char* mode = std::getenv("Q2_MESSAGE_BOXES");
    if (mode && std::strcmp(mode, "stderr") == 0)
        return true;
    // Asked only when video is up: asking before sets an error, which takes per-thread memory.
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    if (!driver)
        driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0))
        return true;
    // SDL opens its own connection for a box; without a display there is nothing to open.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (!display || !*display) && (!wayland || !*wayland);
}

struct ButtonSet {
    int ids[3];
    int count;
};

ButtonSet buttons_of(uint32_t style) {
    switch (style & kMbButtonMask) {
    case kMbOkCancel:
        return {{kIdOk, kIdCancel, 0}, 2};
    case kMbAbortRetryIgnore:
        return {{kIdAbort, kIdRetry, kIdIgnore}, 3};
    case kMbYesNoCancel:
        return {{kIdYes, kIdNo, kIdCancel}, 3};
    case kMbYesNo:
        return {{kIdYes, kIdNo, 0}, 2};
    default:
        return {{kIdOk, 0, 0}, 1};
    }
}

// The label of each button, in English and beside a Japanese text (UTF-8), as the system's own
// boxes read; any other id reads OK.
struct ButtonLabels {
    int id;
    const char* english;
    const char* japanese;
};
constexpr ButtonLabels kButtonLabels[] = {
    {kIdCancel, "Cancel", "キャンセル"}, {kIdAbort, "Abort", "中止"}, {kIdRetry, "Retry", "再試行"},
    {kIdIgnore, "Ignore", "無視"},       {kIdYes, "Yes", "はい"},     {kIdNo, "No", "いいえ"},
};

// Kana, kanji, Japanese punctuation or full-width forms anywhere in the UTF-8 text.
bool has_japanese(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (i + length > utf8.size())
            return false;
        uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (size_t k = 1; k < length; ++k)
            code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        if ((code >= 0x3000 && code <= 0x30FF) || (code >= 0x3400 && code <= 0x9FFF) ||
            (code >= 0xFF00 && code <= 0xFFEF))
            return true;
        i += length;
    }
    return false;
}

int default_index(uint32_t style, int count) {
    int index = static_cast<int>((style & kMbDefaultMask) >> 8);
    return index < count ? index : 0;
}

// Q2_MESSAGE_BOX_ANSWER names a button; it counts only when the box has that button.
int scripted_answer(const ButtonSet& buttons) {
    const char* answer = std::getenv("Q2_MESSAGE_BOX_ANSWER");
    if (!answer)
        return 0;
    for (int i = 0; i < buttons.count; ++i)
        if (SDL_strcasecmp(answer, ButtonLabel(buttons.ids[i], {})) == 0)
            return buttons.ids[i];
    return 0;
}

// The helper program that shows boxes lives beside the running program: the build puts one
// beside each program that shows boxes.
std::string helper_path() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return std::string();
    std::string path(self, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return path.substr(0, slash + 1) + "q2-message-box";
}

const char* icon_name(uint32_t style) {
    switch (style & kMbIconMask) {
    case kMbIconError:
        return "error";
    case kMbIconWarning:
        return "warning";
    default:
        return "information";
    }
}

// The X window of the owner, for the helper to tie its box to; 0 when there is none (no owner,
// or a display that is not X).
unsigned long owner_x_window(Window* owner) {
    SDL_Window* window = owner ? SdlWindowOf(owner) : nullptr;
    if (!window)
        return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return static_cast<unsigned long>(info.info.x11.window);
}

// How long the UI thread serves its windows between two looks at whether the box has ended.
constexpr uint32_t kServeSliceMs = 20;

thread_local const BoxHost* t_box_host = nullptr;

// Waits for the helper to end, serving the windows behind the box meanwhile where the thread has
// some: the box is modal, not a freeze.
pid_t wait_for_helper(pid_t pid, int* status) {
    pid_t ended;
    const BoxHost* host = t_box_host;
    if (IsUiThread()) {
        do {
            ended = waitpid(pid, status, WNOHANG);
            if (ended == 0)
                ServeWhileModal(kServeSliceMs);
        } while (ended == 0 || (ended == -1 && errno == EINTR));
    } else if (host && host->serve) {
        if (host->hold)
            host->hold(host->user);
        do {
            ended = waitpid(pid, status, WNOHANG);
            if (ended == 0)
                host->serve(host->user, kServeSliceMs);
        } while (ended == 0 || (ended == -1 && errno == EINTR));
        if (host->release)
            host->release(host->user);
    } else {
        do {
            ended = waitpid(pid, status, 0);
        } while (ended == -1 && errno == EINTR);
    }
    return ended;
}

// What became of a box handed to the helper.
enum class HelperOutcome {
    Answered, // the player chose a button (or closed the box, which chooses its default)
    NotShown, // no helper to start, or it found no display to show the box on
    Ended,    // it ended without an answer: killed, crashed, or an exit that names no button
};

struct HelperResult {
    HelperOutcome outcome;
    int chosen; // the button, when answered
};

// A fork of a process whose other threads may hold locks (the allocator's, the X library's) can
// hang in the child, so the box is shown by a program of its own, started without a fork of
// ours. Waits for the helper to end.
HelperResult show_through_helper(unsigned long ownerWindow, const ButtonSet& buttons,
                                 int defaultIndex, uint32_t style, const char* captionSjis,
                                 const char* textSjis) {
    const HelperResult notShown{HelperOutcome::NotShown, 0};
    const std::string program = helper_path();
    if (program.empty() || access(program.c_str(), X_OK) != 0)
        return notShown;
    const std::string text = to_utf8(textSjis);
    // The helper ends with this process, which it knows by its id.
    std::vector<std::string> args = {program,
                                     std::to_string(getpid()),
                                     std::to_string(ownerWindow),
                                     to_utf8(captionSjis),
                                     text,
                                     icon_name(style),
                                     std::to_string(defaultIndex),
                                     (style & kMbTopMost) ? "topmost" : "normal"};
    for (int i = 0; i < buttons.count; ++i) {
        args.push_back(std::to_string(buttons.ids[i]));
        args.push_back(ButtonLabel(buttons.ids[i], text));
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return notShown;
    pid_t pid = -1;
    int spawned = -1;
    // The helper gets the standard streams and nothing else of ours: not the sound output, the
    // save files or the archives another thread has open at this moment.
    if (posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
        posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0)
        spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return notShown;
    int status = 0;
    const pid_t ended = wait_for_helper(pid, &status);
    const HelperResult noAnswer{HelperOutcome::Ended, 0};
    if (ended != pid || !WIFEXITED(status))
        return noAnswer;
    const int chosen = WEXITSTATUS(status);
    if (chosen == 0)
        return notShown;
    for (int i = 0; i < buttons.count; ++i)
        if (buttons.ids[i] == chosen)
            return {HelperOutcome::Answered, chosen};
    return noAnswer;
}

// How often a box is shown in all when its helper keeps ending without an answer: a helper that
// was killed is shown again, one that cannot stay up is not started for ever.
constexpr int kShowings = 3;

// The button that leaves things as they are: Cancel, else No, else the default (a box with
// neither has nothing that changes less).
int unchanging_answer(const ButtonSet& buttons, int defaultIndex) {
    for (int wanted : {kIdCancel, kIdNo})
        for (int i = 0; i < buttons.count; ++i)
            if (buttons.ids[i] == wanted)
                return wanted;
    return buttons.ids[defaultIndex];
}

} // namespace

const char* ButtonLabel(int id, std::string_view textUtf8) {
    for (const ButtonLabels& labels : kButtonLabels)
        if (labels.id == id)
            return has_japanese(textUtf8) ? labels.japanese : labels.english;
    return "OK";
}

void SetBoxHost(const BoxHost* host) {
    t_box_host = host;
}

std::string MessageLine(const char* captionSjis, const char* textSjis) {
    std::string line = to_utf8(captionSjis);
    line += ": ";
    for (char c : to_utf8(textSjis)) {
        if (c == '\r')
            continue; // a CR LF pair is one line break
        if (c == '\n')
            line += "\\n";
        else
            line += c;
    }
    return line;
}

namespace {

void write_line(const char* captionSjis, const char* textSjis) {
    std::string line = MessageLine(captionSjis, textSjis);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

int ask_box(Window* owner, const char* captionSjis, const char* textSjis, uint32_t style) {
    ButtonSet buttons = buttons_of(style);
    const int defaultIndex = default_index(style, buttons.count);
    if (!headless()) {
        unsigned long ownerWindow = owner_x_window(owner);
        if (!owner && !IsUiThread() && t_box_host)
            ownerWindow = t_box_host->xWindow;
        for (int showing = 0; showing < kShowings; ++showing) {
            const HelperResult result = show_through_helper(ownerWindow, buttons, defaultIndex,
                                                            style, captionSjis, textSjis);
            if (result.outcome == HelperOutcome::Answered)
                return result.chosen;
            if (result.outcome == HelperOutcome::NotShown && showing == 0)
                break;
            // A box that was up and went without an answer is the player's question still: it
            // is shown again, and what nobody answered never goes ahead.
            if (result.outcome == HelperOutcome::NotShown || showing == kShowings - 1) {
                write_line(captionSjis, textSjis);
                return unchanging_answer(buttons, defaultIndex);
            }
        }
    }
    write_line(captionSjis, textSjis);
    const int scripted = scripted_answer(buttons);
    return scripted ? scripted : buttons.ids[defaultIndex];
}

} // namespace

int ShowMessageBox(Window* owner, const char* captionSjis, const char* textSjis, uint32_t style) {
    // A box between a failure and its report leaves the failure's code as it found it.
    const int errorBefore = errno;
    if (!IsUiThread()) {
        const int chosen = ask_box(owner, captionSjis, textSjis, style);
        errno = errorBefore;
        return chosen;
    }
    // A box on the UI thread holds up the program's own message pump. SDL keeps the pointer
    // grabbed for our window while it believes a button is held there: the box, opened by a
    // press, would see no click until SDL heard of the release. So the grab is let go for as long
    // as the box is open.
    const char* setting = SDL_GetHint(SDL_HINT_MOUSE_AUTO_CAPTURE);
    const std::string captureBefore = setting ? setting : "";
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    // What the player pressed or clicked in our windows meanwhile was meant for a window the box
    // stood in front of, and is dropped rather than replayed once the box is answered. The rest
    // the windows are asked meanwhile is served while the box is open.
    const uint64_t mark = QueueMark();
    BeginModal();
    const int chosen = ask_box(owner, captionSjis, textSjis, style);
    EndModal();
    DiscardInputAfter(mark);
    if (setting)
        SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, captureBefore.c_str());
    else
        SDL_ResetHint(SDL_HINT_MOUSE_AUTO_CAPTURE);
    errno = errorBefore;
    return chosen;
}

} // namespace plat
