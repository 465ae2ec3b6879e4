// Save slots on the real program, headless: a Load of a slot that cannot be read is refused and
// the script goes on after it; a slot that reads but cannot be restored ends the program with the
// recovery message and a failure status, leaving the slot files where they were; a script that
// saves before any system screen was open gets the picture on screen as its thumbnail; what the
// restored game asks for right after a load is carried out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/image.h"
#include "graphics/image_cache.h"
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
    // Neither counts as a slot for ExistSave, which offers only loads that are taken.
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
    const std::vector<std::string> expected = {"after_broken", "after_missing", "choice_kept"};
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
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_NE(failed.err.find("\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96\xE3\x83\x87\xE3\x83\xBC"
                              "\xE3\x82\xBF\xE3\x82\x92\xE3\x83\xAA\xE3\x82\xAB\xE3\x83\x90"
                              "\xE3\x83\xAA\xE3\x83\xBC\xE4\xB8\xAD"),
              std::string::npos)
        << failed.err;
    EXPECT_EQ(Messages(failed), std::vector<std::string>{"before"}) << failed.err;
    EXPECT_TRUE(fs::exists(save + "/0005/script.qmf"));
    EXPECT_TRUE(fs::exists(save + "/9999/script.qmf"));
}

TEST(SaveSlotsRun, AScriptSaveBeforeAnySystemScreenTakesItsThumbnailFromTheScreen) {
    testsupport::GameFolder folder = testsupport::MakeGameFolder("slots-thumb");
    const std::string save = slots_run::SaveFolderOf(folder);
    ASSERT_FALSE(save.empty());

    // The game saves from its script once its first picture is on screen: no system screen was
    // ever open, so there is no screen snapshot.
    testsupport::ProgramResult first =
        RunGame(folder, Script({
                            "CreateColor(\"back\", 0, 0, 0, 800, 600, #204060);",
                            "CreateColor(\"box\", 1, 0, 0, 400, 296, #FF0000);",
                            "Wait(500);",
                            "Save(1);",
                            "if (ExistSave(1) == 1) { debugmessage saved; }",
                        }));
    EXPECT_FALSE(first.timedOut);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_EQ(Messages(first), std::vector<std::string>{"saved"}) << first.err;

    // The thumbnail is the screen at the save: every 8th pixel of every 8th row.
    q2::Image* thumb = q2::ReadImageFile((save + "/0001/thum.qmf").c_str());
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->width, 100);
    EXPECT_EQ(thumb->height, 75);
    const struct {
        int x, y;
        uint32_t colour;
    } points[] = {{0, 0, 0xFFFF0000u},
                  {49, 36, 0xFFFF0000u},
                  {51, 36, 0xFF204060u},
                  {49, 40, 0xFF204060u},
                  {99, 74, 0xFF204060u}};
    for (const auto& p : points)
        EXPECT_EQ(q2::ImagePixel(thumb, p.x, p.y), p.colour) << p.x << "," << p.y;
    q2::DestroyImage(&thumb);

    // A fresh run loads the slot and goes on after the Save of the first run's script.
    testsupport::ProgramResult second = RunGame(folder, Script({
                                                            "Load(1);",
                                                            "debugmessage load_refused;",
                                                        }));
    EXPECT_FALSE(second.timedOut);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(Messages(second), std::vector<std::string>{"saved"}) << second.err;
}

// Whatever the restored game asks for from its first statement on is carried out: loads in a
// row, each asked for by the game the last one restored, a save and an Exit right after a load.
// Each run repeats its case, as a lost request shows only now and then.
TEST(SaveSlotsRun, WhatTheRestoredGameAsksForRightAfterALoadIsCarriedOut) {
    testsupport::GameFolder folder = testsupport::MakeGameFolder("slots-after-load");
    const std::string save = slots_run::SaveFolderOf(folder);
    ASSERT_FALSE(save.empty());

    // Fifteen loads: the game restored from slot 1 goes on after its Save and at once asks for
    // slot 1 again, a global counting the loads.
    testsupport::ProgramResult loads = RunGame(folder,
                                               Script({
                                                   "#loads = 0;",
                                                   "Save(1);",
                                                   "if (#loads < 15) {",
                                                   "#loads = #loads + 1;",
                                                   "Load(1); }",
                                                   "if (#loads == 15) { debugmessage "
                                                   "loaded_15_times; }",
                                               }),
                                               150000);
    EXPECT_FALSE(loads.timedOut) << loads.err;
    EXPECT_EQ(loads.exitCode, 0) << loads.err;
    EXPECT_EQ(Messages(loads), std::vector<std::string>{"loaded_15_times"}) << loads.err;

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // A save right after a load: slot 2 holds the restored game, and a fresh run loading
        // it goes on after that save.
        fs::remove_all(save + "/0002");
        testsupport::ProgramResult saved =
            RunGame(folder, Script({
                                "#saves = 0;",
                                "Save(1);",
                                "if (#saves == 0) { #saves = 1; Load(1); }",
                                "Save(2);",
                                "if (ExistSave(2) == 1) { debugmessage saved_after_load; }",
                            }));
        EXPECT_FALSE(saved.timedOut) << saved.err;
        EXPECT_EQ(saved.exitCode, 0) << saved.err;
        EXPECT_EQ(Messages(saved), std::vector<std::string>{"saved_after_load"}) << saved.err;
        testsupport::ProgramResult again = RunGame(folder, Script({
                                                               "Load(2);",
                                                               "debugmessage load_refused;",
                                                           }));
        EXPECT_FALSE(again.timedOut) << again.err;
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(Messages(again), std::vector<std::string>{"saved_after_load"}) << again.err;

        // An Exit right after a load ends the program at once, the globals written as it ends.
        testsupport::ProgramResult exited =
            RunGame(folder, Script({
                                "#exits = 1;",
                                "Save(1);",
                                "if (#exits == 1) { #exits = 2; Load(1); }",
                                "Exit();",
                            }));
        EXPECT_FALSE(exited.timedOut) << exited.err;
        EXPECT_EQ(exited.exitCode, 0) << exited.err;
        testsupport::ProgramResult next =
            RunGame(folder, Script({"if (#exits == 2) { debugmessage globals_kept; }"}));
        EXPECT_EQ(Messages(next), std::vector<std::string>{"globals_kept"}) << next.err;
    }
}

// A folder whose name differs only in case from one on the data folder's path, or on the game
// folder's, is never taken for it: the data folder from XDG is used as it stands, whether a
// twin stands beside it empty or holds another user's saves while it is still missing; below it
// an exact spelling of the product names wins over their twins; a slot saved before twins
// appeared inside the save folder is found and loaded, and saves go on; the game's own script
// is read, not its twin's. Every twin is left as it was.
TEST(SaveSlotsRun, FoldersThatDifferOnlyInCaseAreNeverTakenForTheSaveOrGameFolder) {
    struct Case {
        const char* what;
        bool data_folder_exists;
    };
    for (const Case& c : {Case{"the data folder beside an empty twin", true},
                          Case{"the data folder missing, its twin another user's", false}}) {
        SCOPED_TRACE(c.what);
        testsupport::GameFolder folder = testsupport::MakeGameFolder("slots-case");
        // The game two folders deeper, with a twin of each of those and of its script folder.
        const std::string game = folder.root + "/Games/Tess";
        fs::create_directories(game);
        for (const auto& entry : fs::directory_iterator(folder.root))
            if (entry.path().filename() != "Games")
                fs::rename(entry.path(), game + "/" + entry.path().filename().string());
        const std::string decoy_ini =
            "[\x83\x76\x83\x8D\x83\x5F\x83\x4E\x83\x67]\r\nname=Decoy\r\n";
        for (const std::string& twin : {folder.root + "/games/Tess", folder.root + "/Games/tess"})
            testsupport::WriteFile(twin + "/system/System.ini", decoy_ini);
        testsupport::WriteFile(game + "/Script/start.txt", Script({"debugmessage twin_script;"}));
        folder.root = game;

        const std::string data = folder.data + "/Home";
        const std::string save = data + "/Tessaloom Works/Tessaloom/1.0";
        const std::string other = folder.data + "/home/Tessaloom Works/Tessaloom/1.0";
        testsupport::WriteFile(other + "/common/val.qmf", "another user's");
        testsupport::WriteFile(other + "/0001/script.qmf", "another user's");
        // Twins of the product folders beside their exact spelling: the exact spelling wins.
        if (c.data_folder_exists) {
            fs::create_directories(data + "/tessaloom works/tessaloom/1.0");
            fs::create_directories(data + "/Tessaloom Works/tessaloom/1.0");
            fs::create_directories(data + "/Tessaloom Works/Tessaloom");
        }
        const std::vector<std::string> environment = {"XDG_DATA_HOME=" + data, "HOME=" + data};

        testsupport::ProgramResult first =
            RunGame(folder, Script({"Save(1);", "if (ExistSave(1) == 1) { debugmessage saved; }"}),
                    90000, environment);
        EXPECT_FALSE(first.timedOut);
        EXPECT_EQ(first.exitCode, 0) << first.err;
        EXPECT_EQ(Messages(first), std::vector<std::string>{"saved"}) << first.err;
        for (const char* file : {"0001/script.qmf", "0001/frames.qmf", "0001/bklg.qmf",
                                 "0001/val.qmf", "0001/thum.qmf", "common/val.qmf"})
            EXPECT_TRUE(fs::is_regular_file(save + "/" + file)) << file;

        // Twins inside the save folder too: the slot saved before them is found and loaded, and
        // goes on after its Save; a new save is made beside it.
        for (const char* twin : {"Common", "Images"})
            fs::create_directories(save + "/" + twin);
        testsupport::ProgramResult again =
            RunGame(folder, Script({"if (ExistSave(1) == 1) { debugmessage found; Load(1); }"}),
                    90000, environment);
        EXPECT_FALSE(again.timedOut);
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(Messages(again), (std::vector<std::string>{"found", "saved"})) << again.err;
        testsupport::ProgramResult next = RunGame(
            folder, Script({"Save(2);", "if (ExistSave(2) == 1) { debugmessage saved_2; }"}), 90000,
            environment);
        EXPECT_EQ(Messages(next), std::vector<std::string>{"saved_2"}) << next.err;
        EXPECT_TRUE(fs::is_regular_file(save + "/0002/script.qmf"));

        // Nothing was written into a twin.
        EXPECT_EQ(testsupport::ReadFile(other + "/common/val.qmf"), "another user's");
        EXPECT_EQ(testsupport::ReadFile(other + "/0001/script.qmf"), "another user's");
        size_t twin_files = 0;
        for (const auto& e : fs::recursive_directory_iterator(folder.data + "/home"))
            twin_files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(twin_files, 2u);
        std::vector<std::string> empty_twins = {save + "/Common", save + "/Images"};
        if (c.data_folder_exists) {
            empty_twins.push_back(data + "/tessaloom works/tessaloom/1.0");
            empty_twins.push_back(data + "/Tessaloom Works/tessaloom/1.0");
        }
        for (const std::string& twin : empty_twins)
            EXPECT_TRUE(fs::is_empty(twin)) << twin;
    }
}
