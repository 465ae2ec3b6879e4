// Rule transitions in the real Tessaloom program: a start script wipes one picture into another
// through a rule image, and the game window read back from an X server of the test's own shows
// which parts each picture covers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/scenegraph/rule_images.h"
#include "tests/support/golden.h"
#include "tests/support/program_runner.h"
#include "tests/support/x_readback.h"

namespace {

using testsupport::PixelProbe;
using testsupport::Rgb;

uint8_t Red(uint32_t p) { return static_cast<uint8_t>(p >> 16); }
uint8_t Green(uint32_t p) { return static_cast<uint8_t>(p >> 8); }
uint8_t Blue(uint32_t p) { return static_cast<uint8_t>(p); }

// A crossfade of red into blue shows at every pixel the old red, the new blue or a blend of the
// two: no green, and red and blue sharing the full byte (the new picture's bytes round down by
// up to 3 through the rule, each blend by one more).
bool RedBlueBlend(uint32_t p) {
    const int sum = Red(p) + Blue(p);
    return Green(p) <= 2 && sum >= 248 && sum <= 256;
}

// Whether the picture caught the wipe midway: some pixels still wholly old, some wholly new.
bool ShowsBothPictures(const testsupport::Picture& picture) {
    const auto has = [&picture](auto test) {
        return std::any_of(picture.pixels.begin(), picture.pixels.end(), test);
    };
    return has([](uint32_t p) { return Red(p) >= 250 && Blue(p) <= 2; }) &&
           has([](uint32_t p) { return Blue(p) >= 248 && Red(p) <= 4; });
}

// Every pixel a red-blue blend, and along each row (the rule darkens to the left) the new
// picture never shows more in a column than in any column left of it, up to rounding.
::testing::AssertionResult BlendsInRuleOrder(const testsupport::Picture& picture) {
    for (int y = 0; y < picture.height; ++y) {
        int leastNewSoFar = 255;
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t p = picture.At(x, y);
            if (!RedBlueBlend(p))
                return ::testing::AssertionFailure()
                       << "(" << x << ", " << y << ") is neither picture nor a blend: R "
                       << int(Red(p)) << " G " << int(Green(p)) << " B " << int(Blue(p));
            if (Blue(p) > leastNewSoFar + 3)
                return ::testing::AssertionFailure()
                       << "(" << x << ", " << y << ") shows new " << int(Blue(p))
                       << " right of a darker column showing only " << leastNewSoFar;
            leastNewSoFar = std::min<int>(leastNewSoFar, Blue(p));
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(TransitionsOnScreen, ARuleWipeEndsWholeAndAHeldHalfWipeShowsTheDarkPartOfTheRule) {
    testsupport::GameFolder game = testsupport::MakeGameFolder("rule-e2e");
    // Dark on the left half of the screen, light on the right (the corner columns sit on the
    // clip's edges).
    testsupport::WriteFile(game.root + "/rule.bmp", q2::test::GreyColumnsBmp({40, 220, 220}, 4));
    testsupport::WriteStartScript(
        game, "chapter main\n{\n"
              "\tCreateColor(\"old\", 0, 0, 0, 800, 600, \"#FF0000\");\n"
              "\tCreateColor(\"top\", 5, 0, 0, 800, 300, \"#00FF00\");\n"
              "\tCreateColor(\"low\", 5, 0, 300, 800, 300, \"#00FF00\");\n"
              "\tDrawTransition(\"top\", 300, 0, 1000, 200, NULL, \"rule.bmp\", TRUE);\n"
              "\tDrawTransition(\"low\", 300, 0, 500, 0, NULL, \"rule.bmp\", TRUE);\n"
              "\tdebugmessage SHOWN;\n\twhile (1) {\n\t\twait 1000;\n\t}\n}\n");
    const uint32_t red = Rgb(255, 0, 0), green = Rgb(0, 255, 0);
    // Through the rule at full weight the new picture's bytes round down by up to 3.
    const uint32_t ruleGreen = Rgb(0, 252, 0);
    const std::vector<PixelProbe> probes = {
        {10, 10, green, "the finished wipe: all new, left"},
        {790, 290, green, "the finished wipe: all new, right"},
        {10, 310, ruleGreen, "the held wipe: the dark half shows the new picture"},
        {390, 590, ruleGreen, "up to the middle"},
        {410, 310, red, "the light half still shows the old"},
        {790, 590, red, "to the right edge"},
    };
    testsupport::SceneRunOptions options;
    options.ready = [&probes](const testsupport::Picture& p) {
        return testsupport::AllProbesMatch(p, probes, 4);
    };
    const testsupport::ShownScene shown = testsupport::ShowScene(game, options);
    ASSERT_TRUE(shown.markerSeen) << shown.failure << "\n" << shown.err;
    ASSERT_TRUE(shown.pictureRead) << shown.failure;
    EXPECT_TRUE(testsupport::PixelsMatch(shown.picture, probes, 4));
}

TEST(TransitionsOnScreen, AGradientCrossfadeShowsBothPicturesInRuleOrderAndEndsAsTheGolden) {
    testsupport::GameFolder game = testsupport::MakeGameFolder("rule-fade-e2e");
    std::vector<uint8_t> ramp(256);
    for (int i = 0; i < 256; ++i)
        ramp[i] = static_cast<uint8_t>(i);
    // Black at the left edge to white at the right: the new picture comes in from the left.
    testsupport::WriteFile(game.root + "/rule.bmp", q2::test::GreyColumnsBmp(ramp, 4));
    // The top half fades in whole, the bottom half stops half way with its soft edge held.
    testsupport::WriteStartScript(
        game, "chapter main\n{\n"
              "\tCreateColor(\"old\", 0, 0, 0, 800, 600, \"#FF0000\");\n"
              "\tCreateColor(\"top\", 5, 0, 0, 800, 300, \"#0000FF\");\n"
              "\tCreateColor(\"low\", 5, 0, 300, 800, 300, \"#0000FF\");\n"
              "\tDrawTransition(\"top\", 5000, 0, 1000, 200, NULL, \"rule.bmp\", FALSE);\n"
              "\tdebugmessage STARTED;\n"
              "\tDrawTransition(\"low\", 5000, 0, 500, 200, NULL, \"rule.bmp\", TRUE);\n"
              "\tdebugmessage SHOWN;\n\twhile (1) {\n\t\twait 1000;\n\t}\n}\n");
    const std::vector<PixelProbe> endProbes = {
        {10, 10, Rgb(0, 0, 255), "the finished fade: all new, left"},
        {790, 290, Rgb(0, 0, 255), "the finished fade: all new, right"},
        {10, 590, Rgb(0, 0, 252), "the held fade: the dark end shows the new picture"},
        {790, 310, Rgb(255, 0, 0), "the light end still shows the old"},
    };

    testsupport::PrivateXServer server;
    ASSERT_TRUE(server.Started());
    testsupport::ProgramOptions program = testsupport::GameProgramOptions(game, 60000);
    program.environment.push_back("SDL_VIDEODRIVER=x11");
    program.environment.push_back("DISPLAY=" + server.Display());
    testsupport::RunningProgram running(program);
    ASSERT_TRUE(running.Started());
    ASSERT_TRUE(running.WaitForErr("Debug Information: STARTED", testsupport::AsLongAsItRuns))
        << running.Report();

    // While the fade runs, every read-back that shows both pictures must show them in the
    // rule's order; at least one read must catch it so.
    const std::string shownLine = "Debug Information: SHOWN";
    int midwayReads = 0;
    std::string error;
    while (!running.WaitForErr(shownLine, 1) && running.Alive()) {
        testsupport::Picture picture;
        if (testsupport::ReadWindowPicture(server.Display(), 800, 600, picture, error) &&
            ShowsBothPictures(picture)) {
            ++midwayReads;
            const ::testing::AssertionResult ordered = BlendsInRuleOrder(picture);
            if (!ordered) {
                ADD_FAILURE() << "midway read " << midwayReads << ": " << ordered.message();
                break;
            }
        }
    }
    EXPECT_GE(midwayReads, 1) << "no read-back caught the fade midway: " << error;
    ASSERT_TRUE(running.WaitForErr(shownLine, 1)) << running.Report();

    // The end: read until the probes show and two reads agree (while the program runs), then
    // against the golden.
    testsupport::Picture previous, last;
    const bool steady = running.WaitUntil(
        [&] {
            last = {};
            if (!testsupport::ReadWindowPicture(server.Display(), 800, 600, last, error))
                return false;
            const bool same =
                testsupport::AllProbesMatch(last, endProbes, 4) && previous.pixels == last.pixels;
            previous = last;
            return same;
        },
        testsupport::AsLongAsItRuns, 50);
    running.Kill();
    running.Wait(5000);
    ASSERT_FALSE(last.Empty()) << error;
    EXPECT_TRUE(testsupport::PixelsMatch(last, endProbes, 4));
    EXPECT_TRUE(BlendsInRuleOrder(last));
    // A golden is written only from an end picture that showed the probes.
    if (steady || !testsupport::WritingGoldens()) {
        EXPECT_TRUE(testsupport::MatchesGolden(last, "rule-crossfade"));
    }
}

} // namespace
