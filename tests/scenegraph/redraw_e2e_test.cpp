// Changes made after a picture is on the screen reach the window of the real Tessaloom program:
// a start script shows nodes and lets frames draw them until the test has read the drawn
// picture back, then disables them or hides and shows the hideable ones through the text-erase
// variable and what else sets it; the game window is read back from an X server of the test's
// own and checked at chosen pixels, before the change and after it, and against its golden.
#include <gtest/gtest.h>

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
    [](const ::testing::TestParamInfo<TextEraseCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            if (*p != ' ' && *p != '-')
                name += *p;
        return name;
    });

} // namespace
