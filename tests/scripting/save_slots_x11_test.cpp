// The back-to-choice key on the real program in a window of the test command's X server: R opens
// the back-to-choice screen only while the previous-choice slot exists and can be loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/scripting/save_slots_run_support.h"
#include "tests/support/x_input.h"

namespace fs = std::filesystem;

namespace {

// How long a try waits before it taps once more, for a tap the server lost; the last try waits
// as long as the program runs.
constexpr int RetryAfterMs = 4000;
constexpr int QuietMs = 1500;

TEST(BackToChoiceKey, OpensTheBackScreenOnlyWhileThePreviousChoiceSlotCanBeLoaded) {
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    testsupport::GameFolder g = testsupport::MakeGameFolder("slots-back");
    const std::string save = slots_run::SaveFolderOf(g);
    ASSERT_FALSE(save.empty());
    const std::string ini = g.root + "/system/System.ini";
    std::string settings = testsupport::ReadFile(ini);
    const std::string start = "start=script\\start.txt";
    const size_t at = settings.find(start);
    ASSERT_NE(at, std::string::npos);
    settings.insert(at + start.size(), "\r\nback=script\\back.txt");
    testsupport::WriteFile(ini, settings);
    testsupport::WriteFile(
        g.root + "/script/back.txt",
        "chapter main\r\n{\r\n\tdebugmessage BACK_OPENED;\r\n\tExit();\r\n}\r\n");
    testsupport::WriteFile(
        g.root + "/script/start.txt",
        "chapter main\r\n{\r\n\t$auto = $SYSTEM_text_auto;\r\n"
        "\tdebugmessage READY;\r\n\twhile (1) {\r\n"
        "\t\tif ($SYSTEM_text_auto != $auto) {\r\n"
        "\t\t\t$auto = $SYSTEM_text_auto;\r\n\t\t\tdebugmessage AUTO_TOGGLED;\r\n"
        "\t\t}\r\n\t\tWait(50);\r\n\t}\r\n}\r\n");
    testsupport::RunningProgram program(testsupport::WindowedProgramOptions(g, 120000));
    const unsigned long window = x.ShowProgramWindow(program, "READY", testsupport::AsLongAsItRuns);
    ASSERT_NE(window, 0u) << program.Report();

    // The auto-mode key answers through the script, so a tap of it behind another key shows that
    // the other key was taken as well: a missed back screen is then the program's own doing.
    const std::string toggled = "Debug Information: AUTO_TOGGLED";
    int toggles = 0;
    for (int i = 0; i < 3 && toggles == 0; ++i) {
        ASSERT_TRUE(x.TapKey("a"));
        toggles = program.WaitForErrCount(toggled, 1, testsupport::TryWaitMs(i, 3, RetryAfterMs));
    }
    ASSERT_GE(toggles, 1) << "the window takes no keys: " << program.Report();
    // The key, then the auto-mode key until it answers (a second try for a tap the server lost).
    auto tapAndConfirm = [&](const char* key) {
        if (!x.TapKey(key))
            return false;
        for (int i = 0; i < 2; ++i) {
            if (!x.TapKey("a"))
                return false;
            const int seen = program.WaitForErrCount(toggled, toggles + 1,
                                                     testsupport::TryWaitMs(i, 2, RetryAfterMs));
            const bool taken = seen > toggles;
            toggles = seen;
            if (taken)
                return true;
        }
        return false;
    };

    const std::string opened = "Debug Information: BACK_OPENED";
    ASSERT_TRUE(tapAndConfirm("r")) << program.Report();
    EXPECT_FALSE(program.WaitForErr(opened, QuietMs)) << "opened without a slot";
    // A slot without its variable file is not there either.
    slots_run::WriteSlot(save, "9999", false);
    fs::rename(save + "/9999/val.qmf", save + "/9999/val.keep");
    ASSERT_TRUE(tapAndConfirm("r")) << program.Report();
    EXPECT_FALSE(program.WaitForErr(opened, QuietMs)) << "opened for an incomplete slot";
    fs::rename(save + "/9999/val.keep", save + "/9999/val.qmf");
    // Nor is a slot whose frames the load refuses: the screen's yes would go back nowhere.
    slots_run::WriteSlot(save, "9999", true);
    ASSERT_TRUE(tapAndConfirm("r")) << program.Report();
    EXPECT_FALSE(program.WaitForErr(opened, QuietMs)) << "opened for a slot the load refuses";
    slots_run::WriteSlot(save, "9999", false);
    // Up to three taps, for one the server lost.
    bool opens = false;
    for (int i = 0; i < 3 && !opens; ++i) {
        ASSERT_TRUE(x.TapKey("r"));
        opens = program.WaitForErr(opened, testsupport::TryWaitMs(i, 3, RetryAfterMs));
    }
    EXPECT_TRUE(opens) << program.Report();
    testsupport::ProgramResult result = program.Wait(testsupport::AsLongAsItRuns);
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

} // namespace
