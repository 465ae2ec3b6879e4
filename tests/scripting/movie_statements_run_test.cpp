// The film and cube statements have their handlers in the statement table; MoviePlay in a script
// run by the real program, headless, lets the script go on after the film and passes over a
// film that cannot be opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripting/statement_dispatcher.h"
#include "tests/scripting/state_statements_support.h"
#include "tests/support/film_encoder.h"

namespace {

using namespace q2;

TEST(MovieStatementsRun, FilmAndCubeStatementsHaveHandlersOfTheirOwn) {
    const char* statements[] = {"MoviePlay(\"a.mpg\", TRUE);",
                                "CreateMovie(\"m\", 1, 0, 0, TRUE, FALSE, \"a.mpg\");",
                                "CreateCube(\"c\", 1, a, b, c, d, e, f);", "SetFov(\"c\", 30);"};
    for (const char* text : statements) {
        int length = 0;
        // The lookup also reports how long the statement's name is: for MoviePlay that is 9, and
        // text[9] is the opening bracket, which the last check relies on.
        StatementHandler handler = FindStatementHandler(text, &length);
        EXPECT_NE(handler, nullptr) << text;
        // A statement may be known and still have TakeArgumentsOnly as its handler, so a non-null
        // result alone would not show that it has one of its own.
        EXPECT_NE(handler, &TakeArgumentsOnly) << text;
        EXPECT_EQ(text[length], '(') << text;
    }
}

TEST(MovieStatementsRun, MoviePlayRunsTheFilmAndTheScriptGoesOnAfterIt) {
    testsupport::GameFolder folder = testsupport::MakeGameFolder("movie-play");
    testsupport::FilmPlan plan;
    plan.Width = 64;
    plan.Height = 48;
    plan.Frames = 6;
    plan.ToneHz = 330;
    // Frames differ in the blue byte alone, from 0x204060 for the first to 0x204065 for the sixth.
    plan.Pixel = [](int i, int, int) { return 0x204060u + static_cast<uint32_t>(i); };
    ASSERT_TRUE(testsupport::WriteFilm(folder.root + "/film.mkv", plan));
    // A file that exists but holds no film; missing.mkv in the script is not written at all, so
    // both ways of failing to open are covered.
    testsupport::WriteFile(folder.root + "/junk.mkv", std::string(500, 'z'));
    const std::string script = "// movie-play\r\nchapter main\r\n{\r\nbegin:\r\n"
                               "\tdebugmessage before;\r\n"
                               "\tMoviePlay(\"film.mkv\", TRUE);\r\n"
                               "\tdebugmessage between;\r\n"
                               "\tMoviePlay(\"junk.mkv\", FALSE);\r\n"
                               "\tMoviePlay(\"missing.mkv\", FALSE);\r\n"
                               "\tdebugmessage after;\r\n"
                               "\tExit();\r\n}\r\n";
    testsupport::WriteFile(folder.root + "/script/start.txt", script);
    testsupport::ProgramResult result =
        testsupport::RunProgram(testsupport::GameProgramOptions(folder, 90000));
    // A script that hung in one of its films would show up here, before its messages are compared.
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // "between" shows that the script went on after the real film, "after" that it passed over
    // both bad ones. The whole list is compared, so order and number count too.
    const std::vector<std::string> expected = {"before", "between", "after"};
    EXPECT_EQ(state_run::DebugMessages(result.err), expected) << result.err;
}

} // namespace
