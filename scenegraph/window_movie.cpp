/*
 * Plays one film at a time on the calling thread, which is blocked until the film ends, is stopped
 * or the program quits. PlayWindowMovie claims g_busy, switches the window mode and enters
 * RunFilm, which copies each new frame to the back buffer. The stop, pause and run calls write
 * just g_requested; the loop reads it, acts on the player and then publishes the new state in
 * g_state. Those calls are refused while g_state is WindowMovieNone.
 */
#include "scenegraph/window_movie.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/engine.h"
#include "core/file_object.h"
#include "core/window_procs.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/video.h"

namespace q2 {
namespace {

// The longest the film's loop sleeps between looks at its frame, its requests and the quit.
constexpr uint32_t WindowMovieSliceMs = 20;

// The script thread that plays the film owns its player; the window procedure's calls only
// ask for a state, which the playing loop carries out.
std::atomic<int32_t> g_state{WindowMovieNone};
std::atomic<int32_t> g_requested{WindowMovieNone};
std::atomic<int32_t> g_breakable{0};
std::atomic<int32_t> g_busy{0}; // one window movie at a time, from its start to its release

// Asks for four-byte pixels at the screen's size, so that ShowFrame can copy rows as they are. The
// file object is released whether or not the load worked; null means no film.
plat::VideoPlayer* OpenWindowFilm(const char* name) {
    FileObject file;
    OpenFileObject(&file, name);
    plat::VideoPlayer* video = nullptr;
    if (file.FileOpLoad(&file) && file.DataSize > 0) {
        plat::VideoOptions options;
        options.Layout = plat::kVideoBgra;
        options.WithSound = 1;
        options.OutWidth = ScreenWidth;
        options.OutHeight = ScreenHeight;
        video = plat::VideoOpenMemory(file.DataBuffer, file.DataSize, options);
    }
    file.FileOpRelease(&file);
    return video;
}

// Puts the held frame into the back buffer and presents it.
void ShowFrame(const plat::VideoFrame& frame) {
    ScreenRecord& screen = Screen();
    if (!screen.slots.ScreenLockSlot)
        return;
    int32_t width = 0, height = 0;
    uint32_t* pixels = nullptr;
    screen.slots.ScreenLockSlot(&width, &height, &pixels);
    if (pixels) {
        // Copies the smaller of the two sizes row by row, since the row strides of screen and
        // frame can differ.
        const int rows = std::min(height, frame.Height);
        const size_t bytes = static_cast<size_t>(std::min(width, frame.Width)) * 4;
        for (int y = 0; y < rows; ++y)
            std::memcpy(pixels + static_cast<size_t>(y) * width,
                        frame.Pixels + static_cast<size_t>(y) * frame.Pitch, bytes);
    }
    if (screen.slots.ScreenUnlockSlot)
        screen.slots.ScreenUnlockSlot();
    AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
    if (screen.slots.ScreenPresentSlot)
        screen.slots.ScreenPresentSlot();
}

void RunFilm(plat::VideoPlayer* video) {
    plat::Handle handles[2] = {plat::VideoFrameEvent(video), Core.QuitEvent.load()};
    // Without a quit event only the frame event is waited on; QuitFlag is still read on each pass.
    const int count = handles[1] == plat::kNoHandle ? 1 : 2;
    uint64_t shown = 0;
    plat::VideoPlay(video);
    while (!Core.QuitFlag.load()) {
        const int32_t wanted = g_requested.load();
        if (wanted == WindowMovieNone)
            break;
        if (wanted != g_state.load()) {
            if (wanted == WindowMoviePaused)
                plat::VideoPause(video);
            else
                plat::VideoPlay(video);
            g_state = wanted;
        }
        // Reset before the frame is taken: a frame that arrives later sets the event again and
        // ends the wait at once, while a reset after the look could lose that signal.
        plat::ResetEvent(handles[0]);
        // Read before the frame: once the end is seen, the frame held is the last one.
        const int ended = plat::VideoEnded(video);
        plat::VideoFrame frame{};
        plat::VideoLockFrame(video, &frame);
        if (frame.Pixels && frame.Serial != shown) {
            ShowFrame(frame);
            shown = frame.Serial;
        }
        plat::VideoUnlockFrame(video);
        if (ended)
            break;
        // Requests signal no event, so the 20 ms limit is what gets them noticed. After a failed
        // wait the sleep keeps the loop from spinning.
        if (plat::WaitForAny(handles, count, WindowMovieSliceMs) == plat::kWaitFailed)
            plat::SleepMs(WindowMovieSliceMs);
    }
}

} // namespace

int PlayWindowMovie(const char* name, int32_t breakable) {
    if (!name || !*name)
        return 0;
    int32_t idle = 0;
    if (!g_busy.compare_exchange_strong(idle, 1))
        return 0;
    SetWindowModeWithoutLock(WindowModeMovie);
    g_breakable = breakable ? 1 : 0;
    plat::VideoPlayer* video = OpenWindowFilm(name);
    int result = 0;
    if (video) {
        // g_requested goes first: once g_state is set a stop is accepted, and writing g_requested
        // after that could overwrite it.
        g_requested = WindowMovieRunning;
        g_state = WindowMovieRunning;
        RunFilm(video);
        plat::VideoClose(video);
        result = 1;
    }
    g_state = WindowMovieNone;
    g_requested = WindowMovieNone;
    g_breakable = 0;
    SetWindowModeWithoutLock(WindowModeGame);
    // Given up last, so that a new film cannot start while this one's state and window mode are
    // being put back.
    g_busy = 0;
    return result;
}

int StopWindowMovie() {
    if (g_state.load() == WindowMovieNone)
        return 0;
    g_requested = WindowMovieNone;
    return 1;
}

int PauseWindowMovie() {
    if (g_state.load() == WindowMovieNone)
        return 0;
    g_requested = WindowMoviePaused;
    return 1;
}

int RunWindowMovie() {
    if (g_state.load() == WindowMovieNone)
        return 0;
    g_requested = WindowMovieRunning;
    return 1;
}

int WindowMovieIsBreakable() {
    return g_breakable.load();
}

int32_t WindowMovieState() {
    return g_state.load();
}

} // namespace q2
