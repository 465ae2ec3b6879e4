// Journals that no save wrote, met by a real start of the program beside a whole slot 1 that
// has a cached picture of its own: the start removes the journal and the slot's staged files and
// nothing else, so the game finds the slot, loads it (which needs its picture) and saves over it.
// And crafted save folders met the same way: links where folders of the save belong, folders
// that cannot be listed, the slot folder away for one start; the start removes nothing of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/scripting/save_slots_journal_cases.h"
#include "tests/scripting/save_slots_run_support.h"

namespace fs = std::filesystem;

namespace {

using slots_run::RunGame;
using slots_run::Tree;
using state_run::DebugMessages;
using state_run::Script;

// The saving run: a picture changed at run time, so the slot has a cached picture that its
// scene needs. A game loaded from the slot goes on after the Save and, asked to, saves over it.
const std::vector<std::string> kSaver = {
    "#save_over = 0;",
    "CreateColor(\"box\", 1, 0, 0, 64, 32, #FF0000);",
    "SetImage(\"box\", \"cg/sys/load/loading.png\");",
    "Save(1);",
    "if (#save_over == 1) { Save(1); if (ExistSave(1) == 1) { debugmessage saved_over; } }",
    "debugmessage done;",
};

// Each later run: find the slot and load it, asking the loaded game to save over it.
const std::vector<std::string> kLoader = {
    "#save_over = 1;",
    "if (ExistSave(1) == 1) { debugmessage found; Load(1); }",
    "debugmessage not_loaded;",
};

void WriteTree(const std::string& root, const std::map<std::string, std::string>& tree) {
    fs::remove_all(root);
    for (const auto& [name, bytes] : tree)
        testsupport::WriteFile(root + "/" + name, bytes);
}

} // namespace

// The saving run's slot 1 with its one cached picture, beside the canaries of the tables.
struct SavedSlot {
    std::string save;
    std::vector<std::string> own;
    journal_cases::Canaries canaries;
    std::map<std::string, std::string> tree;
};

SavedSlot SaveSlotOne(const testsupport::GameFolder& folder) {
    SavedSlot saved;
    saved.save = slots_run::SaveFolderOf(folder);
    EXPECT_FALSE(saved.save.empty());
    if (saved.save.empty())
        return saved;
    testsupport::ProgramResult run = RunGame(folder, Script(kSaver));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(DebugMessages(run.err), std::vector<std::string>{"done"}) << run.err;
    saved.own = journal_cases::SlotOnePictures(saved.save);
    EXPECT_EQ(saved.own.size(), 1u) << "the slot's cached picture";
    saved.canaries = journal_cases::MakeCanaries(saved.save);
    saved.tree = Tree(saved.save);
    return saved;
}

TEST(SaveSlotsJournalRun, AStartMeetingAJournalNoSaveWroteKeepsTheSlotWholeAndUsable) {
    testsupport::GameFolder folder = testsupport::MakeGameFolder("slots-journal");
    const SavedSlot slot = SaveSlotOne(folder);
    ASSERT_FALSE(::testing::Test::HasFailure());

    const std::vector<std::string> loaded = {"found", "saved_over", "done"};
    for (const journal_cases::Case& c : journal_cases::kCases) {
        SCOPED_TRACE(c.what);
        WriteTree(slot.save, slot.tree);
        journal_cases::PlaceJournal(slot.save, c, slot.own[0]);
        testsupport::ProgramResult run = RunGame(folder, Script(kLoader));
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(DebugMessages(run.err), loaded) << run.err;
        journal_cases::ExpectJournalGone(slot.save, c);
        journal_cases::ExpectCanaries(slot.canaries);
        // Saved over: the slot's picture is a new one and every file of the slot stands.
        const std::vector<std::string> pictures = journal_cases::SlotOnePictures(slot.save);
        EXPECT_EQ(pictures.size(), 1u);
        EXPECT_NE(pictures, slot.own);
        for (const char* file : {"script.qmf", "frames.qmf", "bklg.qmf", "val.qmf", "thum.qmf"})
            EXPECT_TRUE(fs::exists(slot.save + "/0001/" + file)) << file;
    }
}

TEST(SaveSlotsJournalRun, AStartMeetingACraftedSaveFolderRemovesNothingItCannotBeSureOf) {
    using journal_cases::Setup;
    testsupport::GameFolder folder = testsupport::MakeGameFolder("slots-folders");
    const SavedSlot slot = SaveSlotOne(folder);
    ASSERT_FALSE(::testing::Test::HasFailure());

    const std::vector<std::string> loaded = {"found", "saved_over", "done"};
    for (const journal_cases::FolderCase& c : journal_cases::kFolderCases) {
        SCOPED_TRACE(c.what);
        WriteTree(slot.save, slot.tree);
        const journal_cases::Placed placed = journal_cases::PlaceFolderCase(slot.save, c);
        std::vector<std::string> environment;
        if (!placed.unlistable.empty())
            environment.push_back("Q2_UNLISTABLE_FOLDERS=" + placed.unlistable);
        if (c.setup == Setup::SlotAway) {
            // One start without the slot folder: the slot is not there, and its pictures stay.
            journal_cases::SetSlotAside(slot.save, placed);
            testsupport::ProgramResult away = RunGame(folder, Script(kLoader), 90000, environment);
            journal_cases::BringSlotBack(slot.save, placed);
            EXPECT_EQ(away.exitCode, 0) << away.err;
            EXPECT_EQ(DebugMessages(away.err), std::vector<std::string>{"not_loaded"}) << away.err;
            EXPECT_EQ(journal_cases::SlotOnePictures(slot.save), slot.own);
        }
        testsupport::ProgramResult run = RunGame(folder, Script(kLoader), 90000, environment);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(DebugMessages(run.err),
                  c.counts ? loaded : std::vector<std::string>{"not_loaded"})
            << run.err;
        journal_cases::ExpectBehindLinks(placed);
        journal_cases::ExpectCanaries(slot.canaries);
        // Saved over where the slot's folders are the save's own; a save through a link is
        // refused and leaves the slot as it was.
        const std::vector<std::string> pictures = journal_cases::SlotOnePictures(slot.save);
        if (c.saves) {
            EXPECT_EQ(pictures.size(), c.old_picture_kept ? 2u : 1u);
            EXPECT_EQ(std::count(pictures.begin(), pictures.end(), slot.own[0]),
                      c.old_picture_kept ? 1 : 0);
        } else {
            EXPECT_EQ(pictures, slot.own);
        }
        for (const char* file : {"script.qmf", "frames.qmf", "bklg.qmf", "val.qmf", "thum.qmf"})
            EXPECT_TRUE(fs::exists(slot.save + "/0001/" + file)) << file;
    }
    fs::remove_all(journal_cases::Outside(slot.save));
}
