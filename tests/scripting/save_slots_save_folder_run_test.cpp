// Where the saves go, on the real program, headless, with the rights of a player. A save folder
// that stands in the data folder stays the save folder when it is broken in place (itself, its
// "images" or its "common" a file, a link to nothing, a FIFO, or shut): its slots are offered as
// they stand, a save there is refused with one line and one box, nothing is written anywhere
// else, and once mended the game finds its slots as they were. Only a data folder whose tree
// cannot be made sends the saves to the documents folder, and the game says so on stderr, once.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/scripting/save_slots_run_support.h"
#include "tests/support/standing.h"

namespace fs = std::filesystem;

namespace {

using slots_run::Count;
using slots_run::RunGame;
using slots_run::SaveFailedBox;
using slots_run::Tree;
using state_run::DebugMessages;
using state_run::Script;
using testsupport::MadeStanding;
using testsupport::Standing;
using testsupport::WhatStands;

} // namespace

TEST(SaveSlotsSaveFolderRun, ASaveFolderBrokenInPlaceStaysTheSaveFolder) {
    struct Case {
        const char* place; // in the save folder; "" for the save folder itself
        Standing standing;
        const char* reason;
        bool offered; // slot 1 (no pictures) is offered while broken
    };
    const Case cases[] = {
        {"", Standing::File, "is not a folder", false},
        {"", Standing::DanglingLink, "is a link to nothing", false},
        {"", Standing::Fifo, "is not a folder", false},
        {"", Standing::Shut, "cannot be read: Permission denied", false},
        {"images", Standing::File, "is not a folder", true},
        {"images", Standing::DanglingLink, "is a link", true},
        {"images", Standing::Fifo, "is not a folder", true},
        {"common", Standing::File, "is not a folder", false},
        {"common", Standing::DanglingLink, "is a link", false},
        {"common", Standing::Fifo, "is not a folder", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.place[0] ? c.place : "the save folder") + " " +
                     testsupport::StandingName(c.standing));
        testsupport::GameFolder folder = testsupport::MakeGameFolder("slots-in-place");
        // Slot 1 with nothing but its own files: no cached pictures.
        testsupport::ProgramResult first =
            RunGame(folder, Script({"Save(1);", "debugmessage restored;"}));
        ASSERT_EQ(first.exitCode, 0) << first.err;
        const std::string save = folder.data + "/Tessaloom Works/Tessaloom/1.0";
        ASSERT_TRUE(fs::is_regular_file(save + "/0001/script.qmf"));
        // The slot's own files; the common files change with every run that ends.
        const std::map<std::string, std::string> slot_1 = Tree(save + "/0001");

        // What stood in the broken place goes aside, the thing in its place.
        const std::string broken = c.place[0] ? save + "/" + c.place : save;
        const std::string aside = folder.data + "/aside";
        fs::rename(broken, aside);
        const std::map<std::string, std::string> kept = Tree(aside);
        auto made = std::make_unique<MadeStanding>(broken, c.standing, folder.data + "/elsewhere");
        made->Open();
        const std::string standing = WhatStands(broken);
        made->Close();

        testsupport::ProgramResult run =
            RunGame(folder,
                    Script({"if (ExistSave(1) == 1) { debugmessage offered; }", "Save(2);",
                            "if (ExistSave(2) == 1) { debugmessage saved; }"}),
                    90000, {}, slots_run::Rights::Player);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(DebugMessages(run.err),
                  c.offered ? std::vector<std::string>{"offered"} : std::vector<std::string>{})
            << run.err;
        const std::string line =
            "Tessaloom: slot 2 was not saved: " + broken + " " + c.reason + "\n";
        EXPECT_EQ(Count(run.err, line), 1u) << line << run.err;
        EXPECT_EQ(Count(run.err, "was not saved"), 1u) << run.err;
        EXPECT_EQ(Count(run.err, SaveFailedBox), 1u) << run.err;
        EXPECT_EQ(run.err.find("saves go to"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(folder.data + "/Documents"));
        EXPECT_FALSE(fs::exists(folder.data + "/elsewhere")) << "made through the link";
        made->Open();
        EXPECT_EQ(WhatStands(broken), standing);
        EXPECT_TRUE(Tree(aside) == kept) << "what was set aside changed";
        if (c.place[0]) {
            EXPECT_TRUE(Tree(save + "/0001") == slot_1) << "slot 1 changed";
            EXPECT_FALSE(fs::exists(save + "/0002/script.qmf"));
        }

        // Mended by hand: the slots are found as they were, and none was made elsewhere.
        made.reset();
        fs::remove_all(broken);
        fs::rename(aside, broken);
        testsupport::ProgramResult mended =
            RunGame(folder,
                    Script({"if (ExistSave(1) == 1) { debugmessage offered; }",
                            "if (ExistSave(2) == 1) { debugmessage saved; }"}),
                    90000, {}, slots_run::Rights::Player);
        EXPECT_EQ(mended.exitCode, 0) << mended.err;
        EXPECT_EQ(DebugMessages(mended.err), std::vector<std::string>{"offered"}) << mended.err;
        EXPECT_TRUE(Tree(save + "/0001") == slot_1) << "slot 1 changed";
    }
}

TEST(SaveSlotsSaveFolderRun, ADataFolderWhoseTreeCannotBeMadeSendsTheSavesToTheDocumentsSaidOnce) {
    struct Case {
        const char* what;
        const char* place; // below the data folder
        Standing standing;
        const char* failed; // the folder the line names, below the data folder
        const char* reason;
    };
    const Case cases[] = {
        {"the brand's folder a file", "Tessaloom Works", Standing::File, "Tessaloom Works",
         "is not a folder"},
        {"the name's folder a file", "Tessaloom Works/Tessaloom", Standing::File,
         "Tessaloom Works/Tessaloom", "is not a folder"},
        {"the name's folder shut", "Tessaloom Works/Tessaloom", Standing::Shut,
         "Tessaloom Works/Tessaloom/1.0", "could not be made: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::GameFolder folder = testsupport::MakeGameFolder("slots-documents");
        const std::string place = folder.data + "/" + c.place;
        MadeStanding made(place, c.standing, folder.data + "/elsewhere");
        made.Open();
        const std::string standing = WhatStands(place);
        made.Close();
        const std::string documents = folder.data + "/Documents/Tessaloom Works/Tessaloom/1.0";
        const std::string line = "Tessaloom: the saves go to " + documents + ", since " +
                                 folder.data + "/" + c.failed + " " + c.reason + "\n";
        // Said once in a run however often the game starts again (a reset), and again by the
        // next run, which finds the slot there.
        const std::string resetting = "chapter main\r\n{\r\nbegin:\r\n"
                                      "\tif (#started == 1) { Exit(); }\r\n"
                                      "\t#started = 1;\r\n"
                                      "\tSave(1);\r\n"
                                      "\tif (ExistSave(1) == 1) { debugmessage saved; }\r\n"
                                      "\tReset();\r\n}\r\n";
        const std::string finding = Script({"if (ExistSave(1) == 1) { debugmessage found; }"});
        const std::pair<std::string, std::string> runs[] = {{resetting, "saved"},
                                                            {finding, "found"}};
        for (const auto& [script, message] : runs) {
            testsupport::ProgramResult run =
                RunGame(folder, script, 90000, {}, slots_run::Rights::Player);
            EXPECT_FALSE(run.timedOut);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(Count(run.err, line), 1u) << line << run.err;
            EXPECT_EQ(Count(run.err, "saves go to"), 1u) << run.err;
            EXPECT_EQ(run.err.find("was not saved"), std::string::npos) << run.err;
            EXPECT_EQ(DebugMessages(run.err), std::vector<std::string>{message}) << run.err;
        }
        EXPECT_TRUE(fs::is_regular_file(documents + "/0001/script.qmf"));
        made.Open();
        EXPECT_EQ(WhatStands(place), standing);
    }
}
