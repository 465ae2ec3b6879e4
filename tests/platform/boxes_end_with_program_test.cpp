// A message box ends with the program that showed it, however the program ends, and a box whose
// own process ends without an answer never answers for the player: the real Tessaloom program
// shows a box for real (a script's debugmessage, or the quit question that Escape asks on the UI
// thread during a film) on an X server of the test's own, and is then ended by a signal, or the
// box's helper is.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/boxes.h"
#include "tests/support/film_encoder.h"
#include "tests/support/game_folder.h"
#include "tests/support/x_input.h"

namespace {

// The box's helper has ended: its process is gone (or ended, waiting to be reaped), or its id
// belongs to another program by now.
bool HelperEnded(int pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink(proc + "/exe", ec);
    if (ec || exe.filename() != "q2-message-box")
        return true;
    std::ifstream stat(proc + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');
    return name == std::string::npos || name + 2 >= line.size() || line[name + 2] == 'Z';
}

// A box of the program on the screen: its helper and its window.
struct ShownBox {
    int helper = 0;
    unsigned long window = 0;
};

// The next box the program shows, captioned so, once its window is on the screen; none when
// none appears while the program runs. The player's action is repeated every 2 s until it does.
template <typename Action>
ShownBox NextBox(testsupport::XInput& x, testsupport::RunningProgram& program, const char* caption,
                 unsigned long game, Action act) {
    while (program.Alive()) {
        if (!act())
            return {};
        std::vector<int> helpers;
        if (program.WaitUntil(
                [&] {
                    helpers = testsupport::BoxHelpersOf(program.Pid());
                    return helpers.size() == 1;
                },
                2000))
            return {helpers[0], x.FindBoxOf(program, caption, game)};
    }
    return {};
}

// Whether the helper asks the quit question, "プログラムを終了しますか？".
bool AsksToQuit(int helper) {
    for (const std::string& argument : testsupport::ArgumentsOf(helper))
        if (argument.find("\xE7\xB5\x82\xE4\xBA\x86") != std::string::npos)
            return true;
    return false;
}

// The quit question that Escape asks on the UI thread during a film: a click asks to stop the
// film (the film plays from then on), a click answers No, and Escape asks to quit. None when a
// step fails.
ShownBox AskToQuitDuringTheFilm(testsupport::XInput& x, testsupport::RunningProgram& program,
                                unsigned long game) {
    const ShownBox stop = NextBox(x, program, "Tessaloom", game, [&] {
        return x.Focus(game) && x.MoveTo(game, 400, 300) && x.Click(1);
    });
    const std::vector<std::pair<int, int>> buttons =
        x.WaitForBoxButtons(stop.window, 2, testsupport::AsLongAsItRuns);
    if (buttons.size() != 2 || !x.Focus(stop.window) ||
        !x.MoveTo(stop.window, buttons[1].first, buttons[1].second) || !x.Click(1))
        return {};
    if (!program.WaitUntil([&] { return testsupport::BoxHelpersOf(program.Pid()).empty(); }))
        return {};
    const ShownBox quit =
        NextBox(x, program, "Tessaloom", game, [&] { return x.Focus(game) && x.TapKey("Escape"); });
    return AsksToQuit(quit.helper) ? quit : ShownBox{};
}

struct EndCase {
    const char* name;
    bool askToQuit; // the quit question (UI thread), else the script's debugmessage
    int signal;
};

TEST(MessageBoxOfAProgram, EndsWhenTheProgramEndsByAnySignal) {
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    const EndCase cases[] = {
        {"ScriptBoxTerminated", false, SIGTERM}, {"ScriptBoxKilled", false, SIGKILL},
        {"ScriptBoxCrashed", false, SIGSEGV},    {"QuitQuestionTerminated", true, SIGTERM},
        {"QuitQuestionKilled", true, SIGKILL},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::GameFolder folder = testsupport::MakeGameFolder("box-end");
        testsupport::FilmPlan film;
        film.Frames = 1500; // 60 s: the film plays on until the program is ended
        film.Pixel = [](int, int, int) { return 0x204060u; };
        ASSERT_TRUE(testsupport::WriteFilm(folder.root + "/film.mkv", film));
        testsupport::WriteFile(folder.root + "/script/start.txt",
                               c.askToQuit ? "chapter main\r\n{\r\n"
                                             "\tMoviePlay(\"film.mkv\", TRUE);\r\n"
                                             "\tExit();\r\n}\r\n"
                                           : "chapter main\r\n{\r\n\tdebugmessage BOX;\r\n"
                                             "\tExit();\r\n}\r\n");
        testsupport::ProgramOptions options = testsupport::WindowedProgramOptions(folder, 120000);
        std::erase(options.environment, std::string("Q2_MESSAGE_BOXES=stderr"));
        testsupport::RunningProgram program(options);
        ASSERT_TRUE(program.Started());
        const char* caption = c.askToQuit ? "Tessaloom" : "Debug Information";
        const unsigned long game =
            x.WaitForProgramWindow(program, "Tessaloom", testsupport::AsLongAsItRuns);
        ASSERT_NE(game, 0u) << program.Report();
        const ShownBox box = c.askToQuit ? AskToQuitDuringTheFilm(x, program, game)
                                         : NextBox(x, program, caption, game, [] { return true; });
        ASSERT_NE(box.window, 0u) << "no box appeared: " << program.Report();

        ASSERT_EQ(kill(program.Pid(), c.signal), 0);
        const testsupport::ProgramResult result = program.Wait(testsupport::AsLongAsItRuns);
        EXPECT_FALSE(result.timedOut) << "the program did not end";
        // The X server takes the window down once it sees the helper's connection end. Waited for
        // while the helper runs: one that outlives the program meets the test's time limit.
        bool ended = HelperEnded(box.helper);
        bool shown = x.FindWindow(0, caption, 0) != 0;
        while (!ended || shown) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ended = HelperEnded(box.helper);
            shown = x.FindWindow(0, caption, 0) != 0;
        }
        EXPECT_TRUE(ended) << "the box outlived the program";
        EXPECT_FALSE(shown) << "the box is still on the screen";
        if (!ended)
            kill(box.helper, SIGKILL);
    }
}

// The program and its film for a test of the quit question, with its boxes shown for real.
struct FilmProgram {
    testsupport::GameFolder folder;
    std::unique_ptr<testsupport::RunningProgram> program;
};

FilmProgram StartFilmProgram(const char* tag) {
    FilmProgram p{testsupport::MakeGameFolder(tag), nullptr};
    testsupport::FilmPlan film;
    film.Frames = 3000; // 120 s: the film plays on until the test is done with it
    film.Pixel = [](int, int, int) { return 0x204060u; };
    if (!testsupport::WriteFilm(p.folder.root + "/film.mkv", film))
        return p;
    testsupport::WriteFile(p.folder.root + "/script/start.txt",
                           "chapter main\r\n{\r\n"
                           "\tMoviePlay(\"film.mkv\", TRUE);\r\n"
                           "\tExit();\r\n}\r\n");
    testsupport::ProgramOptions options = testsupport::WindowedProgramOptions(p.folder, 180000);
    std::erase(options.environment, std::string("Q2_MESSAGE_BOXES=stderr"));
    p.program = std::make_unique<testsupport::RunningProgram>(options);
    return p;
}

// The question shown again in place of the box whose helper was killed: a helper and a window of
// its own; none when the program shows none (it quit, say).
ShownBox ShownAgain(testsupport::XInput& x, testsupport::RunningProgram& program,
                    const ShownBox& killed) {
    int again = 0;
    program.WaitUntil([&] {
        for (int helper : testsupport::BoxHelpersOf(program.Pid()))
            if (helper != killed.helper && AsksToQuit(helper))
                again = helper;
        return again != 0;
    });
    if (again == 0)
        return {};
    return {again, x.FindWindow(again, "Tessaloom", testsupport::AsLongAsItRuns)};
}

// Clicks the button of the box (left to right) and waits until its helper has ended (as long as
// it runs: a box that does not take the click meets the test's time limit).
bool Answer(testsupport::XInput& x, const ShownBox& box, size_t button) {
    const std::vector<std::pair<int, int>> buttons =
        x.WaitForBoxButtons(box.window, button + 1, testsupport::AsLongAsItRuns);
    if (buttons.size() <= button || !x.Focus(box.window) ||
        !x.MoveTo(box.window, buttons[button].first, buttons[button].second) || !x.Click(1))
        return false;
    while (!HelperEnded(box.helper))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
}

// The helper of the quit question is killed while the question is up: the question comes up
// again and the player's answer there is the answer (No: the game goes on). When every showing
// is killed the question writes its line and answers No: the game goes on, and asks again when
// the player presses Escape again, where Yes quits it.
TEST(MessageBoxOfAProgram, AQuitQuestionWhoseBoxIsKilledIsAskedAgainAndNeverQuitsUnanswered) {
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    FilmProgram film = StartFilmProgram("box-killed");
    ASSERT_TRUE(film.program && film.program->Started());
    testsupport::RunningProgram& program = *film.program;
    const unsigned long game =
        x.FindWindow(program.Pid(), "Tessaloom", testsupport::AsLongAsItRuns);
    ASSERT_NE(game, 0u) << program.Report();
    const ShownBox first = AskToQuitDuringTheFilm(x, program, game);
    ASSERT_NE(first.window, 0u) << "no quit question appeared: " << program.Report();

    ASSERT_EQ(kill(first.helper, SIGKILL), 0);
    const ShownBox again = ShownAgain(x, program, first);
    ASSERT_NE(again.helper, 0) << (program.Alive() ? "the question was not asked again: "
                                                   : "the program quit: ")
                               << program.Report();
    ASSERT_NE(again.window, 0u) << "the question asked again has no window";
    ASSERT_TRUE(Answer(x, again, 1)) << "No could not be clicked";

    const std::string line = "Tessaloom: \xE3\x83\x97\xE3\x83\xAD\xE3\x82\xB0\xE3\x83\xA9"
                             "\xE3\x83\xA0\xE3\x82\x92\xE7\xB5\x82\xE4\xBA\x86\xE3\x81"
                             "\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x81\x8B\xEF\xBC\x9F\n";
    const auto pressEscape = [&] { return x.Focus(game) && x.TapKey("Escape"); };
    const ShownBox unanswered = NextBox(x, program, "Tessaloom", game, pressEscape);
    ASSERT_TRUE(AsksToQuit(unanswered.helper))
        << "Escape asked nothing after No: " << program.Report();
    EXPECT_TRUE(testsupport::KillBoxesUntil(
        program.Pid(), [&] { return program.WaitForErr(line, 20) || !program.Alive(); },
        testsupport::AsLongAsItRuns))
        << "the question was shown again for ever";
    ASSERT_TRUE(program.ErrSoFar().find(line) != std::string::npos)
        << (program.Alive() ? "" : "the program quit: ") << program.Report();

    const ShownBox last = NextBox(x, program, "Tessaloom", game, pressEscape);
    ASSERT_TRUE(AsksToQuit(last.helper))
        << (program.Alive() ? "Escape asked nothing: " : "the program quit unanswered: ")
        << program.Report();
    ASSERT_TRUE(Answer(x, last, 0)) << "Yes could not be clicked";
    const testsupport::ProgramResult result = program.Wait(testsupport::AsLongAsItRuns);
    EXPECT_FALSE(result.timedOut) << "Yes did not quit the game";
}

} // namespace
