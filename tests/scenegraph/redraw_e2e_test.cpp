// Changes made after a picture is on the screen reach the window of the real Tessaloom program:
// a start script shows nodes and lets frames draw them until the test has read the drawn
// picture back, then disables them or hides and shows the hideable ones through the text-erase
// variable and what else sets it; the game window is read back from an X server of the test's
// own and checked at chosen pixels, before the change and after it, and against its golden.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/game_folder.h"
#include "tests/support/golden.h"
#include "tests/support/program_runner.h"
#include "tests/support/x_readback.h"

namespace {

using testsupport::GameFolder;
using testsupport::Picture;
using testsupport::PixelProbe;
using testsupport::Rgb;

constexpr uint32_t kBlack = Rgb(0, 0, 0);
constexpr uint32_t kRed = Rgb(255, 0, 0);
constexpr uint32_t kGreen = Rgb(0, 255, 0);
constexpr uint32_t kBlue = Rgb(0, 0, 255);

// Where the text node stands.
constexpr int kTextX = 400, kTextY = 100, kTextW = 300, kTextH = 100;

// Pixels of the rectangle [x0, x1) x [y0, y1) that are not black.
int InkCount(const Picture& p, int x0, int y0, int x1, int y1) {
    int ink = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if ((p.At(x, y) & 0xFFFFFFu) > 0x101010u)
                ++ink;
    return ink;
}

// A test name from a case's words: letters and digits only.
std::string CaseName(const std::string& words) {
    std::string name;
    for (char c : words)
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
}

// What the script makes is drawn by the waits that follow the DRAWN marker, until the test has
// seen it on the screen and writes go.txt; then the change, the SHOWN marker, and frames until
// the test stops the program.
std::string Chapter(const std::string& before, const std::string& after) {
    return "chapter main\n{\n" + before +
           "\tdebugmessage DRAWN;\n\t$go = ReadFile(\"go.txt\");\n\twhile ($go == \"\") {\n"
           "\t\tWait(100);\n\t\t$go = ReadFile(\"go.txt\");\n\t}\n" +
           after + "\tdebugmessage SHOWN;\n\twhile (1) {\n\t\tWait(1000);\n\t}\n}\n";
}

// The first stage of a run of Chapter: the picture before the change must show, then the
// script goes on.
testsupport::SceneRunOptions DrawnFirst(const GameFolder& game, testsupport::PictureReady drawn) {
    testsupport::SceneRunOptions options;
    options.firstMarker = "DRAWN";
    options.firstReady = std::move(drawn);
    const std::string go = game.root + "/go.txt";
    options.goOn = [go] { testsupport::WriteFile(go, "go"); };
    return options;
}

const char kKept[] = "\tCreateColor(\"kept\", 10, 0, 0, 100, 100, \"#0000FF\");\n";

// A colour node and a text whose reveal has ended, both drawn, then disabled: the window shows
// neither, and the node beside them stays.
TEST(RedrawOnScreen, DisabledColourAndRevealedTextLeaveTheWindow) {
    GameFolder game = testsupport::MakeGameFolder("redraw-disable");
    testsupport::WriteStartScript(
        game, Chapter(std::string(kKept) +
                          "\tCreateColor(\"colour\", 10, 200, 100, 100, 100, \"#00FF00\");\n"
                          "\tSetFont(\"IPAGothic\", 32, #FFFFFF, #000000, NORMAL);\n"
                          "\tSetBaseTextInterval(10);\n"
                          "\tCreateText(\"text\", 10, " +
                          std::to_string(kTextX) + ", " + std::to_string(kTextY) + ", " +
                          std::to_string(kTextW) + ", " + std::to_string(kTextH) + ", \"WWWW\");\n",
                      "\tDisable(\"colour\");\n\tDisable(\"text\");\n"));
    const std::vector<PixelProbe> probes = {
        {200, 100, kBlack, "the disabled colour's first pixel"},
        {299, 199, kBlack, "its last pixel"},
        {0, 0, kBlue, "the node beside it"},
        {99, 99, kBlue, "its last pixel"},
    };
    const std::vector<PixelProbe> drawn = {
        {200, 100, kGreen, "the colour's first pixel before it is disabled"},
        {299, 199, kGreen, "its last pixel"},
        {0, 0, kBlue, "the node beside it"},
    };
    testsupport::SceneRunOptions options = DrawnFirst(game, [&drawn](const Picture& p) {
        return testsupport::AllProbesMatch(p, drawn) &&
               InkCount(p, kTextX, kTextY, kTextX + kTextW, kTextY + kTextH) > 0;
    });
    options.ready = [&probes](const Picture& p) {
        return testsupport::AllProbesMatch(p, probes) &&
               InkCount(p, kTextX, kTextY, kTextX + kTextW, kTextY + kTextH) == 0;
    };
    const testsupport::ShownScene shown = testsupport::ShowScene(game, options);
    ASSERT_TRUE(shown.firstReady) << "the colour and the text were never drawn: " << shown.failure
                                  << "\n"
                                  << shown.err;
    ASSERT_TRUE(shown.markerSeen) << shown.failure << "\n" << shown.err;
    ASSERT_TRUE(shown.pictureRead) << shown.failure;
    EXPECT_TRUE(testsupport::PixelsMatch(shown.picture, probes));
    EXPECT_EQ(InkCount(shown.picture, kTextX, kTextY, kTextX + kTextW, kTextY + kTextH), 0)
        << "the disabled text is still on the screen";
    EXPECT_TRUE(testsupport::MatchesGolden(shown.picture, "redraw-disabled"));
}

// A hideable node is red at (200, 100), 100 pixels square, beside a node that is not hideable.
const char kHideable[] = "\tCreateColor(\"hideable\", 10, 200, 100, 100, 100, \"#FF0000\");\n"
                         "\tRequest(\"hideable\", \"Hideable\");\n";

struct TextEraseCase {
    const char* what;
    const char* before; // before the nodes are made
    const char* after;  // once it is drawn
    bool shown;         // whether the hideable node shows at the end
};

void PrintTo(const TextEraseCase& c, std::ostream* out) {
    *out << c.what;
}

class TextEraseOnScreen : public ::testing::TestWithParam<TextEraseCase> {};

// The hideable node drawn, then hidden by the variable; or made while hidden, drawn as nothing,
// then shown by the variable, by either lock or by the end of a key wait. Before the change the
// window shows it the other way.
TEST_P(TextEraseOnScreen, HideableNodesFollowTheMessageWindow) {
    const TextEraseCase& c = GetParam();
    GameFolder game = testsupport::MakeGameFolder("redraw-text-erase");
    testsupport::WriteStartScript(game,
                                  Chapter(c.before + std::string(kKept) + kHideable, c.after));
    auto probes = [](uint32_t hideable) {
        return std::vector<PixelProbe>{{200, 100, hideable, "the hideable node's first pixel"},
                                       {299, 199, hideable, "its last pixel"},
                                       {0, 0, kBlue, "the node that is not hideable"},
                                       {99, 99, kBlue, "its last pixel"}};
    };
    const std::vector<PixelProbe> before = probes(c.shown ? kBlack : kRed);
    testsupport::ShowAndCheckScene(game, probes(c.shown ? kRed : kBlack),
                                   c.shown ? "redraw-text-erase-shown" : "redraw-text-erase-hidden",
                                   2, DrawnFirst(game, [before](const Picture& p) {
                                       return testsupport::AllProbesMatch(p, before);
                                   }));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TextEraseOnScreen,
    ::testing::Values(TextEraseCase{"hidden by the variable", "", "\t$SYSTEM_text_erase = 1;\n",
                                    false},
                      TextEraseCase{"shown by the variable", "\t$SYSTEM_text_erase = 1;\n",
                                    "\t$SYSTEM_text_erase = 0;\n", true},
                      TextEraseCase{"shown by the text-erase lock", "\t$SYSTEM_text_erase = 1;\n",
                                    "\t$SYSTEM_text_erase_lock = 1;\n", true},
                      TextEraseCase{"shown by the menu lock", "\t$SYSTEM_text_erase = 1;\n",
                                    "\t$SYSTEM_menu_lock = 1;\n", true},
                      TextEraseCase{"shown at the end of a key wait", "\t$SYSTEM_text_erase = 1;\n",
                                    "\tWaitKey(300);\n", true}),
    [](const ::testing::TestParamInfo<TextEraseCase>& info) { return CaseName(info.param.what); });

// --- Pictures that move or go while other nodes draw beside them -------------------------

constexpr uint32_t kGrey = Rgb(0x40, 0x40, 0x40);

// Pixels of the rectangle [x0, x1) x [y0, y1) other than the colour, leaving out the box
// [bx0, bx1) x [by0, by1).
int PixelsOtherThan(const Picture& p, uint32_t colour, int x0, int y0, int x1, int y1, int bx0 = 0,
                    int by0 = 0, int bx1 = 0, int by1 = 0) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (!(x >= bx0 && x < bx1 && y >= by0 && y < by1) &&
                (p.At(x, y) & 0xFFFFFFu) != (colour & 0xFFFFFFu))
                ++count;
    return count;
}

// A red picture of 200 x 200 at (300, 200) over a grey background, waving.
const char kWaving[] = "\tCreateColor(\"bg\", 0, 0, 0, 800, 600, \"#404040\");\n"
                       "\tCreateColor(\"p\", 10, 300, 200, 200, 200, \"#FF0000\");\n";

// Stale pixels of a wave or a shake: pixels beside the red picture that are not the background, or
// pixels of it that are not red. A picture's bottom edge fills the row below its last one.
int StalePixels(const Picture& p) {
    return PixelsOtherThan(p, kGrey, 0, 0, 800, 600, 300, 200, 500, 401) +
           PixelsOtherThan(p, kRed, 300, 200, 500, 401);
}

struct WaveCase {
    const char* wave;
    const char* ending; // the statements after the picture was seen waving
    const char* what;
};

void PrintTo(const WaveCase& c, std::ostream* out) {
    *out << c.wave << " " << c.what;
}

// The red picture is set moving by the statements given and drawn for a while; then the script
// goes on, so no frame is drawn (the picture holds still for the test to see it moved), until the
// test lets it run the ending. Then the window must show the picture whole at its own place and
// the background beside it, as a full redraw does.
void ExpectThePictureWholeAfter(const char* folder, const std::string& moving,
                                const std::string& ending, const char* left) {
    GameFolder game = testsupport::MakeGameFolder(folder);
    testsupport::WriteStartScript(
        game, "chapter main\n{\n" + std::string(kWaving) + moving +
                  "\tWait(300);\n\tdebugmessage DRAWN;\n"
                  "\t$go = ReadFile(\"go.txt\");\n\twhile ($go == \"\") {\n"
                  "\t\t$go = ReadFile(\"go.txt\");\n\t}\n" +
                  ending + "\tdebugmessage SHOWN;\n\twhile (1) {\n\t\tWait(1000);\n\t}\n}\n");
    testsupport::SceneRunOptions options =
        DrawnFirst(game, [](const Picture& p) { return StalePixels(p) > 1000; });
    options.ready = [](const Picture& p) { return StalePixels(p) == 0; };
    const testsupport::ShownScene shown = testsupport::ShowScene(game, options);
    ASSERT_TRUE(shown.firstReady) << "the picture was never seen moved: " << shown.failure << "\n"
                                  << shown.err;
    ASSERT_TRUE(shown.markerSeen) << shown.failure << "\n" << shown.err;
    ASSERT_TRUE(shown.pictureRead) << shown.failure;
    EXPECT_EQ(StalePixels(shown.picture), 0) << left;
    EXPECT_TRUE(testsupport::MatchesGolden(shown.picture, "redraw-wave-ended"));
}

class WaveOnScreen : public ::testing::TestWithParam<WaveCase> {};

// A wave is seen moving rows of the picture beside it; then it dies down to its end, or another
// effect takes its place: the window shows the background beside the picture and the picture
// whole, as a full redraw does. Before, stripes of the last rows moved stayed on both sides.
TEST_P(WaveOnScreen, AWaveLeavesNothingBesideItsPictureWhenItEnds) {
    const WaveCase& c = GetParam();
    ExpectThePictureWholeAfter("redraw-wave",
                               "\tDrawEffect(\"p\", 500, \"" + std::string(c.wave) +
                                   "\", 1000, 1000, NULL);\n",
                               c.ending, "stripes left by the wave");
}

const char kDiesDown[] = "\tDrawEffect(\"p\", 400, \"";
std::string DyingDown(const char* wave) {
    return std::string(kDiesDown) + wave + "\", 1000, 0, NULL);\n\tWaitAction(\"p\");\n";
}
const std::string kLowDown = DyingDown("LowWave"), kMiddleDown = DyingDown("MiddleWave"),
                  kHighDown = DyingDown("HighWave"), kSuperDown = DyingDown("SuperWave");
const char kMosaicInstead[] =
    "\tDrawEffect(\"p\", 300, \"Mosaic\", 0, 0, NULL);\n\tWaitAction(\"p\");\n";

INSTANTIATE_TEST_SUITE_P(
    Waves, WaveOnScreen,
    ::testing::Values(WaveCase{"LowWave", kLowDown.c_str(), "dying down"},
                      WaveCase{"MiddleWave", kMiddleDown.c_str(), "dying down"},
                      WaveCase{"HighWave", kHighDown.c_str(), "dying down"},
                      WaveCase{"SuperWave", kSuperDown.c_str(), "dying down"},
                      WaveCase{"LowWave", kMosaicInstead, "replaced by a mosaic"},
                      WaveCase{"SuperWave", kMosaicInstead, "replaced by a mosaic"}),
    [](const ::testing::TestParamInfo<WaveCase>& info) {
        return CaseName(std::string(info.param.wave) + info.param.what);
    });

struct ShakeCase {
    const char* ending; // the statements after the picture was seen shaken
    const char* what;
};

void PrintTo(const ShakeCase& c, std::ostream* out) {
    *out << c.what;
}

class ShakeOnScreen : public ::testing::TestWithParam<ShakeCase> {};

// The red picture is seen shaken 20 pixels from its place; then that shake runs to its end, or
// another takes its place and ends: the window shows the picture at its own place and the
// background beside it, as a full redraw does. Before, a strip as wide as the last shake stayed
// where the picture had been.
TEST_P(ShakeOnScreen, AShakeLeavesNothingBesideItsPictureWhenItEnds) {
    ExpectThePictureWholeAfter("redraw-shake",
                               "\tShake(\"p\", 1500, 20, 20, 20, 20, 0, NULL, FALSE);\n",
                               GetParam().ending, "a strip left by the shake");
}

INSTANTIATE_TEST_SUITE_P(
    Shakes, ShakeOnScreen,
    ::testing::Values(ShakeCase{"\tWaitShake(\"p\");\n", "to its end"},
                      ShakeCase{"\tShake(\"p\", 300, 20, 20, 0, 0, 100, NULL, TRUE);\n",
                                "replaced by one dying down"},
                      ShakeCase{"\tShake(\"p\", 500, 10, 10, 10, 10, 0, NULL, TRUE);\n",
                                "replaced by a constant one"},
                      ShakeCase{"\tShake(\"p\", 0, 0, 0, 0, 0, 0, NULL, FALSE);\n\tWait(100);\n",
                                "replaced by one of no duration"}),
    [](const ::testing::TestParamInfo<ShakeCase>& info) { return CaseName(info.param.what); });

// A mask made from the white picture of a node at (450, 100), 100 x 100, and its red child of
// 300 x 200 at (400, 50), which shows only through the mask.
const char kMasked[] = "\tCreateColor(\"bg\", 0, 0, 0, 800, 600, \"#404040\");\n"
                       "\tCreateColor(\"p\", 5, 0, 0, 100, 100, \"#FFFFFF\");\n"
                       "\tCreateColor(\"q\", 5, 700, 500, 50, 50, \"#0000FF\");\n"
                       "\tCreateMask(\"mk\", 12, 450, 100, \"p\", FALSE);\n"
                       "\tCreateColor(\"mk/c\", 13, 400, 50, 300, 200, \"#FF0000\");\n";

struct MaskSourceCase {
    const char* what;
    const char* change;
    const char* golden;
};

void PrintTo(const MaskSourceCase& c, std::ostream* out) {
    *out << c.what;
}

class MaskSourceOnScreen : public ::testing::TestWithParam<MaskSourceCase> {};

// The picture a mask was made from goes (its node deleted, or given another picture): the mask
// goes with it and its child draws whole, as a full redraw shows it, not only inside the area
// the mask covered.
TEST_P(MaskSourceOnScreen, AMaskWhosePictureGoesLeavesItsChildWhole) {
    const MaskSourceCase& c = GetParam();
    GameFolder game = testsupport::MakeGameFolder("redraw-mask");
    testsupport::WriteStartScript(game, Chapter(kMasked, c.change));
    const std::vector<PixelProbe> masked = {
        {500, 150, kRed, "the child inside the mask"},
        {420, 60, kGrey, "the child outside the mask, hidden"},
        {690, 240, kGrey, "its last pixel, hidden"},
    };
    const std::vector<PixelProbe> whole = {
        {500, 150, kRed, "the child inside the mask's old area"},
        {420, 60, kRed, "the child outside it"},
        {690, 240, kRed, "its last pixel"},
        {399, 150, kGrey, "beside the child"},
        {725, 525, kBlue, "the node whose picture was taken"},
    };
    const testsupport::ShownScene shown = testsupport::ShowAndCheckScene(
        game, whole, c.golden, 2, DrawnFirst(game, [masked](const Picture& p) {
            return testsupport::AllProbesMatch(p, masked);
        }));
    EXPECT_EQ(PixelsOtherThan(shown.picture, kRed, 400, 50, 700, 250), 0)
        << "the child is not drawn whole";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, MaskSourceOnScreen,
    ::testing::Values(MaskSourceCase{"deleted", "\tDelete(\"p\");\n", "redraw-mask-source-deleted"},
                      MaskSourceCase{"given another picture", "\tSetImage(\"p\", \"q\");\n",
                                     "redraw-mask-source-replaced"}),
    [](const ::testing::TestParamInfo<MaskSourceCase>& info) { return CaseName(info.param.what); });

class DistortionOnScreen : public ::testing::TestWithParam<const char*> {};

// A texture made from a picture while a mosaic, a ripple or a spiral runs on it shows what the
// effect draws; when the effect ends, it shows the picture itself again, as after a wave, and does
// not vanish.
TEST_P(DistortionOnScreen, ATextureMadeDuringADistortionShowsThePictureAfterIt) {
    GameFolder game = testsupport::MakeGameFolder("redraw-distortion");
    testsupport::WritePng(game.root + "/image/quadrants.png", testsupport::QuadrantsPicture(200));
    const std::string effect = GetParam();
    testsupport::WriteStartScript(
        game, "chapter main\n{\n\tCreateColor(\"bg\", 0, 0, 0, 800, 600, \"#404040\");\n"
              "\tCreateTexture(\"p\", 10, 50, 50, \"image/quadrants.png\");\n"
              "\tDrawEffect(\"p\", 600, \"" +
                  effect +
                  "\", 1000, 0, NULL);\n"
                  "\tCreateTexture(\"t\", 10, 450, 300, \"p\");\n\tWaitAction(\"p\");\n"
                  "\tdebugmessage SHOWN;\n\twhile (1) {\n\t\tWait(1000);\n\t}\n}\n");
    const uint32_t kWhite = Rgb(255, 255, 255);
    const std::vector<PixelProbe> probes = {
        {60, 60, kRed, "the picture's red quadrant"},
        {240, 240, kWhite, "its white one"},
        {460, 310, kRed, "the texture's red quadrant"},
        {640, 310, kGreen, "its green one"},
        {460, 490, kBlue, "its blue one"},
        {640, 490, kWhite, "its white one"},
        {449, 300, kGrey, "beside the texture"},
    };
    testsupport::ShowAndCheckScene(game, probes, "redraw-texture-after-distortion");
}

INSTANTIATE_TEST_SUITE_P(Effects, DistortionOnScreen,
                         ::testing::Values("Mosaic", "Ripple", "Spiral"));

} // namespace
