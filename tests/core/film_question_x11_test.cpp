// The real Tessaloom program plays a film in its window on an X server of the test's own, with
// its message boxes shown for real: a click asks the stop question once, the clicks and keys that
// reach the game window while the question is open are not answered by further questions, and the
// question's buttons answer a click.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/boxes.h"
#include "tests/support/film_encoder.h"
#include "tests/support/game_folder.h"
#include "tests/support/x_input.h"

namespace {

// The program's boxes open now; each is added to seen.
std::vector<int> BoxesOpen(int pid, std::set<int>& seen) {
    const std::vector<int> now = testsupport::BoxHelpersOf(pid);
    seen.insert(now.begin(), now.end());
    return now;
}

// Watches the program's boxes for the given time; every helper seen is added to seen. True when
// one is open at the end.
bool WatchBoxes(int pid, int forMs, std::set<int>& seen) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(forMs);
    for (;;) {
        const bool open = !BoxesOpen(pid, seen).empty();
        if (std::chrono::steady_clock::now() >= limit)
            return open;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Until one of the program's boxes is open, for as long as the program runs; every helper seen
// is added to seen.
bool WaitForABox(testsupport::RunningProgram& program, std::set<int>& seen) {
    return program.WaitUntil([&] { return !BoxesOpen(program.Pid(), seen).empty(); });
}

// Clicks the button (left to right) of the open question; false when it cannot be found.
bool AnswerBox(testsupport::XInput& x, testsupport::RunningProgram& program,
               unsigned long gameWindow, size_t button) {
    const unsigned long box = x.FindBoxOf(program, "Tessaloom", gameWindow);
    // In front of the game window, which the test raised to give it keys.
    if (!box || !x.Focus(box))
        return false;
    const std::vector<std::pair<int, int>> centres =
        x.WaitForBoxButtons(box, button + 1, testsupport::AsLongAsItRuns);
    return centres.size() > button &&
           x.MoveTo(box, centres[button].first, centres[button].second) && x.Click(1);
}

// The film's colour (0x4060xx) at the middle of the game window, waited for while the program
// runs.
bool WaitForFilm(testsupport::XInput& x, testsupport::RunningProgram& program,
                 unsigned long gameWindow) {
    return program.WaitUntil([&] {
        testsupport::Picture picture;
        if (!x.ReadWindow(gameWindow, picture))
            return false;
        const uint32_t middle = picture.At(picture.width / 2, picture.height / 2);
        const int r = (middle >> 16) & 0xFF, g = (middle >> 8) & 0xFF, b = middle & 0xFF;
        return std::abs(r - 0x40) <= 8 && std::abs(g - 0x60) <= 8 && b >= 0x78 && b <= 0xA8;
    });
}

TEST(FilmStopQuestion, OneClickAsksOnceAndInputWhileTheQuestionIsOpenIsNotReplayed) {
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    testsupport::GameFolder folder = testsupport::MakeGameFolder("film-question");
    testsupport::FilmPlan plan;
    plan.Width = 64;
    plan.Height = 48;
    plan.Frames = 750; // 30 s: the film plays on until the test stops it
    plan.Pixel = [](int i, int, int) { return 0x406080u + static_cast<uint32_t>(i % 32); };
    ASSERT_TRUE(testsupport::WriteFilm(folder.root + "/film.mkv", plan));
    testsupport::WriteFile(folder.root + "/script/start.txt",
                           "// film question\r\nchapter main\r\n{\r\nbegin:\r\n"
                           "\tMoviePlay(\"film.mkv\", TRUE);\r\n"
                           "\tExit();\r\n}\r\n");
    testsupport::ProgramOptions options = testsupport::WindowedProgramOptions(folder, 120000);
    // The boxes are shown for real, by the helper program (so the script says nothing through
    // debugmessage, which would show a box of its own).
    std::erase(options.environment, std::string("Q2_MESSAGE_BOXES=stderr"));
    testsupport::RunningProgram program(options);
    const unsigned long game =
        x.WaitForProgramWindow(program, "Tessaloom", testsupport::AsLongAsItRuns);
    ASSERT_NE(game, 0u) << program.ErrSoFar();
    ASSERT_TRUE(x.Focus(game));
    ASSERT_TRUE(x.MoveTo(game, 400, 300));
    ASSERT_TRUE(WaitForFilm(x, program, game)) << program.Report();

    std::set<int> seen;
    ASSERT_TRUE(x.Click(1));
    ASSERT_TRUE(WaitForABox(program, seen)) << program.Report();
    ASSERT_EQ(seen.size(), 1u);
    const int asked = *seen.begin();
    // While the question is open: two more clicks and Esc (which asks to quit) in the game window.
    ASSERT_TRUE(x.MoveTo(game, 60, 60));
    ASSERT_TRUE(x.Click(1));
    ASSERT_TRUE(x.Click(1));
    ASSERT_TRUE(x.Focus(game));
    ASSERT_TRUE(x.TapKey("Escape"));
    WatchBoxes(program.Pid(), 500, seen);
    // No: the film plays on, and nothing that came meanwhile asks again (watched for a while
    // once the answered box has gone).
    ASSERT_TRUE(AnswerBox(x, program, game, 1));
    testsupport::WaitForEnd(asked);
    EXPECT_FALSE(WatchBoxes(program.Pid(), 3000, seen));
    EXPECT_EQ(seen.size(), 1u) << "the input made while the question was open asked again";
    EXPECT_TRUE(program.Alive()) << "the film did not play on after No";

    // A click after the answer asks once more; Yes stops the film and the script goes on.
    ASSERT_TRUE(x.Focus(game));
    ASSERT_TRUE(x.MoveTo(game, 400, 300));
    ASSERT_TRUE(x.Click(1));
    ASSERT_TRUE(WaitForABox(program, seen)) << program.Report();
    EXPECT_EQ(seen.size(), 2u);
    ASSERT_TRUE(AnswerBox(x, program, game, 0));
    // The script goes on after the stopped film and ends the program, long before the film's end.
    testsupport::ProgramResult result = program.Wait(testsupport::AsLongAsItRuns);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

} // namespace
