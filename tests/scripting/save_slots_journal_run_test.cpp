// Journals that no save wrote, met by a real start of the program beside a whole slot 1 that
// has a cached picture of its own: the start removes the journal and the slot's staged files and
// nothing else, so the game finds the slot, loads it (which needs its picture) and saves over it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/scripting/save_slots_journal_cases.h"
#include "tests/scripting/save_slots_run_support.h"

namespace fs = std::filesystem;

namespace {

using slots_run::RunGame;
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

std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).string()] = testsupport::ReadFile(e.path().string());
    return out;
}

void WriteTree(const std::string& root, const std::map<std::string, std::string>& tree) {
    fs::remove_all(root);
    for (const auto& [name, bytes] : tree)
        testsupport::WriteFile(root + "/" + name, bytes);
}

} // namespace

TEST(SaveSlotsJournalRun, AStartMeetingAJournalNoSaveWroteKeepsTheSlotWholeAndUsable) {
    testsupport::GameFolder folder = testsupport::MakeGameFolder("slots-journal");
    const std::string save = slots_run::SaveFolderOf(folder);
    ASSERT_FALSE(save.empty());
    testsupport::ProgramResult saved = RunGame(folder, Script(kSaver));
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    ASSERT_EQ(DebugMessages(saved.err), std::vector<std::string>{"done"}) << saved.err;
    const std::vector<std::string> own = journal_cases::SlotOnePictures(save);
    ASSERT_EQ(own.size(), 1u) << "the slot's cached picture";
    const journal_cases::Canaries canaries = journal_cases::MakeCanaries(save);
    const std::map<std::string, std::string> seeded = Tree(save);

    const std::vector<std::string> loaded = {"found", "saved_over", "done"};
    for (const journal_cases::Case& c : journal_cases::kCases) {
        SCOPED_TRACE(c.what);
        WriteTree(save, seeded);
        journal_cases::PlaceJournal(save, c, own[0]);
        testsupport::ProgramResult run = RunGame(folder, Script(kLoader));
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(DebugMessages(run.err), loaded) << run.err;
        journal_cases::ExpectJournalGone(save, c);
        journal_cases::ExpectCanaries(canaries);
        // Saved over: the slot's picture is a new one and every file of the slot stands.
        const std::vector<std::string> pictures = journal_cases::SlotOnePictures(save);
        EXPECT_EQ(pictures.size(), 1u);
        EXPECT_NE(pictures, own);
        for (const char* file : {"script.qmf", "frames.qmf", "bklg.qmf", "val.qmf", "thum.qmf"})
            EXPECT_TRUE(fs::exists(save + "/0001/" + file)) << file;
    }
}
