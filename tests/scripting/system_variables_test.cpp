// The system-variable bridge: every row's effect, the common tail, unknown and missing names,
// and the setters and tests that keep engine flags and their mirrors in step.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/system_settings.h"
#include "core/window_procs.h"
#include "core/windows.h"
#include "graphics/screen.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "scripting/script_variable.h"
#include "scripting/system_variables.h"
#include "scripting/variable_files.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

using namespace q2;

namespace {

// Each row of the video aspect test empties this first, so comparing it with a one-element vector
// proves that exactly one message reached the window during that row. Messages taken with
// NextMessage are only looked at and never passed on to the procedure.
std::vector<uint32_t> g_sent; // messages the test window's procedure received

// The message is noted and nothing more is done, so a request such as MsgEnterScaledFullScreen
// changes no display state and the values a test put in Core and WindowState stay as they are.
intptr_t RecordingProc(plat::Window*, uint32_t message, uint64_t, int64_t) {
    g_sent.push_back(message);
    return 0;
}

// The state under test (Core, Settings, WindowState and the variable store) is process-wide.
// Isolation therefore rests on SetUp, while the window and the events are made once for the suite.
class Bridge : public ::testing::Test {
  protected:
    // The events must exist before the first SetUp, which resets them, and windowing must be up
    // before a window can be created.
    static void SetUpTestSuite() {
        ASSERT_EQ(InitEngineEvents(), 1);
        ASSERT_EQ(plat::InitWindowing(), 1);
        window_ = plat::CreateVirtualWindow({0, 0, 800, 600}, RecordingProc);
        ASSERT_NE(window_, nullptr);
    }

    // The Core record is reset first because the lines below put their own values into it. The
    // event handles are read from Core after that reset, so it has to leave them in place.
    void SetUp() override {
        ResetCoreRecord();
        ClearGlobalVariables();
        ClearLocalVariables();
        // Tests that look for val.qmf first point SavePath at a temporary folder and only then
        // switch this on.
        Core.SaveEnabled = 0;
        // CanOpenMenu depends on this state: the menu test gets 1 here and 0 in StateSystemScreen.
        Core.EngineState = StateRunning;
        WindowState.GameWindow = window_;
        WindowState.FullScreen = 0;
        g_sent.clear();
        // A message left over from an earlier test would otherwise be taken for one posted by the
        // row being checked.
        DrainMessages();
        // An event still set by an earlier test would make a Signalled check pass without cause.
        for (plat::Handle e : {Core.SystemVariableEvent.load(), Core.SkipEvent.load()})
            plat::ResetEvent(e);
    }

    // Only the engine's pointer is dropped. The window itself stays in window_, and the next SetUp
    // hands it over again.
    void TearDown() override { WindowState.GameWindow = nullptr; }

    static void DrainMessages() {
        plat::Message m;
        // A timeout of 0 does not wait, so the loop ends as soon as the queue has nothing to give.
        while (plat::GetMessageTimeout(&m, 0) == 1) {
        }
    }

    // The next message posted to the UI thread's queue within the time, or MsgNull.
    static plat::Message NextMessage(uint32_t waitMs) {
        // Zeroed so that window and wparam are defined even when the wait runs out and only
        // message is set below.
        plat::Message m{};
        if (plat::GetMessageTimeout(&m, waitMs) != 1)
            m.message = plat::MsgNull;
        return m;
    }

    // Stores a value without applying it, mostly to make a mirror exist beforehand, since a setter
    // such as SetPlaySpeed does not create a missing one. A failed assertion here ends this helper
    // only; the calling test is marked failed but runs on.
    static void Write(const char* name, double number) {
        ASSERT_EQ(SetNumberVariable(name, number), 1);
    }

    // ApplySystemVariable gets only the name and reads the value back from the store, so the write
    // has to come first. The result is 1 for a name in the table and 0 for an unknown one.
    static int Apply(const char* name, double number) {
        SetNumberVariable(name, number);
        return ApplySystemVariable(name);
    }

    static int ApplyText(const char* name, const char* text) {
        SetTextVariable(name, text);
        return ApplySystemVariable(name);
    }

    // The preset is a number that no test expects, so a lookup that leaves n alone cannot pass for
    // a stored 0.
    static double Number(const char* name) {
        double n = -12345;
        GetVariableNumber(name, &n);
        return n;
    }

    // The handle is loaded at the moment of the check. Tests call ResetEvent themselves before
    // they look for a fresh signal.
    static bool Signalled(const std::atomic<plat::Handle>& e) {
        return plat::IsSignalled(e.load()) == 1;
    }

    // Static because googletest builds a new fixture object for each test, while SetUpTestSuite
    // runs once and without an object.
    static plat::Window* window_;
};

plat::Window* Bridge::window_ = nullptr;

} // namespace

TEST_F(Bridge, TableHoldsTheThirtySevenNamesInLookupOrder) {
    // The names stand without their "#SYSTEM_" or "$SYSTEM_" prefix. Position matters: a row added
    // to the table has to be added at the same place here, and the number 37 changed in the checks
    // below.
    const char* expected[] = {
        "play_speed",
        "sound_bgm",
        "sound_se",
        "sound_voice",
        "sound_volume_bgm",
        "sound_volume_se",
        "sound_volume_voice",
        "window_full",
        "menu_lock",
        "backlog_lock",
        "text_auto",
        "text_speed",
        "text_erase",
        "spt_name",
        "skip",
        "keep_skip",
        "skip_absolute",
        "voice_enable_list",
        "voice_enable_another",
        "text_interval",
        "current_path",
        "auto_wait_per_character",
        "auto_text_break_voice",
        "click_break_voice",
        "save_last_select",
        "last_text",
        "show_cursor",
        "break_play_movie",
        "low_thread_priority",
        "text_erase_lock",
        "skip_lock",
        "video_aspect_fixed",
        "save_lock",
        "load_lock",
        "script_close",
        "position_x_text_icon",
        "position_y_text_icon",
    };
    // A fatal check, because the loop below indexes both lists with the same 37 positions.
    ASSERT_EQ(SystemVariableNameCount(), 37);
    for (int i = 0; i < 37; ++i)
        EXPECT_STREQ(SystemVariableName(i), expected[i]) << i;
    // Valid indexes run from 0 to 36, so these two are the nearest ones outside on either side.
    EXPECT_EQ(SystemVariableName(37), nullptr);
    EXPECT_EQ(SystemVariableName(-1), nullptr);
}

// Rows whose effect is a field of the engine or the settings.
TEST_F(Bridge, FieldRowsSetTheirEngineField) {
    // The field is a function and not a value because it must be read after the row has been
    // applied.
    struct Case {
        const char* name;
        double value;
        std::function<double()> field;
        double expected;
    };
    // The rows run in order without a reset between them, so neighbours can show a field moving
    // both ways. Speed is held to 1..12 (40 gives 12, 0 gives 1) and volume to 0..1000. Fractions
    // are cut off (999.9 gives 999), text_speed is divided by 1000 (250 gives 0.25), and switches
    // such as keep_skip turn 3 into 1. The last row shows that the "$" prefix reaches the same
    // field as "#".
    const std::vector<Case> cases = {
        {"#SYSTEM_play_speed", 5, [] { return Core.SpeedIndex.load(); }, 5},
        {"#SYSTEM_play_speed", 40, [] { return Core.SpeedIndex.load(); }, 12},
        {"#SYSTEM_play_speed", 0, [] { return Core.SpeedIndex.load(); }, 1},
        {"#SYSTEM_sound_bgm", 0, [] { return Settings.SoundEnable[SoundSettingBgm]; }, 0},
        {"#SYSTEM_sound_bgm", 7, [] { return Settings.SoundEnable[SoundSettingBgm]; }, 1},
        {"#SYSTEM_sound_se", 1, [] { return Settings.SoundEnable[SoundSettingSe]; }, 1},
        {"#SYSTEM_sound_voice", 0, [] { return Settings.SoundEnable[SoundSettingVoice]; }, 0},
        {"#SYSTEM_sound_volume_bgm", 1500, [] { return Settings.SoundVolume[SoundSettingBgm]; },
         1000},
        {"#SYSTEM_sound_volume_bgm", -5, [] { return Settings.SoundVolume[SoundSettingBgm]; }, 0},
        {"#SYSTEM_sound_volume_se", 420, [] { return Settings.SoundVolume[SoundSettingSe]; }, 420},
        {"#SYSTEM_sound_volume_voice", 999.9,
         [] { return Settings.SoundVolume[SoundSettingVoice]; }, 999},
        {"#SYSTEM_text_speed", 250, [] { return Core.TextSpeed.load(); }, 0.25},
        {"#SYSTEM_keep_skip", 3, [] { return Core.KeepSkip.load(); }, 1},
        {"#SYSTEM_skip_absolute", 2, [] { return Core.SkipAbsolute.load(); }, 1},
        {"#SYSTEM_skip_absolute", 0, [] { return Core.SkipAbsolute.load(); }, 0},
        {"#SYSTEM_voice_enable_another", 4, [] { return Settings.VoiceEnableAnother; }, 4},
        {"#SYSTEM_auto_wait_per_character", 35, [] { return Core.AutoWaitPerCharacter.load(); },
         35},
        {"#SYSTEM_auto_text_break_voice", 1, [] { return Core.AutoTextBreakVoice.load(); }, 1},
        {"#SYSTEM_click_break_voice", 1, [] { return Core.ClickBreakVoice.load(); }, 1},
        {"#SYSTEM_save_last_select", 6, [] { return Core.SaveLastSelect.load(); }, 6},
        {"#SYSTEM_break_play_movie", 1, [] { return Core.BreakPlayMovie.load(); }, 1},
        {"#SYSTEM_low_thread_priority", 1, [] { return Core.LowThreadPriority.load(); }, 1},
        {"#SYSTEM_save_lock", 1, [] { return Core.SaveLock.load(); }, 1},
        {"#SYSTEM_load_lock", 2, [] { return Core.LoadLock.load(); }, 2},
        {"#SYSTEM_position_x_text_icon", 700, [] { return Core.TextIconPositionX.load(); }, 700},
        {"#SYSTEM_position_y_text_icon", -20, [] { return Core.TextIconPositionY.load(); }, -20},
        {"$SYSTEM_save_lock", 3, [] { return Core.SaveLock.load(); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value));
        EXPECT_EQ(Apply(c.name, c.value), 1);
        // Both sides are narrowed to float because the fields have different types. The whole
        // numbers used here are small enough to survive that exactly.
        EXPECT_FLOAT_EQ(static_cast<float>(c.field()), static_cast<float>(c.expected));
    }
    // The variable keeps the value written even where the engine clamps it.
    Apply("#SYSTEM_sound_volume_bgm", 1500);
    // The setting holds 1000 while the variable still says 1500. Not every row works this way:
    // text_erase and video_aspect_fixed write the corrected value back.
    EXPECT_EQ(Number("#SYSTEM_sound_volume_bgm"), 1500);
}

// A 2 leaves the earlier 1 in place, whereas load_lock, for example, stores a 2 as it comes.
TEST_F(Bridge, LowThreadPriorityTakesOnlyZeroOrOne) {
    Apply("#SYSTEM_low_thread_priority", 1);
    Apply("#SYSTEM_low_thread_priority", 2);
    EXPECT_EQ(Core.LowThreadPriority.load(), 1);
    Apply("#SYSTEM_low_thread_priority", 0);
    EXPECT_EQ(Core.LowThreadPriority.load(), 0);
}

TEST_F(Bridge, TextRowsSetTheirSettings) {
    // The first four bytes are two double-byte characters whose trail bytes are the ASCII letters
    // A and C. They must arrive byte for byte.
    EXPECT_EQ(ApplyText("#SYSTEM_voice_enable_list", "\x83\x41\x83\x43,bob"), 1);
    EXPECT_STREQ(Settings.VoiceEnableList, "\x83\x41\x83\x43,bob");
    // A variable's text has room for all 400 bytes, so the cut to 255 comes from the setting's own
    // buffer.
    std::string longList(400, 'v');
    ApplyText("#SYSTEM_voice_enable_list", longList.c_str());
    EXPECT_EQ(std::strlen(Settings.VoiceEnableList), 255u);

    EXPECT_EQ(ApplyText("#SYSTEM_current_path", "data/"), 1);
    EXPECT_STREQ(Settings.CurrentPath, "data/");
    EXPECT_EQ(ApplyText("$SYSTEM_script_close", "script/close.txt"), 1);
    EXPECT_STREQ(Settings.CloseScriptPath, "script/close.txt");
    // An empty text is a value like any other: the call still returns 1 and the stored path is
    // cleared.
    EXPECT_EQ(ApplyText("$SYSTEM_script_close", ""), 1);
    EXPECT_STREQ(Settings.CloseScriptPath, "");
}

TEST_F(Bridge, SkipAndTextRowsKeepTheirMirrors) {
    // Both mirrors exist from the start, so a change made through another row has a variable to be
    // written back to.
    Write("$SYSTEM_skip", 0);
    Write("$SYSTEM_text_erase", 0);
    EXPECT_EQ(Apply("$SYSTEM_skip", 1), 1);
    EXPECT_EQ(Core.SkipMode.load(), 1);
    EXPECT_TRUE(Signalled(Core.SkipEvent));

    // A menu lock ends skip mode and shows the text window.
    Core.TextHidden = 1;
    EXPECT_EQ(Apply("$SYSTEM_menu_lock", 1), 1);
    EXPECT_EQ(Core.SkipMode.load(), 0);
    EXPECT_EQ(Number("$SYSTEM_skip"), 0);
    EXPECT_EQ(Core.TextHidden.load(), 0);
    // Set directly in Core to show that a menu lock of 0 touches neither flag. Only a lock that is
    // switched on ends skipping and brings the text back.
    Core.SkipMode = 1;
    Core.TextHidden = 1;
    Apply("$SYSTEM_menu_lock", 0);
    EXPECT_EQ(Core.SkipMode.load(), 1);
    EXPECT_EQ(Core.TextHidden.load(), 1);

    // The 5 is reduced to 1 in the engine, and the variable is rewritten to match.
    EXPECT_EQ(Apply("$SYSTEM_text_erase", 5), 1);
    EXPECT_EQ(Core.TextHidden.load(), 1);
    EXPECT_EQ(Number("$SYSTEM_text_erase"), 1);
    EXPECT_EQ(Apply("$SYSTEM_text_erase_lock", 1), 1);
    EXPECT_EQ(Core.TextEraseLock.load(), 1);
    EXPECT_EQ(Core.TextHidden.load(), 0);
    Apply("$SYSTEM_text_erase", 1); // refused while locked
    EXPECT_EQ(Core.TextHidden.load(), 0);
    // Apply had just stored a 1. The refusal puts the variable back to 0, so a script reading it
    // sees the real state.
    EXPECT_EQ(Number("$SYSTEM_text_erase"), 0);

    Core.SkipMode = 1;
    EXPECT_EQ(Apply("#SYSTEM_skip_lock", 1), 1);
    EXPECT_EQ(Core.SkipLock.load(), 1);
    EXPECT_EQ(Core.SkipMode.load(), 0);

    Write("$SYSTEM_text_auto", 1);
    EXPECT_EQ(ApplySystemVariable("$SYSTEM_text_auto"), 1);
    EXPECT_EQ(Core.AutoMode.load(), 1);
}

TEST_F(Bridge, RowsWithoutEffectStillRunTheTail) {
    testsupport::TempFolder folderGuard("bridge-no-effect");
    std::string folder = folderGuard.path();
    std::snprintf(Settings.SavePath, sizeof(Settings.SavePath), "%s", folder.c_str());
    Core.SaveEnabled = 1;
    const std::string common = folder + "/common/val.qmf";
    ASSERT_EQ(SetNumberVariable("#kept", 7), 1);
    for (const char* name : {"$SYSTEM_backlog_lock", "#SYSTEM_spt_name"}) {
        SCOPED_TRACE(name);
        // Removed before each row, so that finding the file afterwards proves this row wrote it.
        // Removing a file that does not exist yet is not an error.
        std::filesystem::remove(common);
        // A pulse leaves the event cleared, so its state afterwards cannot show that anything
        // happened. The count of sets can, and it must rise by exactly one.
        const uint64_t pulsesBefore = plat::EventSetCount(Core.SystemVariableEvent.load());
        EXPECT_EQ(Apply(name, 1), 1);
        // The event was pulsed (set, then cleared again) and the common file written anew.
        EXPECT_EQ(plat::EventSetCount(Core.SystemVariableEvent.load()), pulsesBefore + 1);
        EXPECT_FALSE(Signalled(Core.SystemVariableEvent));
        EXPECT_TRUE(std::filesystem::exists(common));
    }
    // Memory is emptied before loading, so both numbers below can only come from the file. That is
    // the one written by the last row, as the loop removed the earlier one.
    ClearGlobalVariables();
    ASSERT_EQ(InitVariables(), 1);
    EXPECT_EQ(Number("#kept"), 7);
    EXPECT_EQ(Number("#SYSTEM_spt_name"), 1);
}

TEST_F(Bridge, CommonTailWritesTheCommonFileAndClearsTheEvent) {
    testsupport::TempFolder folderGuard("bridge-tail");
    std::string folder = folderGuard.path();
    std::snprintf(Settings.SavePath, sizeof(Settings.SavePath), "%s", folder.c_str());
    Core.SaveEnabled = 1;
    const std::string common = folder + "/common/val.qmf";

    ASSERT_EQ(Apply("#SYSTEM_keep_skip", 1), 1);
    EXPECT_TRUE(std::filesystem::exists(common));
    EXPECT_FALSE(Signalled(Core.SystemVariableEvent));
    // The file holds the value just written: a fresh load gives it back.
    ClearGlobalVariables();
    ASSERT_EQ(InitVariables(), 1);
    EXPECT_EQ(Number("#SYSTEM_keep_skip"), 1);

    // A setting restored from the common file takes effect without any statement.
    ASSERT_EQ(Apply("#SYSTEM_position_x_text_icon", 640), 1);
    // A value unlike the 640 in the file. Seeing 640 afterwards shows that loading also applied
    // the row and did not merely fill the store.
    Core.TextIconPositionX = -32768;
    ClearGlobalVariables();
    ASSERT_EQ(LoadCommonValues(), 1);
    EXPECT_EQ(Core.TextIconPositionX.load(), 640);
    Core.SaveEnabled = 0;
}

TEST_F(Bridge, UnknownNameOnlyPulsesAndMissingVariableDoesNothing) {
    testsupport::TempFolder folderGuard("bridge-unknown");
    std::string folder = folderGuard.path();
    std::snprintf(Settings.SavePath, sizeof(Settings.SavePath), "%s", folder.c_str());
    Core.SaveEnabled = 1;

    // Kept for comparison, because the name without its underscore ends in a real row name and
    // must still leave the speed alone.
    const int speed = Core.SpeedIndex.load();
    EXPECT_EQ(Apply("#SYSTEM_no_such_setting", 9), 0);
    // For an unknown name the event stays set, whereas a known row clears it again in the common
    // tail.
    EXPECT_TRUE(Signalled(Core.SystemVariableEvent));
    EXPECT_EQ(Number("#SYSTEM_no_such_setting"), 9);
    EXPECT_FALSE(std::filesystem::exists(folder + "/common/val.qmf"));
    // A row name needs its full prefix: "#SYSTEM" without the underscore is not one.
    EXPECT_EQ(Apply("#SYSTEMplay_speed", 9), 0);
    EXPECT_EQ(Core.SpeedIndex.load(), speed);

    // The unknown names above left the event set. Only after this reset can the last check show
    // that a missing variable does not signal at all.
    plat::ResetEvent(Core.SystemVariableEvent.load());
    EXPECT_EQ(ApplySystemVariable("#SYSTEM_skip_lock_missing"), 0);
    EXPECT_EQ(ApplySystemVariable("$SYSTEM_play_speed"), 0); // never written
    EXPECT_EQ(ApplySystemVariable(nullptr), 0);
    EXPECT_FALSE(Signalled(Core.SystemVariableEvent));
    EXPECT_EQ(Core.SpeedIndex.load(), speed);
    Core.SaveEnabled = 0;
}

TEST_F(Bridge, WindowFullPostsTheToggleOnlyWhenItChangesTheMode) {
    struct Case {
        int fullScreen;
        int value;
        bool posts;
    };
    // A message is due only when the value is 0 or 1 and differs from the current mode. A 2 is not
    // taken as "on", so a windowed engine stays as it is.
    const Case cases[] = {{0, 1, true}, {1, 0, true}, {1, 1, false}, {0, 0, false}, {0, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fullScreen) + " <- " + std::to_string(c.value));
        WindowState.FullScreen = c.fullScreen;
        EXPECT_EQ(Apply("#SYSTEM_window_full", c.value), 1);
        // The 2000 ms are an upper limit that ends when a message arrives. The 50 ms are waited
        // out in full whenever nothing is posted, so they are kept short.
        plat::Message m = NextMessage(c.posts ? 2000 : 50);
        if (c.posts) {
            EXPECT_EQ(m.message, plat::MsgCommand);
            // The command number is in the low 16 bits of wparam, so the upper bits are masked
            // off.
            EXPECT_EQ(m.wparam & 0xFFFF, CmdFullScreen);
            EXPECT_EQ(m.window, WindowState.GameWindow);
        } else {
            EXPECT_EQ(m.message, plat::MsgNull);
        }
        DrainMessages();
    }
}

TEST_F(Bridge, ShowCursorPostsAMoveAndTouchesNothingElse) {
    // Set to 1 beforehand so that a stray write of 0 by this row would show.
    Core.BreakPlayMovie = 1;
    EXPECT_EQ(Apply("#SYSTEM_show_cursor", 1), 1);
    EXPECT_EQ(Core.CursorAlwaysShown.load(), 1);
    EXPECT_EQ(Core.BreakPlayMovie.load(), 1);
    EXPECT_EQ(NextMessage(2000).message, plat::MsgMouseMove);
    DrainMessages();
    EXPECT_EQ(Apply("#SYSTEM_show_cursor", 0), 1);
    EXPECT_EQ(Core.CursorAlwaysShown.load(), 0);
    EXPECT_EQ(NextMessage(50).message, plat::MsgNull);
}

TEST_F(Bridge, VideoAspectFixedWithoutHardwareScalingIsRefused) {
    Core.HardwareScalingAvailable = 0;
    // Both fields start at 2, which differs from the requested 1 and from 0, so any change to them
    // would be noticed. The refused call still returns 1; the script learns of it from the
    // variable going back to 0.
    Core.ScalingMethod = 2;
    Core.ScaledFullScreen = 2;
    EXPECT_EQ(Apply("#SYSTEM_video_aspect_fixed", 1), 1);
    EXPECT_EQ(Number("#SYSTEM_video_aspect_fixed"), 0);
    EXPECT_EQ(Core.ScalingMethod.load(), 2);
    EXPECT_EQ(Core.ScaledFullScreen.load(), 2);
}

TEST_F(Bridge, VideoAspectFixedSetsTheScalingAndSwitchesInFullScreen) {
    struct Case {
        int fullScreen;
        int before;
        int value;
        int method;    // ScalingMethod afterwards
        int scaled;    // ScaledFullScreen afterwards
        uint32_t sent; // message to the game window, MsgNull for none
    };
    // In a window nothing is sent. In full screen the message depends on the scaling before the
    // call: 0 means entering scaled mode, anything else means applying it again. The fourth row
    // has an unsupported 9, which ends as method 2 with scaling 0.
    const Case cases[] = {
        {0, 0, 2, 2, 2, plat::MsgNull},
        {1, 0, 3, 3, 3, MsgEnterScaledFullScreen},
        {1, 3, 2, 2, 2, MsgReapplyFullScreen},
        {1, 2, 9, 2, 0, MsgReapplyFullScreen},
        {1, 0, 1, 1, 1, MsgEnterScaledFullScreen}, // with hardware scaling
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.value));
        Core.HardwareScalingAvailable = 1;
        Core.ScalingMethod = 2;
        Core.ScaledFullScreen = c.before;
        WindowState.FullScreen = c.fullScreen;
        g_sent.clear();
        // Emptied so that a non-empty rectangle afterwards proves this row asked for a redraw,
        // which is expected even in a window, where no message goes out.
        ClearDirtyRect(Screen().dirty);
        EXPECT_EQ(Apply("#SYSTEM_video_aspect_fixed", c.value), 1);
        EXPECT_EQ(Core.ScalingMethod.load(), c.method);
        EXPECT_EQ(Core.ScaledFullScreen.load(), c.scaled);
        if (c.sent == plat::MsgNull) {
            EXPECT_TRUE(g_sent.empty());
        } else {
            // The list is compared right after Apply, without reading the queue, so the message
            // must have reached the procedure before the call returned.
            EXPECT_EQ(g_sent, std::vector<uint32_t>{c.sent});
        }
        EXPECT_FALSE(DirtyRectIsEmpty(Screen().dirty));
        // True only for the row with 9, whose scaling ends at 0; its variable must fall back to 0
        // as well.
        if (c.value != c.scaled) {
            EXPECT_EQ(Number("#SYSTEM_video_aspect_fixed"), 0);
        }
    }
}

TEST_F(Bridge, SetPlaySpeedClampsAndMirrors) {
    // Each pair is the requested speed and the one kept. The second pair leaves the speed at 1,
    // where the first had put it, and the event is still expected: with an existing variable,
    // SetPlaySpeed signals even when nothing changes.
    const int cases[][2] = {{-3, 1}, {0, 1}, {1, 1}, {7, 7}, {12, 12}, {13, 12}};
    Write("#SYSTEM_play_speed", 3);
    for (const auto& c : cases) {
        plat::ResetEvent(Core.SystemVariableEvent.load());
        EXPECT_EQ(SetPlaySpeed(c[0]), 1);
        EXPECT_EQ(Core.SpeedIndex.load(), c[1]) << c[0];
        EXPECT_EQ(Number("#SYSTEM_play_speed"), c[1]);
        EXPECT_TRUE(Signalled(Core.SystemVariableEvent));
    }
    ClearGlobalVariables();
    plat::ResetEvent(Core.SystemVariableEvent.load());
    SetPlaySpeed(4);
    EXPECT_EQ(Core.SpeedIndex.load(), 4);
    EXPECT_EQ(FindVariable("#SYSTEM_play_speed"), nullptr); // never created
    EXPECT_FALSE(Signalled(Core.SystemVariableEvent));
}

TEST_F(Bridge, SetSkipSignalsOnlyWhenTheMirrorChanges) {
    SetSkip(1);
    EXPECT_EQ(Core.SkipMode.load(), 1);
    EXPECT_TRUE(Signalled(Core.SkipEvent));
    EXPECT_FALSE(Signalled(Core.SystemVariableEvent)); // no $SYSTEM_skip yet
    // The mirror already holds the 1 that SetSkip is about to write, so there is no change to
    // announce.
    Write("$SYSTEM_skip", 1);
    SetSkip(1);
    EXPECT_FALSE(Signalled(Core.SystemVariableEvent));
    // Reset so that the next check shows that ending skip mode does not set this event; only
    // starting it does.
    plat::ResetEvent(Core.SkipEvent.load());
    SetSkip(0);
    EXPECT_EQ(Core.SkipMode.load(), 0);
    EXPECT_FALSE(Signalled(Core.SkipEvent));
    EXPECT_EQ(Number("$SYSTEM_skip"), 0);
    EXPECT_TRUE(Signalled(Core.SystemVariableEvent));
}

TEST_F(Bridge, SkipOrAutoAndMenuTests) {
    EXPECT_EQ(IsSkipOrAutoActive(), 0);
    Core.AutoMode = 1;
    EXPECT_EQ(IsSkipOrAutoActive(), 1);
    Core.AutoMode = 0;
    Core.SkipMode = 1;
    EXPECT_EQ(IsSkipOrAutoActive(), 1);

    // SkipMode is still 1 here and does not stop the menu. Neither menu variable exists yet, and a
    // missing one does not block.
    EXPECT_EQ(CanOpenMenu(), 1);
    EXPECT_EQ(IsMenuUnlocked(), 1);
    Write("$SYSTEM_menu_lock", 0);
    Write("$SYSTEM_menu_enable", 0);
    EXPECT_EQ(CanOpenMenu(), 1);
    // Going by the results, a nonzero value of this variable blocks CanOpenMenu just as the lock
    // does, while IsMenuUnlocked looks at the lock alone.
    Write("$SYSTEM_menu_enable", 1);
    EXPECT_EQ(CanOpenMenu(), 0);
    EXPECT_EQ(IsMenuUnlocked(), 1);
    Write("$SYSTEM_menu_enable", 0);
    Write("$SYSTEM_menu_lock", 1);
    EXPECT_EQ(CanOpenMenu(), 0);
    EXPECT_EQ(IsMenuUnlocked(), 0);
    Write("$SYSTEM_menu_lock", 0);
    // Both variables are 0 again, so the engine state alone causes the refusal.
    Core.EngineState = StateSystemScreen;
    EXPECT_EQ(CanOpenMenu(), 0);
}

TEST_F(Bridge, ClearFlagAndMenuVariablesAfterALoad) {
    // The result tells whether something was cleared. A missing variable and one already at 0 both
    // give 0 and leave the event alone.
    EXPECT_EQ(ClearFlagVariable("$SYSTEM_menu_save_enable"), 0); // missing
    Write("$SYSTEM_menu_save_enable", 0);
    EXPECT_EQ(ClearFlagVariable("$SYSTEM_menu_save_enable"), 0);
    EXPECT_FALSE(Signalled(Core.SystemVariableEvent));
    Write("$SYSTEM_menu_save_enable", 2);
    EXPECT_EQ(ClearFlagVariable("$SYSTEM_menu_save_enable"), 1);
    EXPECT_EQ(Number("$SYSTEM_menu_save_enable"), 0);
    EXPECT_TRUE(Signalled(Core.SystemVariableEvent));

    // Given a text on purpose: the reset must empty the text as well as the number.
    SetTextVariable("$SYSTEM_menu_enable", "open");
    Write("$SYSTEM_load_lock", 1);
    Write("$SYSTEM_menu_reset_enable", 1);
    Write("$SYSTEM_text_auto", 1); // not a menu variable
    // The ClearFlagVariable call above left the event set, which would hide a missing signal from
    // ResetMenuVariables.
    plat::ResetEvent(Core.SystemVariableEvent.load());
    ResetMenuVariables();
    EXPECT_TRUE(Signalled(Core.SystemVariableEvent));
    for (const char* name :
         {"$SYSTEM_menu_enable", "$SYSTEM_load_lock", "$SYSTEM_menu_reset_enable"}) {
        ScriptVariable v;
        ASSERT_EQ(ReadVariable(name, &v), 1) << name;
        EXPECT_EQ(v.Number, 0) << name;
        EXPECT_STREQ(v.Text, "") << name;
    }
    EXPECT_EQ(Number("$SYSTEM_text_auto"), 1);
    EXPECT_EQ(FindVariable("$SYSTEM_backlog_enable"), nullptr); // missing ones are not made
}
