#include "tests/support/window_manager.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) clash with what comes before.
#include <X11/Xlib.h>

namespace testsupport {

namespace {

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

// A window manager that runs names its check window on the root window.
bool screen_managed(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool managed = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        managed = count == 1;
        XFree(data);
    }
    return managed;
}

} // namespace

WindowManager::Outcome WindowManager::Start() {
    const std::string program = find_program("openbox");
    if (program.empty()) {
        failure_ = "openbox is not installed (tools/bootstrap.sh installs it)";
        return NotInstalled;
    }
    if (home_.Make("openbox-home").empty()) {
        failure_ = "no home folder for openbox";
        return Failed;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        failure_ = "no X server to manage";
        return Failed;
    }
    ProgramOptions options;
    options.program = program;
    options.arguments = {"--sm-disable"};
    options.environment = {"HOME=" + home_.path(), "XDG_CONFIG_HOME=" + home_ / "config",
                           "XDG_CACHE_HOME=" + home_ / "cache", "XDG_DATA_HOME=" + home_ / "data"};
    running_ = std::make_unique<RunningProgram>(options);
    const long long limit = NowMs() + 20000;
    bool managed = false;
    while (running_->Started() && running_->Alive() && NowMs() < limit &&
           !(managed = screen_managed(display)))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XCloseDisplay(display);
    if (managed) {
        failure_.clear();
        return Managing;
    }
    failure_ = "openbox did not take the screen: " + running_->ErrSoFar();
    return Failed;
}

} // namespace testsupport
