// Timed actions in the real Tessaloom program: a start script moves, fades and rotates colour
// nodes with waits, and the game window read back from an X server of the test's own shows
// where they ended.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/golden.h"
#include "tests/support/x_readback.h"

namespace {

using testsupport::GameFolder;
using testsupport::PixelProbe;
using testsupport::Rgb;

TEST(ActionsOnScreen, AMoveAFadeAndAQuarterTurnEndWhereTheirTargetsAre) {
    GameFolder game = testsupport::MakeGameFolder("act-e2e");
    testsupport::WriteStartScript(
        game, "chapter main\n{\n"
              "\tCreateColor(\"bg\", 0, 0, 0, 800, 600, \"#0000FF\");\n"
              "\tCreateColor(\"mover\", 5, 0, 0, 40, 40, \"#FF0000\");\n"
              "\tCreateColor(\"fader\", 5, 100, 300, 40, 40, \"#FFFFFF\");\n"
              "\tCreateColor(\"half\", 5, 200, 300, 40, 40, \"#FF0000\");\n"
              "\tCreateColor(\"bar\", 5, 400, 100, 100, 20, \"#00FF00\");\n"
              "\tMove(\"mover\", 300, 600, 500, NULL, TRUE);\n"
              "\tFade(\"fader\", 300, 0, NULL, TRUE);\n"
              "\tFade(\"half\", 300, 500, NULL, TRUE);\n"
              "\tRotate(\"bar\", 300, 0, 0, 90, NULL, TRUE);\n"
              "\tdebugmessage SHOWN;\n\twhile (1) {\n\t\twait 1000;\n\t}\n}\n");
    const uint32_t red = Rgb(255, 0, 0), blue = Rgb(0, 0, 255), green = Rgb(0, 255, 0);
    // Opacity 500 per mille is 127 of 255: red over blue at that weight.
    const uint32_t halfRed = Rgb(127, 0, 128);
    const std::vector<PixelProbe> probes = {
        {600, 500, red, "the move's target corner"},
        {639, 539, red, "its far corner"},
        {20, 20, blue, "the move's start, drawn again"},
        {599, 500, blue, "left of the target"},
        {120, 320, blue, "faded out: the background shows"},
        {220, 320, halfRed, "half faded"},
        // The 100x20 bar turns about its centre (450, 110): it now spans 440..459, 60..159.
        {450, 65, green, "the turned bar's top"},
        {450, 155, green, "its bottom"},
        {405, 110, blue, "where its left end was"},
        {495, 110, blue, "where its right end was"},
    };
    testsupport::ShowAndCheckScene(game, probes, "actions-ends", 3);
}

// A move started without its own wait is waited for by WaitMove: right after the wait nothing of
// the move is left, and the node stands on its target. Otherwise the program ends, which ends the
// wait for its marker.
TEST(ActionsOnScreen, WaitMoveHoldsTheScriptUntilTheMoveEnds) {
    GameFolder game = testsupport::MakeGameFolder("act-e2e-waitmove");
    testsupport::WriteStartScript(
        game, "chapter main\n{\n"
              "\tCreateColor(\"bg\", 0, 0, 0, 800, 600, \"#0000FF\");\n"
              "\tCreateColor(\"mover\", 5, 0, 0, 40, 40, \"#FF0000\");\n"
              "\tMove(\"mover\", 1500, 600, 500, NULL, NULL);\n"
              "\t$before = RemainTime(\"mover\");\n"
              "\tWaitMove(\"mover\");\n"
              "\t$after = RemainTime(\"mover\");\n"
              "\tif ($before > 0) {\n\t\tif ($after == 0) {\n\t\t\tdebugmessage SHOWN;\n"
              "\t\t\twhile (1) {\n\t\t\t\twait 1000;\n\t\t\t}\n\t\t}\n\t}\n"
              "\tdebugmessage WAITED;\n"
              "\tExit();\n}\n");
    const uint32_t red = testsupport::Rgb(255, 0, 0), blue = testsupport::Rgb(0, 0, 255);
    const std::vector<PixelProbe> probes = {
        {600, 500, red, "the move's target corner"},
        {20, 20, blue, "the move's start, drawn again"},
    };
    testsupport::SceneRunOptions options;
    options.ready = [&probes](const testsupport::Picture& p) {
        return testsupport::AllProbesMatch(p, probes, 3);
    };
    const testsupport::ShownScene shown = testsupport::ShowScene(game, options);
    ASSERT_TRUE(shown.markerSeen) << "the move was not over after WaitMove\n"
                                  << shown.failure << "\n" << shown.err;
    ASSERT_TRUE(shown.pictureRead) << shown.failure;
    EXPECT_TRUE(testsupport::PixelsMatch(shown.picture, probes, 3));
}

} // namespace
