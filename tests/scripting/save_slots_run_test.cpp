// Save slots on the real program, headless: a Load of a slot that cannot be read is refused and
// the script goes on after it; a slot that reads but cannot be restored ends the program with the
// recovery message, leaving the slot files where they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_object.h"
#include "core/heap.h"
#include "core/packed_container.h"
#include "tests/scripting/state_statements_support.h"

namespace fs = std::filesystem;

namespace {

using state_run::Script;

constexpr int kRunLimitMs = 90000;

// A record file of tests/data/slots packed as the slot file `name` is.
std::string Packed(const std::string& record, const char* name) {
    const std::string content =
        testsupport::ReadFile(std::string(Q2_SOURCE_DIR) + "/tests/data/slots/" + record);
    char* out = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(q2::PackBuffer(content.data(), static_cast<uint32_t>(content.size()),
                             q2::FileNameKey(name), &out, &length),
              1);
    std::string packed(out, length);
    q2::FreeBlock(out);
    return packed;
}

// Writes a slot of the hand-made records; with a cut frames file when broken.
void WriteSlot(const std::string& save, const char* slot, bool broken) {
    const std::string folder = save + "/" + slot;
    fs::create_directories(folder);
    testsupport::WriteFile(folder + "/script.qmf", Packed("script.rec", "script.qmf"));
    const std::string frames = Packed("frames.rec", "frames.qmf");
    testsupport::WriteFile(folder + "/frames.qmf",
                           broken ? frames.substr(0, frames.size() - 3) : frames);
    testsupport::WriteFile(folder + "/bklg.qmf", Packed("bklg.rec", "bklg.qmf"));
    testsupport::WriteFile(folder + "/val.qmf", Packed("val.rec", "val.qmf"));
    if (std::string(slot) != "9999")
        testsupport::WriteFile(folder + "/thum.qmf", "thumbnail");
}

// The save folder the program uses: where a Save(0) put the common file.
std::string FindSaveFolder(const testsupport::GameFolder& folder) {
    for (const std::string& root : {folder.root, folder.data})
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.path().filename() == "val.qmf" && e.path().parent_path().filename() == "common")
                return e.path().parent_path().parent_path().string();
    return "";
}

testsupport::ProgramResult RunGame(const testsupport::GameFolder& folder, const std::string& script) {
    testsupport::WriteFile(folder.root + "/script/start.txt", "// slots\r\n" + script);
    return testsupport::RunProgram(testsupport::GameProgramOptions(folder, kRunLimitMs));
}

std::vector<std::string> Messages(const testsupport::ProgramResult& r) {
    return state_run::DebugMessages(r.err);
}

} // namespace

TEST(SaveSlotsRun, ARefusedLoadLetsTheScriptGoOnAndABrokenRestoreEndsTheGame) {
    testsupport::GameFolder folder = testsupport::MakeGameFolder("slots-run");
    testsupport::ProgramResult first = RunGame(folder, Script({"Save(0);"}));
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string save = FindSaveFolder(folder);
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
