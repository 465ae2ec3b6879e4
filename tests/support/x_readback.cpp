/*
 * Starts Xvfb, runs the program on it and reads its window back as packed 32-bit pixels. ShowScene
 * waits for a marker on the program's stderr, then read_until_ready polls ReadWindowPicture, which
 * opens a new connection per read, finds the window by size and hands it to ReadXWindow.
 * ReadXWindow uses the caller's connection and installs no error handler, so a caller must cope
 * with X errors itself. Failures travel upwards as text or an empty display name rather than as
 * exceptions.
 */
#include "tests/support/x_readback.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// POSIX leaves this declaration to the program; the Xvfb child is given the same environment
// through it.
extern char** environ;

namespace testsupport {

namespace {

// Xlib reports errors (a window that went away between the tree query and the read) through a
// handler that ends the process by default; the read-back only needs to know that it failed.
int IgnoreXError(Display*, XErrorEvent*) {
    // Xlib ignores the value. The failure reaches the caller as the zero or null result of the
    // call that caused it.
    return 0;
}

// Depth-first search from the bottom of the stacking order up. A viewable child of another size is
// searched in turn, so a client inside a larger window manager frame is found too. The argument
// found is written only on success.
bool FindWindowOfSize(Display* display, Window parent, int width, int height, Window& found) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return false;
    bool ok = false;
    for (unsigned int i = 0; i < count && !ok; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes))
            continue;
        // Nothing below an unmapped window can be viewable, so its whole subtree is left out;
        // XGetImage would also fail on such a window.
        if (attributes.map_state != IsViewable)
            continue;
        if (attributes.width == width && attributes.height == height) {
            found = children[i];
            ok = true;
        } else {
            ok = FindWindowOfSize(display, children[i], width, height, found);
        }
    }
    if (children)
        XFree(children);
    return ok;
}

} // namespace

// Callers may probe past the edges. The 0 cannot be mistaken for a pixel read from a window, since
// ReadXWindow sets the top byte of those to FF.
uint32_t Picture::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    return pixels[static_cast<size_t>(y) * width + x];
}

// Looks at a field of 220 by 40 pixels round the centre. A pixel counts as yellow when red and
// green are above 200 and blue is below 180: 0xFFFFE040 (255, 224, 64) counts, white fails on
// blue. Parts outside the picture read as 0 and do not count.
bool ShowsButtonHover(const Picture& p, int x, int y) {
    int yellow = 0;
    for (int py = y - 20; py < y + 20; ++py)
        for (int px = x - 110; px < x + 110; ++px) {
            const uint32_t c = p.At(px, py);
            if ((c >> 16 & 0xFF) > 200 && (c >> 8 & 0xFF) > 200 && (c & 0xFF) < 180)
                ++yellow;
        }
    return yellow > 50;
}

PrivateXServer::PrivateXServer(int width, int height) {
    int ready[2];
    // Close-on-exec keeps both ends from leaking into programs started later; Xvfb gets its own
    // copy as descriptor 3, the number named after -displayfd.
    if (pipe2(ready, O_CLOEXEC) != 0)
        return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // With -displayfd the server picks a free display number itself, so servers started side by
    // side do not collide. -noreset keeps it from resetting when its last client disconnects.
    std::vector<std::string> args{"Xvfb", "-displayfd", "3",   "-screen", "0",
                                  screen, "-nolisten",  "tcp", "-noreset"};
    // The pointers lead into the strings of args, which must stay unchanged until the spawn is
    // done.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Without this the parent would hold the pipe's write end open itself and would never see its
    // end when Xvfb exits.
    close(ready[1]);
    if (rc != 0) {
        close(ready[0]);
        return;
    }
    pid_ = pid;
    // Xvfb writes the display number it chose, then a line end, once it accepts connections. On a
    // busy machine that can take long (it loads a GL renderer first): it is waited for as long as
    // the server runs, and a server that never answers meets the test's own time limit.
    std::string number;
    bool complete = false;
    while (!complete) {
        pollfd fd{ready[0], POLLIN, 0};
        const int polled = poll(&fd, 1, 200);
        if (polled < 0 && errno != EINTR)
            break;
        // A timeout or an interrupted poll is the moment to look whether the server has died. If
        // it has, it is reaped here and pid_ is reset, so the destructor does not signal a number
        // that may belong to another process by then.
        if (polled <= 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            continue;
        }
        char c = 0;
        if (read(ready[0], &c, 1) != 1)
            break;
        if (c == '\n')
            complete = true;
        else
            number += c;
    }
    close(ready[0]);
    // The bytes "7" and line end give ":7". A number cut off before its line end is dropped,
    // display_ stays empty and Started() is false, while the destructor still ends a server that
    // runs.
    if (complete && !number.empty())
        display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Up to 100 looks 20 ms apart give the server about two seconds to end by itself; after that
    // it is killed and reaped with a blocking wait.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
}

// The window must be viewable and at least width by height, or XGetImage raises an X error. The
// picture is left untouched on failure.
bool ReadXWindow(Display* display, unsigned long window, int width, int height, Picture& picture,
                 std::string& error) {
    XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) {
        error = "XGetImage failed";
        return false;
    }
    bool ok = false;
    if (image->bits_per_pixel != 32 || image->depth != 24) {
        error = "unexpected visual: " + std::to_string(image->bits_per_pixel) + " bits";
    } else {
        picture.width = width;
        picture.height = height;
        picture.pixels.resize(static_cast<size_t>(width) * height);
        // XGetPixel takes care of the image's byte order. The top byte means nothing at depth 24,
        // so it is set to FF; otherwise two reads of the same content might compare as different.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.pixels[static_cast<size_t>(y) * width + x] =
                    0xFF000000u | (XGetPixel(image, x, y) & 0x00FFFFFFu);
        ok = true;
    }
    XDestroyImage(image);
    return ok;
}

bool ReadWindowPicture(const std::string& displayName, int width, int height, Picture& picture,
                       std::string& error) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display) {
        error = "cannot open display " + displayName;
        return false;
    }
    // The handler is shared by the whole process, so the previous one is put back before
    // returning.
    XErrorHandler previous = XSetErrorHandler(IgnoreXError);
    bool ok = false;
    Window window = 0;
    if (!FindWindowOfSize(display, DefaultRootWindow(display), width, height, window))
        error = "no mapped " + std::to_string(width) + "x" + std::to_string(height) + " window";
    else
        ok = ReadXWindow(display, window, width, height, picture, error);
    // Errors still on their way must arrive while IgnoreXError is installed.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return ok;
}

void WriteStartScript(const GameFolder& game, const std::string& text) {
    // The loader finds a block keyword only after a blank or a line end, so the script does not
    // begin with one.
    std::string crlf = "// start script of the test\r\n";
    // "A\nB" becomes "A\r\nB". The text must come with bare LF ends, as CR LF would turn into CR
    // CR LF.
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    WriteFile(game.root + "/script/start.txt", crlf);
}

namespace {

// Reads the window until the picture is what ready waits for and a second read shows the same
// (the frame after a marker reaches the window a moment later). True once it is; the last
// picture read goes to last.
bool read_until_ready(const PrivateXServer& server, RunningProgram& running,
                      const PictureReady& ready, int timeoutMs, Picture& last, bool& read,
                      std::string& error) {
    Picture previous;
    const long long end = NowMs() + timeoutMs;
    while (NowMs() < end) {
        Picture picture;
        if (ReadWindowPicture(server.Display(), 800, 600, picture, error)) {
            read = true;
            const bool wanted = !ready || ready(picture);
            // The first read has nothing to compare with, so success takes at least two reads. A
            // failed read leaves previous alone: the comparison is between the last two that
            // worked.
            const bool steady = !previous.Empty() && previous.pixels == picture.pixels;
            last = picture;
            if (wanted && steady)
                return true;
            previous = std::move(picture);
        }
        // Asked after the read, so a program that has just ended still had its window tried once
        // more in this round.
        if (!running.Alive())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace

ShownScene ShowScene(const GameFolder& game, const SceneRunOptions& options) {
    ShownScene shown;
    // Declared before the running program and therefore destroyed after it: the program does not
    // lose its display while it is being stopped.
    PrivateXServer server;
    if (!server.Started()) {
        shown.failure = "Xvfb did not start";
        return shown;
    }
    ProgramOptions program = GameProgramOptions(game, options.timeoutMs);
    program.environment.push_back("SDL_VIDEODRIVER=x11");
    program.environment.push_back("DISPLAY=" + server.Display());
    RunningProgram running(program);
    if (!running.Started()) {
        shown.failure = "Tessaloom did not start";
        return shown;
    }
    std::string error;
    if (!options.firstMarker.empty()) {
        if (!running.WaitForErr("Debug Information: " + options.firstMarker, options.timeoutMs)) {
            shown.failure = "no marker line \"Debug Information: " + options.firstMarker + "\"";
        } else {
            bool read = false;
            shown.firstReady =
                read_until_ready(server, running, options.firstReady, options.pictureTimeoutMs,
                                 shown.firstPicture, read, error);
            if (!shown.firstReady)
                shown.failure = read ? "the first picture never became ready and steady"
                                     : "the window was not read back: " + error;
        }
        // Reached both when the marker did not come and when the picture did not settle; goOn must
        // not run then, as the script would change a picture nobody has seen.
        if (!shown.firstReady) {
            running.Kill();
            shown.err = running.Wait(5000).err;
            return shown;
        }
        if (options.goOn)
            options.goOn();
    }
    shown.markerSeen =
        running.WaitForErr("Debug Information: " + options.marker, options.timeoutMs);
    if (!shown.markerSeen) {
        shown.failure = "no marker line \"Debug Information: " + options.marker + "\"";
    } else {
        shown.ready = read_until_ready(server, running, options.ready, options.pictureTimeoutMs,
                                       shown.picture, shown.pictureRead, error);
        if (!shown.ready)
            shown.failure = shown.pictureRead ? "the picture never became ready and steady"
                                              : "the window was not read back: " + error;
    }
    // The program is stopped whether or not the scene was shown, and Wait then hands over its
    // stderr.
    running.Kill();
    shown.err = running.Wait(5000).err;
    return shown;
}

} // namespace testsupport
