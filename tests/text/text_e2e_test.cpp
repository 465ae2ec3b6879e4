// Message text on the real Tessaloom program. A text with ruby in the IPA Gothic face (the face
// that "ＭＳ ゴシック" names) is revealed, read back from the game window and compared with its
// golden; WaitText holds a script until a reveal ends, or until its limit; a text with a click
// wait holds its reveal until a click sent through the X server, and then goes on with the
// glyphs after the wait; the down-arrow key ends a click wait however briefly it is held.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/sjis.h"
#include "tests/support/game_folder.h"
#include "tests/support/golden.h"
#include "tests/support/x_input.h"
#include "tests/support/x_readback.h"

namespace {

using testsupport::Picture;
using testsupport::Rgb;

constexpr uint32_t kBlack = Rgb(0, 0, 0);
// The message box the texts stand in: a dark blue colour node.
constexpr uint32_t kBox = Rgb(0x20, 0x20, 0x60);
constexpr int kBoxX = 40, kBoxY = 380, kBoxW = 720, kBoxH = 180;
// Where the text node's surface stands, inside the box.
constexpr int kTextX = 80, kTextY = 420, kTextW = 640, kTextH = 120;
constexpr int kFontSize = 32;

// Pixels in the rectangle [x0, x1) x [y0, y1) that differ from the background colour by more
// than a little in any of R, G and B: the ink of glyphs drawn there.
int InkCount(const Picture& p, int x0, int y0, int x1, int y1, uint32_t background) {
    int ink = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint32_t c = p.At(x, y);
            for (int shift = 0; shift <= 16; shift += 8) {
                const int d = static_cast<int>((c >> shift) & 0xFF) -
                              static_cast<int>((background >> shift) & 0xFF);
                if (d > 24 || d < -24) {
                    ++ink;
                    break;
                }
            }
        }
    return ink;
}

// The start script in Shift-JIS: the box, the font, the text, then the marker once the reveal
// has had ample time (or after the given wait); the chapter then waits until the test stops the
// program (with `after` in between).
std::string MessageScript(const std::string& markupUtf8, const std::string& after = "",
                          const std::string& wait = "\tWait(1500);\n") {
    const std::string utf8 = "chapter main\n{\n"
                             "\tCreateColor(\"box\", 1, " +
                             std::to_string(kBoxX) + ", " + std::to_string(kBoxY) + ", " +
                             std::to_string(kBoxW) + ", " + std::to_string(kBoxH) +
                             ", \"#202060\");\n"
                             "\tSetFont(\"ＭＳ ゴシック\", " +
                             std::to_string(kFontSize) +
                             ", #FFFFFF, #000000, NORMAL);\n"
                             "\tSetBaseTextInterval(10);\n"
                             "\tCreateText(\"msg\", 5, " +
                             std::to_string(kTextX) + ", " + std::to_string(kTextY) + ", " +
                             std::to_string(kTextW) + ", " + std::to_string(kTextH) + ", \"" +
                             markupUtf8 + "\");\n" + wait + "\tdebugmessage SHOWN;\n" + after +
                             "\twhile (1) {\n\t\tWait(100);\n\t}\n}\n";
    int complete = 0;
    std::string sjis = plat::Utf8ToSjis(utf8, &complete);
    EXPECT_TRUE(complete) << "the script's text has a character Shift-JIS cannot hold";
    return sjis;
}

// 漢字 with its reading かんじ above it, then plain glyphs on the same line.
TEST(MessageTextOnScreen, RubyAboveItsBaseInIpaGothicMatchesTheGolden) {
    testsupport::GameFolder game = testsupport::MakeGameFolder("text-e2e-ruby");
    testsupport::WriteStartScript(game, MessageScript("<RUBY='かんじ'>漢字</RUBY>を読む。"));
    const testsupport::ShownScene shown = testsupport::ShowAndCheckScene(
        game,
        {{10, 10, kBlack, "outside the box, top left"},
         {790, 590, kBlack, "outside the box, bottom right"},
         {kBoxX - 1, kBoxY + 20, kBlack, "left of the box"},
         {kBoxX + 2, kBoxY + 2, kBox, "the box's corner, no text there"},
         {kBoxX + kBoxW - 3, kBoxY + kBoxH - 3, kBox, "the box's far corner"},
         {kTextX + kTextW - 5, kTextY + kTextH - 5, kBox, "the text surface past the text"}},
        "text-ruby-ipagothic");
    if (shown.picture.Empty())
        return;
    const Picture& p = shown.picture;
    // The base line: its five glyphs are about one font size wide each. The ruby stands in the
    // rows above the base glyphs and only over 漢字 (two base glyphs wide).
    int baseTop = -1;
    for (int y = kTextY; y < kTextY + kTextH && baseTop < 0; ++y)
        if (InkCount(p, kTextX + 2 * kFontSize + 2, y, kTextX + 5 * kFontSize, y + 1, kBox) > 0)
            baseTop = y;
    ASSERT_GT(baseTop, kTextY) << "no ink of を読む。 in the text surface";
    EXPECT_GT(InkCount(p, kTextX, baseTop, kTextX + 2 * kFontSize, baseTop + kFontSize, kBox),
              4 * kFontSize)
        << "漢字 has little ink";
    EXPECT_GT(InkCount(p, kTextX, kTextY, kTextX + 2 * kFontSize, baseTop, kBox), kFontSize)
        << "no ruby above 漢字";
    EXPECT_EQ(InkCount(p, kTextX + 2 * kFontSize + 4, kTextY, kTextX + kTextW, baseTop - 1, kBox),
              0)
        << "ink above the glyphs that have no ruby";
    // Nothing outside the text surface but the box and the black screen.
    EXPECT_EQ(InkCount(p, 0, 0, 800, kBoxY, kBlack), 0);
    EXPECT_EQ(InkCount(p, kBoxX, kTextY + kTextH, kBoxX + kBoxW, kBoxY + kBoxH, kBox), 0);
}

// The window of the running program read back from the test command's X server.
bool ReadGameWindow(Picture& picture) {
    const char* display = std::getenv("DISPLAY");
    std::string error;
    return display && testsupport::ReadWindowPicture(display, 800, 600, picture, error);
}

// Ink in the columns of glyphs [first, last) of the text's line (each glyph about one font size
// wide), a few pixels in from each side.
int InkOfGlyphs(const Picture& p, int first, int last) {
    return InkCount(p, kTextX + first * kFontSize + 2, kTextY, kTextX + last * kFontSize - 2,
                    kTextY + 2 * kFontSize, kBox);
}
// Three glyphs show plenty of ink; none show none.
constexpr int kThreeGlyphsInk = 4 * kFontSize;

// Whether glyphs [0, shown) show, three at a time.
bool GlyphsShown(const Picture& p, int shown) {
    for (int first = 0; first < shown; first += 3)
        if (InkOfGlyphs(p, first, first + 3) <= kThreeGlyphsInk)
            return false;
    return true;
}

// Once the window shows glyphs [0, shown) (a frame after the script's marker; waited for while
// the program runs), reads it for the time given and expects them on every read and no ink of
// glyphs [shown, 9).
void ExpectHeldAt(testsupport::RunningProgram& program, int shown, int forMs) {
    Picture p;
    ASSERT_TRUE(program.WaitUntil([&] { return ReadGameWindow(p) && GlyphsShown(p, shown); },
                                  testsupport::AsLongAsItRuns, 50))
        << "glyphs 0 to " << shown - 1 << " are not shown; " << program.Report();
    int reads = 0;
    for (const long long end = testsupport::NowMs() + forMs; testsupport::NowMs() < end;) {
        ASSERT_TRUE(ReadGameWindow(p));
        ++reads;
        for (int first = 0; first < shown; first += 3)
            ASSERT_GT(InkOfGlyphs(p, first, first + 3), kThreeGlyphsInk)
                << "glyphs " << first << " to " << first + 2 << " are not shown";
        ASSERT_EQ(InkOfGlyphs(p, shown, 9), 0) << "glyphs past the click wait came without input";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GT(reads, 1);
}

// Reads the window until glyphs [first, first + 3) show; false when the program ends first.
bool ShowsGlyphsSoon(testsupport::RunningProgram& program, int first) {
    Picture p;
    return program.WaitUntil(
        [&] { return ReadGameWindow(p) && InkOfGlyphs(p, first, first + 3) > kThreeGlyphsInk; },
        testsupport::AsLongAsItRuns, 50);
}

// The program of a test that only reads the window back: started, and past its SHOWN marker.
bool ShowsMarker(testsupport::RunningProgram& program) {
    if (!program.Started())
        return false;
    return program.WaitForErr("Debug Information: SHOWN", testsupport::AsLongAsItRuns);
}

testsupport::ProgramOptions WindowOptions(const testsupport::GameFolder& game) {
    testsupport::ProgramOptions options = testsupport::GameProgramOptions(game, 120000);
    options.environment.push_back("SDL_VIDEODRIVER=x11");
    return options;
}

// The program's window takes the keyboard, the pointer in its middle.
bool FocusWithThePointerInTheMiddle(testsupport::XInput& x, testsupport::RunningProgram& program) {
    const unsigned long window =
        x.FindWindow(program.Pid(), "Tessaloom", testsupport::AsLongAsItRuns);
    return window != 0 && x.Focus(window) && x.MoveTo(window, 400, 300);
}

// Nine glyphs 150 ms apart: WaitText holds the script until the last one is shown, and Strlen(
// then counts all nine.
TEST(MessageTextOnScreen, WaitTextHoldsTheScriptUntilEveryGlyphIsShown) {
    testsupport::GameFolder game = testsupport::MakeGameFolder("text-e2e-waittext");
    testsupport::WriteStartScript(
        game, MessageScript("<INTERVAL=150>あいうかきくさしす", "",
                            "\tWaitText(\"msg\");\n"
                            "\tif (Strlen(\"msg\") == 9) { debugmessage NINE; } "
                            "else { debugmessage NOT_NINE; }\n"));
    testsupport::RunningProgram program(WindowOptions(game));
    ASSERT_TRUE(ShowsMarker(program)) << program.Report();
    ExpectHeldAt(program, 9, 300);
    EXPECT_NE(program.ErrSoFar().find("Debug Information: NINE"), std::string::npos)
        << program.ErrSoFar();
    program.Kill();
}

// A reveal whose fourth glyph comes a minute after the third outlasts a WaitText limited to
// 300 ms by far: the script goes on with the first three glyphs shown and the rest hidden,
// however slow the machine. A click then finishes the reveal, and a later WaitText with TRUE (no
// limit), which waited for it, ends with it.
TEST(MessageTextOnScreen, WaitTextWithALimitEndsBeforeALongReveal) {
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    testsupport::GameFolder game = testsupport::MakeGameFolder("text-e2e-waittext-limit");
    testsupport::WriteStartScript(
        game, MessageScript("あいう<INTERVAL=60000>かきくさしす",
                            "\tWaitText(\"msg\", TRUE);\n\tdebugmessage DONE;\n",
                            "\tWaitText(\"msg\", 300);\n"));
    testsupport::RunningProgram program(WindowOptions(game));
    ASSERT_TRUE(ShowsMarker(program)) << program.Report();
    ExpectHeldAt(program, 3, 300);
    EXPECT_EQ(program.ErrSoFar().find("Debug Information: DONE"), std::string::npos);
    ASSERT_TRUE(FocusWithThePointerInTheMiddle(x, program));
    // Up to three clicks, for one the server lost.
    bool done = false;
    for (int i = 0; i < 3 && !done; ++i) {
        ASSERT_TRUE(x.Click(1));
        done = program.WaitForErr("Debug Information: DONE", testsupport::TryWaitMs(i, 3, 4000));
    }
    ASSERT_TRUE(done) << "a click did not finish the reveal; " << program.Report();
    ExpectHeldAt(program, 9, 300);
    program.Kill();
}

// あいう, a click wait, かきく, a click wait, さしす: the reveal stops after う until the player
// clicks, and after く until Enter. The script waits for a key of its own after the marker and
// says CLICKED once one came; then one long wait keeps the frames running, as input reaches texts
// only while a script waits.
TEST(MessageTextOnScreen, ClickWaitsHoldTheRevealUntilAClickOrEnterThroughX) {
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    testsupport::GameFolder game = testsupport::MakeGameFolder("text-e2e-click");
    testsupport::WriteStartScript(game, MessageScript("あいう<K>かきく<K>さしす",
                                                      "\tWaitKey();\n\tdebugmessage CLICKED;\n"
                                                      "\tWait(600000);\n"));
    testsupport::RunningProgram program(WindowOptions(game));
    ASSERT_TRUE(ShowsMarker(program)) << program.Report();
    ASSERT_TRUE(FocusWithThePointerInTheMiddle(x, program));

    ExpectHeldAt(program, 3, 1000);
    EXPECT_EQ(program.ErrSoFar().find("Debug Information: CLICKED"), std::string::npos);

    ASSERT_TRUE(x.Click(1));
    EXPECT_TRUE(ShowsGlyphsSoon(program, 3)) << "the reveal did not go on after the click";
    EXPECT_TRUE(program.WaitForErr("Debug Information: CLICKED", testsupport::AsLongAsItRuns))
        << program.Report();
    ExpectHeldAt(program, 6, 600);

    ASSERT_TRUE(x.TapKey("Return"));
    EXPECT_TRUE(ShowsGlyphsSoon(program, 6)) << "the reveal did not go on after Enter";
    ExpectHeldAt(program, 9, 300);
    program.Kill();
}

// The down-arrow key ends a click wait as Enter and a click do, however briefly it is held: a tap
// of 10 ms as a press of 150 ms. The script only waits meanwhile.
class DownArrowAtAClickWait : public ::testing::TestWithParam<int> {};

TEST_P(DownArrowAtAClickWait, EndsTheWaitHoweverShortlyHeld) {
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    testsupport::GameFolder game = testsupport::MakeGameFolder("text-e2e-down");
    testsupport::WriteStartScript(game, MessageScript("あいう<K>かきく<K>さしす"));
    testsupport::RunningProgram program(WindowOptions(game));
    ASSERT_TRUE(ShowsMarker(program)) << program.Report();
    ASSERT_TRUE(FocusWithThePointerInTheMiddle(x, program));
    ExpectHeldAt(program, 3, 600);
    for (int shown : {3, 6}) {
        SCOPED_TRACE(shown);
        ASSERT_TRUE(x.Key("Down", true));
        std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
        ASSERT_TRUE(x.Key("Down", false));
        ASSERT_TRUE(ShowsGlyphsSoon(program, shown)) << "the reveal did not go on after the key";
        ExpectHeldAt(program, shown + 3, 300);
    }
    program.Kill();
}

INSTANTIATE_TEST_SUITE_P(Holds, DownArrowAtAClickWait, ::testing::Values(10, 150),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Held" + std::to_string(info.param) + "ms";
                         });

} // namespace
