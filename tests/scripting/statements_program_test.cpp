// The real Tessaloom program runs start scripts made here, headless, and reports through
// debugmessage lines on stderr.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/game_folder.h"

namespace {

using Game = testsupport::GameFolder;

// Checks the control statements end to end in a separate process: scripts are written into a game
// folder, the program is started on it, and its captured stderr is searched. The script's
// variables cannot be read from outside, so the script tests them itself and prints a PASS_ or
// FAIL_ word for each feature. The files must all be written before the program starts, and the
// script ends the process with Exit().
Game MakeGame(const std::string& tag) { return testsupport::MakeGameFolder(tag); }

// The scripts use CRLF line ends throughout, unlike the LF ones of the loop tests. They lie in the
// script subfolder, so includes and calls between them name it, as in "script/lib.txt".
void WriteScript(const Game& g, const std::string& name, const std::string& text) {
    testsupport::WriteFile(g.root + "/script/" + name, "// fixture\r\n" + text);
}

testsupport::ProgramOptions Options(const Game& g) {
    return testsupport::GameProgramOptions(g, 30000);
}

TEST(ScriptProgram, ControlStatementsFunctionsCallsAndIncludesReportPass) {
    Game g = MakeGame("stmt-prog");
    WriteScript(g, "lib.txt", "function libf($z)\r\n{\r\n\t$libres = $z;\r\n}\r\n");
    WriteScript(g, "other.txt", "chapter main\r\n{\r\n\t$ch = 1;\r\n}\r\n");
    // Each check has an else branch, so a wrong result prints a FAIL_ word and does not just stay
    // silent. For example, the loop adds 1 and 2 and breaks at 3, so $sum must be 3 for
    // PASS_while.
    WriteScript(g, "start.txt",
                "#include \"script/lib.txt\"\r\n"
                "chapter main\r\n{\r\n"
                "\t$i = 0;\r\n\t$sum = 0;\r\n"
                "\twhile ($i < 5) {\r\n\t\t$i++;\r\n\t\tif ($i == 3) { break; }\r\n"
                "\t\t$sum += $i;\r\n\t}\r\n"
                "\tif ($sum == 3) { debugmessage PASS_while; } else { debugmessage FAIL_while; }\r\n"
                "\t$v = 2;\r\n"
                "\tif ($v == 1) { $r = 1; } else if ($v == 2) { $r = 2; } else { $r = 3; }\r\n"
                "\tif ($r == 2) { debugmessage PASS_if; } else { debugmessage FAIL_if; }\r\n"
                "\tsetA(123);\r\n"
                "\tif ($a == 123) { debugmessage PASS_func; } else { debugmessage FAIL_func; }\r\n"
                "\tlibf(7);\r\n"
                "\tif ($libres == 7) { debugmessage PASS_include; } else { debugmessage "
                "FAIL_include; }\r\n"
                "\tcall_chapter script/other.txt;\r\n"
                "\tif ($ch == 1) { debugmessage PASS_chapter; } else { debugmessage "
                "FAIL_chapter; }\r\n"
                "\tcall_scene @->SceneA;\r\n"
                "\tif ($sb == 1) { debugmessage PASS_shift; } else { debugmessage FAIL_shift; }\r\n"
                "\tcall_cut CutA;\r\n\tcall CutA;\r\n"
                "\tif ($cuts == 2) { debugmessage PASS_cut; } else { debugmessage FAIL_cut; }\r\n"
                "\tdebugmessage BEFORE_WAIT;\r\n\twait 300;\r\n\tdebugmessage AFTER_WAIT;\r\n"
                "\tExit();\r\n"
                "}\r\n"
                "scene SceneA\r\n{\r\n\tshift_scene @->SceneB;\r\n\t$never = 1;\r\n}\r\n"
                "scene SceneB\r\n{\r\n\t$sb = 1;\r\n}\r\n"
                "cut CutA\r\n{\r\n\t$cuts++;\r\n}\r\n"
                "function setA($a)\r\n{\r\n\t$dummy = 1;\r\n}\r\n");
    testsupport::RunningProgram program(Options(g));
    ASSERT_TRUE(program.Started());
    // Waits for the last message first, so that a script stuck earlier shows up here with the
    // program's report.
    EXPECT_TRUE(program.WaitForErr("Debug Information: AFTER_WAIT", testsupport::AsLongAsItRuns))
        << program.Report();
    // The script ends the program right after its last line.
    auto result = program.Wait(testsupport::AsLongAsItRuns);
    // AFTER_WAIT is left out because it was awaited above.
    for (const char* pass : {"PASS_while", "PASS_if", "PASS_func", "PASS_include",
                             "PASS_chapter", "PASS_shift", "PASS_cut", "BEFORE_WAIT"})
        EXPECT_NE(result.err.find(std::string("Debug Information: ") + pass), std::string::npos)
            << pass << "\n"
            << result.err;
    EXPECT_EQ(result.err.find("FAIL_"), std::string::npos) << result.err;
    // The offsets in the output prove the order: the message before the timed wait must come
    // first.
    EXPECT_LT(result.err.find("BEFORE_WAIT"), result.err.find("AFTER_WAIT"));
}

} // namespace
