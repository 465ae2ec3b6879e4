// Saves that cannot be written, on the real program, headless, with the rights of a player: a
// slot folder, "images" or "common" that is a link, or "common" or a slot folder its player
// cannot read. The save tells the player (a box in the game's words, and one line on stderr
// naming the folder and the reason), writes nothing anywhere, and the slot is not shown as
// saved. A slot counts for ExistSave exactly when Load takes it, and a deletion afterwards
// leaves no deletion record behind and nothing behind a link touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/scripting/save_slots_run_support.h"

namespace fs = std::filesystem;

namespace {

using slots_run::Count;
using slots_run::RunGame;
using slots_run::SaveFailedBox;
using slots_run::Tree;
using state_run::DebugMessages;
using state_run::Script;

enum class Crafted {
    Nothing,
    NoThumbnail,          // slot 1 without its thumbnail
    SlotFolderLink,       // "0002" a link to a folder elsewhere holding a canary
    SlotFolderUnreadable, // "0002" a folder its player cannot read
    ImagesLink,           // "images" moved elsewhere, a link in its place
    CommonLink,           // "common" moved elsewhere, a link in its place
    CommonUnreadable,     // "common" a folder its player cannot read
};

// Moves the folder elsewhere and leaves a link to it in its place.
void LinkElsewhere(const std::string& folder, const std::string& elsewhere) {
    fs::create_directories(fs::path(elsewhere).parent_path());
    fs::rename(folder, elsewhere);
    fs::create_directory_symlink(elsewhere, folder);
}

} // namespace

TEST(SaveSlotsRefusedRun, ASaveThatCannotBeWrittenTellsThePlayerAndChangesNothing) {
    struct Case {
        const char* what;
        Crafted crafted;
        const char* folder; // the folder a refused save names, in the save folder
        const char* reason;
        bool slot_1_counts; // before any save of this run
        bool slot_1_saved;
        bool slot_2_saved;
    };
    const Case cases[] = {
        {"a whole save folder", Crafted::Nothing, "", "", true, true, true},
        {"a slot without its thumbnail", Crafted::NoThumbnail, "", "", false, true, true},
        {"a slot folder that is a link", Crafted::SlotFolderLink, "0002", "is a link", true, true,
         false},
        {"a slot folder its player cannot read", Crafted::SlotFolderUnreadable, "0002",
         "cannot be read: Permission denied", true, true, false},
        {"an images folder that is a link", Crafted::ImagesLink, "images", "is a link", true, false,
         false},
        {"a common folder that is a link", Crafted::CommonLink, "common", "is a link", false, false,
         false},
        {"a common folder its player cannot read", Crafted::CommonUnreadable, "common",
         "cannot be read: Permission denied", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::GameFolder folder = testsupport::MakeGameFolder("slots-refused");
        const std::string save = slots_run::SaveFolderOf(folder);
        ASSERT_FALSE(save.empty());
        // Slot 1 with a picture of its own in the images folder, which its scene needs.
        testsupport::ProgramResult saved =
            RunGame(folder, Script({"CreateColor(\"box\", 1, 0, 0, 64, 32, #FF0000);",
                                    "SetImage(\"box\", \"cg/sys/load/loading.png\");", "Save(1);",
                                    "debugmessage restored;"}));
        ASSERT_EQ(saved.exitCode, 0) << saved.err;

        const std::string outside = folder.data + "/outside";
        const std::string canary = outside + "/slot/canary.txt";
        std::unique_ptr<slots_run::Shut> unreadable;
        switch (c.crafted) {
        case Crafted::Nothing:
            break;
        case Crafted::NoThumbnail:
            fs::remove(save + "/0001/thum.qmf");
            break;
        case Crafted::SlotFolderLink:
            testsupport::WriteFile(canary, "behind the link");
            fs::create_directory_symlink(outside + "/slot", save + "/0002");
            break;
        case Crafted::SlotFolderUnreadable:
            fs::create_directories(save + "/0002");
            unreadable = std::make_unique<slots_run::Shut>(save + "/0002");
            break;
        case Crafted::ImagesLink:
            LinkElsewhere(save + "/images", outside + "/images");
            break;
        case Crafted::CommonLink:
            LinkElsewhere(save + "/common", outside + "/common");
            break;
        case Crafted::CommonUnreadable:
            unreadable = std::make_unique<slots_run::Shut>(save + "/common");
            break;
        }
        fs::create_directories(outside);
        const std::map<std::string, std::string> behind = Tree(outside);

        // A slot counts for ExistSave exactly when Load takes it.
        testsupport::ProgramResult load =
            RunGame(folder,
                    Script({"if (ExistSave(1) == 1) { debugmessage offered; }", "Load(1);",
                            "debugmessage refused;"}),
                    90000, {}, slots_run::Rights::Player);
        EXPECT_EQ(load.exitCode, 0) << load.err;
        const std::vector<std::string> loaded = {"offered", "restored"};
        EXPECT_EQ(DebugMessages(load.err),
                  c.slot_1_counts ? loaded : std::vector<std::string>{"refused"})
            << load.err;

        // What a refused save must leave as it is: the slot and its pictures.
        const std::map<std::string, std::string> slot_1 = Tree(save + "/0001");
        const std::map<std::string, std::string> pictures = Tree(save + "/images");
        testsupport::ProgramResult run = RunGame(
            folder,
            Script({"Save(1);", "Save(2);", "if (ExistSave(1) == 1) { debugmessage slot_1; }",
                    "if (ExistSave(2) == 1) { debugmessage slot_2; }"}),
            90000, {}, slots_run::Rights::Player);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The slots a save reached are shown as saved, a refused one only as it was.
        std::vector<std::string> shown;
        if (c.slot_1_saved || c.slot_1_counts)
            shown.push_back("slot_1");
        if (c.slot_2_saved)
            shown.push_back("slot_2");
        EXPECT_EQ(DebugMessages(run.err), shown) << run.err;
        const int refused = (c.slot_1_saved ? 0 : 1) + (c.slot_2_saved ? 0 : 1);
        EXPECT_EQ(Count(run.err, SaveFailedBox), static_cast<size_t>(refused)) << run.err;
        for (int slot : {1, 2}) {
            const bool was_saved = slot == 1 ? c.slot_1_saved : c.slot_2_saved;
            const std::string line = "Tessaloom: slot " + std::to_string(slot) +
                                     " was not saved: " + save + "/" + c.folder + " " + c.reason +
                                     "\n";
            EXPECT_EQ(Count(run.err, line), was_saved ? 0u : 1u) << line << run.err;
        }
        EXPECT_EQ(Count(run.err, "was not saved"), static_cast<size_t>(refused)) << run.err;
        // Nothing written where a save was refused, and never behind a link.
        if (!c.slot_1_saved) {
            EXPECT_EQ(Tree(save + "/0001"), slot_1);
            EXPECT_EQ(Tree(save + "/images"), pictures);
        }
        if (!c.slot_2_saved && fs::is_directory(fs::symlink_status(save + "/0002"))) {
            EXPECT_EQ(Tree(save + "/0002"), (std::map<std::string, std::string>{}));
        }
        EXPECT_EQ(Tree(outside), behind);
        EXPECT_FALSE(fs::exists(fs::symlink_status(save + "/.0001.journal")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(save + "/.0002.journal")));

        // A deletion leaves no record of itself, and nothing behind a link goes.
        testsupport::ProgramResult deleted = RunGame(
            folder,
            Script({"DeleteSaveFile(1);", "if (ExistSave(1) == 1) { debugmessage still_there; }"}),
            90000, {}, slots_run::Rights::Player);
        EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
        EXPECT_EQ(DebugMessages(deleted.err), std::vector<std::string>{}) << deleted.err;
        EXPECT_FALSE(fs::exists(fs::symlink_status(save + "/0001/.deleting")));
        EXPECT_FALSE(fs::exists(save + "/0001/script.qmf"));
        EXPECT_EQ(Tree(outside), behind);
        if (c.crafted == Crafted::SlotFolderLink) {
            EXPECT_EQ(testsupport::ReadFile(canary), "behind the link");
        }
    }
}
