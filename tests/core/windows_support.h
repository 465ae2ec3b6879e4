#pragma once
// The engine's windows brought up the way start-up does it, inside a game folder of the test's
// own, with a stand-in render thread so that input reaches the handlers' script-wait paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "core/engine.h"
#include "core/input_events.h"
#include "core/locks.h"
#include "core/thread_list.h"
#include "core/window_procs.h"
#include "core/windows.h"
#include "platform/clock.h"
#include "platform/sjis.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "tests/support/temp_folder.h"

namespace windows_test {

// The title System.ini gives the window, as UTF-8.
inline const char* const TitleUtf8 = "\xE7\xAA\x93\xE3\x81\xAE\xE8\xA9\xA6\xE9\xA8\x93"; // 窓の試験

inline uint32_t StandInRenderThread(void*) {
    while (!plat::StopRequested() && !q2::Core.QuitFlag.load()) {
        plat::SuspensionPoint();
        plat::SleepMs(5);
    }
    return 0;
}

// True when this run is meant for a real X server that the environment does not have.
inline bool NoDisplayForX11() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return driver && std::strcmp(driver, "x11") == 0 && !std::getenv("DISPLAY");
}

inline testsupport::TempFolder& GameFolderGuard() {
    static testsupport::TempFolder folder;
    return folder;
}

inline const std::string& GameFolder() {
    return GameFolderGuard().path();
}

// Makes the game folder with its System.ini and starts the engine parts the windows need.
inline void StartWindows(bool withRenderThread) {
    const std::string pattern = GameFolderGuard().Make("windows");
    ASSERT_FALSE(pattern.empty());
    std::filesystem::create_directories(pattern + "/system");
    {
        std::ofstream ini(pattern + "/system/System.ini", std::ios::binary);
        ini << plat::Utf8ToSjis("[ウィンドウ]\r\ntitle=") << plat::Utf8ToSjis(TitleUtf8) << "\r\n";
    }
    std::filesystem::current_path(pattern);

    using namespace q2;
    ResetCoreRecord();
    ASSERT_EQ(InitEngineEvents(), 1);
    ASSERT_EQ(InitThreadsAndLocks(), 1);
    Core.Initialised = 1;
    ASSERT_EQ(InitCursor(&Core.Cursor), 1);
    ASSERT_EQ(InitWindowProcs(), 1);
    ASSERT_EQ(InitWindows(), 1);
    ASSERT_EQ(SetWindowMode(WindowModeGame), 1);
    if (withRenderThread) {
        SetRenderThreadEntry(StandInRenderThread);
        ASSERT_NE(StartThread(StandInRenderThread, nullptr, 1), -1);
    }
    ASSERT_EQ(CreateInputEvents(), 1);
    SetEngineState(StateRunning);
}

inline void StopWindows() {
    q2::CloseInputEvents();
    q2::StopAllThreads();
    GameFolderGuard().Remove();
}

// One step of the main loop at a time, until pred holds or the time is up. Like the engine's
// pump, a step also carries out a held Ctrl's repeat.
inline bool PumpUntil(const std::function<bool()>& pred, uint32_t timeoutMs = 3000) {
    const uint32_t start = plat::TimeMs();
    while (!pred()) {
        if (plat::TimeMs() - start >= timeoutMs)
            return false;
        plat::Message m;
        const int got =
            plat::GetMessageTimeout(&m, std::min<uint32_t>(10, q2::HeldCtrlWaitLimit()));
        q2::RepeatHeldCtrl();
        if (got == 1)
            q2::DispatchWindowMessage(m);
    }
    return true;
}

inline void PumpFor(uint32_t ms) {
    PumpUntil([] { return false; }, ms);
}

} // namespace windows_test
