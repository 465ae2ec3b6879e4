// The real program, headless: a script shows a text with ruby and a click wait, lets frames run
// and reads back the last text the reveal took; then it ends by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sjis.h"
#include "tests/scripting/state_statements_support.h"

namespace {

constexpr int kRunLimitMs = 90000;

TEST(TextProgram, ARevealedTextReachesTheLastTextAndTheProgramEndsCleanly) {
    const std::string script = plat::Utf8ToSjis(
        "chapter main\r\n{\r\nbegin:\r\n"
        "\tCreateColor(\"bg\", 0, 0, 0, 800, 600, #000000);\r\n"
        "\tCreateText(\"t\", 1, 100, 100, AUTO, AUTO, \"<RUBY='かんじ'>漢字</RUBY>です。<K>次\");\r\n"
        "\tWait(500);\r\n"
        "\tif ($SYSTEM_last_text == \"漢字です。次\") { debugmessage PASS_last; } "
        "else { debugmessage FAIL_last; }\r\n"
        "\tSetBaseTextInterval(20);\r\n"
        "\tif ($SYSTEM_text_interval == 20) { debugmessage PASS_interval; } "
        "else { debugmessage FAIL_interval; }\r\n"
        "\tExit();\r\n}\r\n");
    state_run::GameRun run = state_run::RunGame("text-program", script, kRunLimitMs);
    EXPECT_FALSE(run.result.timedOut);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::vector<std::string> messages = state_run::DebugMessages(run.result.err);
    for (const char* tag : {"PASS_last", "PASS_interval"})
        EXPECT_EQ(std::count(messages.begin(), messages.end(), tag), 1) << tag << "\n"
                                                                       << run.result.err;
}

} // namespace
