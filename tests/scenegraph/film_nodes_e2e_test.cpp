// When a film ends in the real Tessaloom program, seen in its window: a second film beside it is
// the clock. That one is black for 4.5 s and then white; once the first film has ended, the start
// script pauses it and the window shows which of the two it stopped on.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/film_encoder.h"
#include "tests/support/game_folder.h"
#include "tests/support/golden.h"
#include "tests/support/x_readback.h"

namespace {

using testsupport::GameFolder;
using testsupport::PixelProbe;
using testsupport::Rgb;

constexpr uint32_t kRed = Rgb(255, 0, 0);
constexpr uint32_t kBlack = Rgb(0, 0, 0);
constexpr uint32_t kWhite = Rgb(255, 255, 255);
constexpr uint32_t kGrey = Rgb(0x40, 0x40, 0x40);

// One second of red pictures beside eight seconds of tone.
testsupport::FilmPlan ShortPicturesLongSound() {
    testsupport::FilmPlan plan;
    plan.Width = 64;
    plan.Height = 48;
    plan.Frames = 25;
    plan.Pixel = [](int, int, int) { return 0xFF0000u; };
    plan.ToneHz = 440;
    plan.ToneMs = 8000;
    return plan;
}

// Black for 4.5 s, then white for a second; no sound.
testsupport::FilmPlan BlackThenWhite() {
    testsupport::FilmPlan plan;
    plan.Width = 64;
    plan.Height = 48;
    plan.FrameMs = {4500, 1000};
    plan.Pixel = [](int i, int, int) { return i == 0 ? 0x000000u : 0xFFFFFFu; };
    return plan;
}

struct FilmEndCase {
    const char* what;
    const char* plays; // the statements that play the short film and return at its end
    uint32_t clock;    // what the clock film shows then
    uint32_t left;     // what the window shows where the short film's node stands, if any
    const char* golden;
    const char* said = nullptr; // a debugmessage line the statements print, if any
};

void PrintTo(const FilmEndCase& c, std::ostream* out) {
    *out << c.what;
}

class FilmEndOnScreen : public ::testing::TestWithParam<FilmEndCase> {};

// A film in a node plays no sound: WaitPlay on it ends when its second of pictures has lasted,
// long before the clock film turns white, its last picture stays on the node, and it has no time
// left, however long the sound beside its pictures would have lasted. MoviePlay plays
// the film's sound in the game window and ends with it, after the clock film turned white.
TEST_P(FilmEndOnScreen, AFilmEndsWithWhatItPlays) {
    const FilmEndCase& c = GetParam();
    GameFolder game = testsupport::MakeGameFolder("film-end");
    ASSERT_TRUE(testsupport::WriteFilm(game.root + "/short.mkv", ShortPicturesLongSound()));
    ASSERT_TRUE(testsupport::WriteFilm(game.root + "/clock.mkv", BlackThenWhite()));
    testsupport::WriteStartScript(
        game, std::string("chapter main\n{\n"
                          "\tCreateColor(\"bg\", 0, 0, 0, 800, 600, \"#404040\");\n"
                          "\tCreateMovie(\"clock\", 10, 300, 0, FALSE, FALSE, \"clock.mkv\");\n") +
                  c.plays +
                  "\tRequest(\"clock\", Pause);\n\tdebugmessage SHOWN;\n"
                  "\twhile (1) {\n\t\tWait(1000);\n\t}\n}\n");
    const std::vector<PixelProbe> probes = {
        {330, 20, c.clock, "the clock film"},
        {299, 20, kGrey, "beside it"},
        {20, 20, c.left, "the short film's node"},
    };
    const testsupport::ShownScene shown = testsupport::ShowAndCheckScene(game, probes, c.golden);
    if (c.said) {
        EXPECT_NE(shown.err.find(std::string("Debug Information: ") + c.said), std::string::npos)
            << shown.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Players, FilmEndOnScreen,
    ::testing::Values(
        FilmEndCase{"a film node",
                    "\tCreateMovie(\"short\", 10, 0, 0, FALSE, FALSE, \"short.mkv\");\n"
                    "\tWaitPlay(\"short\", 20000);\n"
                    "\t$left = RemainTime(\"short\");\n"
                    "\tif ($left == 0) {\n\t\tdebugmessage NOTHING_LEFT;\n\t}\n",
                    kBlack, kRed, "film-end-node", "NOTHING_LEFT"},
        FilmEndCase{"the window film", "\tMoviePlay(\"short.mkv\", FALSE);\n", kWhite, kGrey,
                    "film-end-window"}),
    [](const ::testing::TestParamInfo<FilmEndCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            if (*p != ' ')
                name += *p;
        return name;
    });

} // namespace
