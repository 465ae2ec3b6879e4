// Save slots on the real program, headless: a Load of a slot that cannot be read is refused and
// the script goes on after it; a slot that reads but cannot be restored ends the program with the
// recovery message, leaving the slot files where they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/scripting/save_slots_run_support.h"

namespace fs = std::filesystem;

namespace {

using slots_run::RunGame;
using slots_run::WriteSlot;
using state_run::Script;

std::vector<std::string> Messages(const testsupport::ProgramResult& r) {
    return state_run::DebugMessages(r.err);
}

} // namespace

TEST(SaveSlotsRun, ARefusedLoadLetsTheScriptGoOnAndABrokenRestoreEndsTheGame) {
    testsupport::GameFolder folder = testsupport::MakeGameFolder("slots-run");
    const std::string save = slots_run::SaveFolderOf(folder);
    ASSERT_FALSE(save.empty());

    // Slot 3 has a cut frames file, slot 4 none; both loads are refused and the script goes on.
    WriteSlot(save, "0003", true);
    WriteSlot(save, "9999", false);
    testsupport::ProgramResult refused =
        RunGame(folder, Script({
                        "if (ExistSave(3) == 1) { debugmessage exists; }",
                        "Load(3);",
                        "debugmessage after_broken;",
                        "Load(4);",
                        "debugmessage after_missing;",
                        "if (ExistSave(9999) == 1) { debugmessage choice_kept; }",
                    }));
    EXPECT_FALSE(refused.timedOut);
    EXPECT_EQ(refused.exitCode, 0) << refused.err;
    const std::vector<std::string> expected = {"exists", "after_broken", "after_missing",
                                               "choice_kept"};
    EXPECT_EQ(Messages(refused), expected) << refused.err;

    // Slot 5 reads and passes every check, but its script record holds no running context: the
    // restore fails after the game was stopped, so the program shows the recovery message and
    // ends; nothing of the slot is removed.
    WriteSlot(save, "0005", false);
    testsupport::ProgramResult failed = RunGame(folder, Script({
                                                        "debugmessage before;",
                                                        "Load(5);",
                                                        "debugmessage never;",
                                                    }));
    EXPECT_FALSE(failed.timedOut);
    EXPECT_NE(failed.err.find("\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96\xE3\x83\x87\xE3\x83\xBC"
                              "\xE3\x82\xBF\xE3\x82\x92\xE3\x83\xAA\xE3\x82\xAB\xE3\x83\x90"
                              "\xE3\x83\xAA\xE3\x83\xBC\xE4\xB8\xAD"),
              std::string::npos)
        << failed.err;
    EXPECT_EQ(Messages(failed), std::vector<std::string>{"before"}) << failed.err;
    EXPECT_TRUE(fs::exists(save + "/0005/script.qmf"));
    EXPECT_TRUE(fs::exists(save + "/9999/script.qmf"));
}
