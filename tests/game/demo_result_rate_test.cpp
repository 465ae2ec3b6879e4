// The demo's round result, computed by the demo's own script: the story's result_panel cut, which
// both rounds call, is run by the real program (headless) on the counts a round leaves behind,
// and the せいかく率 it gives is reported through debug messages. Backspace counts a miss but no
// typed key; every miss lowers the rate all the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scripting/state_statements_support.h"
#include "tests/support/game_folder.h"

namespace {

struct Counts {
    const char* Label;
    int Typed;   // $SYSTEM_game_typing_count: the keys typed
    int Correct; // $SYSTEM_game_typing_count_correct
    int Miss;    // $SYSTEM_game_typing_count_miss
    int Rate;    // the per cent shown
};

// The rounds as a player types them (second round: きょうはいっしょにがっこうへいこう。, 26 keys
// without a miss; first round: さくらのはな, 12 keys).
const Counts Cases[] = {
    {"second round: kyouhais, Backspace, then the rest", 27, 27, 1, 96},
    {"first round: sak, Backspace, then the rest", 13, 13, 1, 92},
    {"first round: a wrong x among the keys, then the bomb", 9, 8, 1, 88},
    {"second round typed without a miss", 26, 26, 0, 100},
    {"Backspace before any key, then the bomb", 0, 0, 1, 0},
    {"the bomb before any key", 0, 0, 0, 0},
};

// The story's own text with a scene added that sets a round's counts as typing_round leaves
// them, runs result_panel and reports the rate, truncated as the result shows it.
std::string ProbedStory(const std::string& story) {
    std::string s = story + "\r\nscene RateProbe\r\n{\r\nbegin:\r\n";
    for (const Counts& c : Cases) {
        s += "\tdebugmessage case;\r\n";
        s += "\t$r_count = " + std::to_string(c.Typed) + ";\r\n";
        s += "\t$r_correct = " + std::to_string(c.Correct) + ";\r\n";
        s += "\t$r_miss = " + std::to_string(c.Miss) + ";\r\n";
        s += "\t$r_bombs = 0;\r\n";
        s += "\t$r_rate = -1;\r\n";
        s += "\tcall result_panel;\r\n";
        s += "\tcall report_rate;\r\n";
        s += "\tDelete(\"r*\");\r\n";
    }
    s += "}\r\n\r\ncut report_rate\r\n{\r\n";
    for (int v = 0; v <= 100; ++v)
        s += "\tif ($r_rate >= " + std::to_string(v) + ") { if ($r_rate < " +
             std::to_string(v + 1) + ") { debugmessage rate=" + std::to_string(v) + "; } }\r\n";
    s += "}\r\n";
    return s;
}

TEST(DemoResult, EveryMissLowersTheRateBackspaceToo) {
    testsupport::GameFolder game = testsupport::MakeGameFolder("demo-rate");
    const std::string story = testsupport::ReadFile(game.root + "/script/story.txt");
    ASSERT_NE(story.find("cut result_panel"), std::string::npos);
    testsupport::WriteFile(game.root + "/script/probe.txt", ProbedStory(story));
    testsupport::WriteFile(game.root + "/script/start.txt",
                           "// the result's rate\r\nchapter main\r\n{\r\nbegin:\r\n"
                           "\tcall_scene script\\probe.txt->RateProbe\r\n"
                           "\tdebugmessage done;\r\n\tExit();\r\n}\r\n");
    const testsupport::ProgramResult result =
        testsupport::RunProgram(testsupport::GameProgramOptions(game, 90000));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Each case's rate follows its "case" line.
    std::vector<std::string> rates;
    const std::vector<std::string> messages = state_run::DebugMessages(result.err);
    for (size_t i = 0; i < messages.size(); ++i)
        if (messages[i] == "case")
            rates.push_back(i + 1 < messages.size() ? messages[i + 1] : "");
    ASSERT_EQ(rates.size(), std::size(Cases)) << result.err;
    for (size_t i = 0; i < rates.size(); ++i)
        EXPECT_EQ(rates[i], "rate=" + std::to_string(Cases[i].Rate)) << Cases[i].Label;
    EXPECT_EQ(messages.back(), "done");
}

} // namespace
