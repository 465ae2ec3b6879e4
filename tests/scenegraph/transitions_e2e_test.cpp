// Rule transitions in the real Tessaloom program: a start script wipes one picture into another
// through a rule image, and the game window read back from an X server of the test's own shows
// which parts each picture covers.
#include <gtest/gtest.h>

#include <string>

#include "tests/scenegraph/rule_images.h"
#include "tests/support/golden.h"
#include "tests/support/program_runner.h"
#include "tests/support/x_readback.h"

namespace {

using testsupport::PixelProbe;
using testsupport::Rgb;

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

} // namespace
