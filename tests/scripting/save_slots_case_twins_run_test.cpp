// The product names' folders on the real program, headless, with the rights of a player: a name
// that stands in the data folder only under another case is taken for its folder when that is a
// folder (or a link to one) the player can use, and otherwise the exact spelling is made beside
// it, at each of the three levels. Nothing the twin holds is touched, the saves never go to the
// documents folder, and a later run finds them where they went, and once the twin is gone too.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/scripting/save_slots_run_support.h"
#include "tests/support/standing.h"

namespace fs = std::filesystem;

namespace {

using slots_run::RunGame;
using state_run::DebugMessages;
using state_run::Script;
using testsupport::MadeStanding;
using testsupport::Standing;
using testsupport::WhatStands;

// The three product names, and the same in another case.
const std::vector<std::string> kNames = {"Tessaloom Works", "Tessaloom", "Ver1"};
const std::vector<std::string> kTwins = {"tessaloom works", "tessaloom", "ver1"};

} // namespace

TEST(SaveSlotsCaseTwinsRun, ATwinIsTakenForAProductFolderOnlyWhenThePlayerCanUseIt) {
    struct Case {
        Standing twin;
        bool taken;
    };
    const Case cases[] = {
        {Standing::Folder, true},       {Standing::LinkToFolder, true},
        {Standing::File, false},        {Standing::DanglingLink, false},
        {Standing::Fifo, false},        {Standing::Unreadable, false},
        {Standing::Unenterable, false},
    };
    for (const Case& c : cases) {
        for (size_t level = 0; level < kNames.size(); ++level) {
            SCOPED_TRACE(std::string(testsupport::StandingName(c.twin)) + " beside " +
                         kNames[level]);
            testsupport::GameFolder folder = testsupport::MakeGameFolder("slots-twins");
            slots_run::SetProductNames(folder, kNames[0], kNames[1], kNames[2]);
            // The levels above the twin stand in their exact spelling, the twin beside its own.
            std::string above = folder.data;
            for (size_t i = 0; i < level; ++i)
                above += "/" + kNames[i];
            std::string below;
            for (size_t i = level + 1; i < kNames.size(); ++i)
                below += "/" + kNames[i];
            const std::string twin = above + "/" + kTwins[level];
            const std::string elsewhere = folder.data + "/elsewhere";
            const std::string used = !c.taken ? above + "/" + kNames[level] + below
                                     : c.twin == Standing::LinkToFolder ? elsewhere + below
                                                                        : twin + below;
            MadeStanding made(twin, c.twin, elsewhere);
            made.Open();
            const std::string twin_before = WhatStands(twin);
            const std::string elsewhere_before = WhatStands(elsewhere);
            made.Close();

            testsupport::ProgramResult saved = RunGame(
                folder, Script({"Save(1);", "if (ExistSave(1) == 1) { debugmessage saved; }"}),
                90000, {}, slots_run::Rights::Player);
            EXPECT_FALSE(saved.timedOut);
            EXPECT_EQ(saved.exitCode, 0) << saved.err;
            EXPECT_EQ(DebugMessages(saved.err), std::vector<std::string>{"saved"}) << saved.err;
            EXPECT_EQ(saved.err.find("saves go to"), std::string::npos) << saved.err;
            EXPECT_EQ(saved.err.find("was not saved"), std::string::npos) << saved.err;
            made.Open();
            for (const char* file : {"0001/script.qmf", "0001/thum.qmf", "common/val.qmf"})
                EXPECT_TRUE(fs::is_regular_file(used + "/" + file)) << used << "/" << file;
            EXPECT_FALSE(fs::exists(folder.data + "/Documents"));
            if (!c.taken) {
                EXPECT_EQ(WhatStands(twin), twin_before);
                EXPECT_EQ(WhatStands(elsewhere), elsewhere_before);
            }
            made.Close();

            // Found again where they went; and, where the twin was not taken, once it is gone.
            for (int run = 0; run < (c.taken ? 1 : 2); ++run) {
                if (run == 1) {
                    made.Open();
                    fs::remove_all(twin);
                }
                testsupport::ProgramResult found =
                    RunGame(folder, Script({"if (ExistSave(1) == 1) { debugmessage found; }"}),
                            90000, {}, slots_run::Rights::Player);
                EXPECT_EQ(found.exitCode, 0) << found.err;
                EXPECT_EQ(DebugMessages(found.err), std::vector<std::string>{"found"})
                    << (run == 1 ? "the twin gone: " : "") << found.err;
            }
        }
    }
}
