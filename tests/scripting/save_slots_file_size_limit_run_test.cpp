// A save beyond the limit on file sizes (ulimit -f), on the real program, headless: the write
// fails and the save is refused with one line naming the file and the reason and one box, the
// program goes on, the slot saved before stays byte for byte and still loads, and nothing staged
// is left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

// Every name below the folder, links not followed.
std::vector<std::string> Names(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.push_back(fs::relative(e.path(), root).string());
    return out;
}

} // namespace

TEST(SaveSlotsFileSizeLimitRun, ASaveBeyondTheLimitIsRefusedAndTheSlotBeforeStaysWhole) {
    struct Case {
        const char* blocks; // ulimit -f, in blocks of 1024 bytes
        const char* file;   // the file the line names, below the save folder, up to its end
        const char* end;    // and its end
    };
    const Case cases[] = {
        // Nothing at all can be written: the save's journal is refused.
        {"0", ".0001.journal", ""},
        // Small files can: the new picture of the slot is refused.
        {"2", "images/", "_0001.qmf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("ulimit -f ") + c.blocks);
        testsupport::GameFolder folder = testsupport::MakeGameFolder("slots-limit");
        testsupport::ProgramResult saved =
            RunGame(folder, Script(slots_run::SaveWithPicture(1, "debugmessage restored;")));
        ASSERT_EQ(saved.exitCode, 0) << saved.err;
        const std::string save = folder.data + "/Tessaloom Works/Tessaloom/1.0";
        const std::map<std::string, std::string> slot_1 = Tree(save + "/0001");
        const std::map<std::string, std::string> pictures = Tree(save + "/images");
        ASSERT_EQ(pictures.size(), 1u);
        const std::string canary = folder.data + "/canary.txt";
        testsupport::WriteFile(canary, "beside the save folder");

        // A larger picture than the slot before had, saved over it under the limit; then the
        // slot is looked for and loaded.
        testsupport::WriteFile(
            folder.root + "/script/start.txt",
            "// limit\r\n" + Script({"CreateColor(\"box\", 1, 0, 0, 256, 256, #FF0000);",
                                     "SetImage(\"box\", \"cg/sys/load/loading.png\");", "Save(1);",
                                     "if (ExistSave(1) == 1) { debugmessage found; }", "Load(1);",
                                     "debugmessage not_loaded;"}));
        testsupport::ProgramOptions options = testsupport::GameProgramOptions(folder, 90000);
        options.arguments = {"-c", std::string("ulimit -f ") + c.blocks + " && exec \"$0\"",
                             options.program};
        options.program = "/bin/bash";
        testsupport::ProgramResult limited = testsupport::RunProgram(options);
        EXPECT_FALSE(limited.timedOut);
        EXPECT_EQ(limited.exitCode, 0) << limited.err;
        EXPECT_EQ(DebugMessages(limited.err), (std::vector<std::string>{"found", "restored"}))
            << limited.err;
        const std::string head = "Tessaloom: slot 1 was not saved: " + save + "/" + c.file;
        const std::string tail =
            std::string(c.end) + " would be larger than the limit on the size of files allows\n";
        const size_t at = limited.err.find(head);
        const std::string line = at == std::string::npos
                                     ? ""
                                     : limited.err.substr(at, limited.err.find('\n', at) + 1 - at);
        EXPECT_TRUE(line.size() >= head.size() + tail.size() &&
                    line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            << head << "..." << tail << limited.err;
        EXPECT_EQ(Count(limited.err, "was not saved"), 1u) << limited.err;
        EXPECT_EQ(Count(limited.err, SaveFailedBox), 1u) << limited.err;

        // The slot before, its picture and what stands beside them, as they were.
        EXPECT_TRUE(Tree(save + "/0001") == slot_1) << "slot 1 changed";
        EXPECT_TRUE(Tree(save + "/images") == pictures) << "the pictures changed";
        EXPECT_EQ(testsupport::ReadFile(canary), "beside the save folder");
        for (const std::string& name : Names(save))
            EXPECT_TRUE(name.find(".new") == std::string::npos &&
                        name.find(".tmp-") == std::string::npos &&
                        name.find(".journal") == std::string::npos)
                << name;
    }
}
