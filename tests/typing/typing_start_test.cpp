// The real program's start with the demo's typing data: the table, the caret bar and the key
// glyphs are made at start, and a start without the caret bar or with an unreadable table
// stops with exit code 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/sjis.h"
#include "tests/support/game_folder.h"

namespace {

namespace fs = std::filesystem;

const char ExitingScript[] = "// typing start\r\nchapter main\r\n{\r\nbegin:\r\n\tExit();\r\n}\r\n";

testsupport::GameFolder ExitingGame(const std::string& tag) {
    testsupport::GameFolder folder = testsupport::MakeGameFolder(tag);
    testsupport::WriteFile(folder.root + "/script/start.txt", ExitingScript);
    return folder;
}

TEST(TypingStart, TheDemoTypingDataLetsTheProgramStart) {
    testsupport::GameFolder folder = ExitingGame("typing-start");
    auto result = testsupport::RunProgram(testsupport::GameProgramOptions(folder, 20000));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(TypingStart, StopsWithoutTheCaretBarOrTheTable) {
    for (const char* missing : {"cg/sys/type/type_bar.png", "system/typing.ini"}) {
        SCOPED_TRACE(missing);
        testsupport::GameFolder folder = ExitingGame("typing-missing");
        ASSERT_TRUE(fs::remove(fs::path(folder.root) / missing));
        auto result = testsupport::RunProgram(testsupport::GameProgramOptions(folder, 20000));
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 1) << result.err;
    }
}

} // namespace
