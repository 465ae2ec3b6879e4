// Pictures of the real Tessaloom program: start scripts made here create nodes, the program runs
// on an X server of the test's own, and the game window is read back. Chosen pixels are checked
// against colours worked out from the blend rules, and each scene against its golden PNG.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/blend_formulas.h"
#include "tests/support/golden.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_readback.h"

namespace {

using testsupport::AllProbesMatch;
using testsupport::Argb;
using testsupport::GameFolder;
using testsupport::MatchesGolden;
using testsupport::NormalOver;
using testsupport::NormalOverMasked;
using testsupport::Picture;
using testsupport::PixelProbe;
using testsupport::PixelsMatch;
using testsupport::Rgb;
using testsupport::ShowAndCheckScene;
using testsupport::ShownScene;

// Also the colour expected wherever no node draws, so the probes beside and around nodes compare
// against it.
constexpr uint32_t kBlack = Rgb(0, 0, 0);

// The start script: the nodes, then the marker the read-back waits for. The program stays up
// (the chapter waits) until the test stops it.
std::string Chapter(const std::string& body) {
    // The body is pasted in as it stands, so callers bring their own tabs, semicolons and
    // newlines. The marker comes after the body: once it appears, the commands that create the
    // nodes have already run. An empty body still reaches it.
    return "chapter main\n{\n" + body +
           "\tdebugmessage SHOWN;\n\twhile (1) {\n\t\twait 1000;\n"
           "\t}\n}\n";
}

// A picture of bands of one colour: each band `bandWidth` columns wide with its own alpha.
Picture AlphaBands(int bandWidth, int height, uint32_t rgb, const std::vector<int>& alphas) {
    // The width follows from the number of alphas, which keeps x / bandWidth inside the vector: 40
    // columns by five alphas is 200 wide, and column 199 gives index 4. Alphas must lie in 0..255,
    // since they are shifted into the top byte unchecked.
    Picture p = testsupport::FilledPicture(bandWidth * static_cast<int>(alphas.size()), height, 0);
    // An alpha byte already in rgb is masked off first; left in, it would be ORed into the band's
    // alpha and change it.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.pixels[static_cast<size_t>(y) * p.width + x] =
                (static_cast<uint32_t>(alphas[x / bandWidth]) << 24) | (rgb & 0xFFFFFFu);
    return p;
}

// The name is relative to the game's image folder, so "bands.png" here is "image/bands.png" in a
// script. A failed ASSERT leaves this helper alone: the failure is recorded, but the calling test
// goes on.
void WritePicture(const GameFolder& game, const std::string& name, const Picture& picture) {
    ASSERT_TRUE(testsupport::WritePng(game.root + "/image/" + name, picture)) << name;
}

// --- The harness itself -------------------------------------------------------------------

TEST(PictureHarness, BlendRulesGiveTheWorkedValues) {
    // A byte d moves toward s by w parts of 256, rounded down: d + (s - d) * w / 256. So 10 toward
    // 200 by 64 is 10 + 47.5, giving 57.
    struct Row {
        int d, s, w, expected;
    };
    // The falling rows pin the rounding: 255 toward 0 by 1 is 254.004 and must give 254, and by
    // 128 it is 127.5 and must give 127. Cutting the negative step toward zero would give 255 and
    // 128 instead.
    const Row rows[] = {{100, 200, 128, 150}, {255, 0, 1, 254},  {0, 255, 255, 254},
                        {0, 255, 256, 255},   {50, 50, 77, 50},  {0, 255, 128, 127},
                        {255, 0, 128, 127},   {200, 10, 0, 200}, {10, 200, 64, 57}};
    for (const Row& r : rows)
        EXPECT_EQ(testsupport::NormalByte(r.d, r.s, r.w), r.expected)
            << r.d << " toward " << r.s << " by " << r.w;
    // A weight runs to 256, not 255, so that a full one lands exactly on the source: by 255 parts,
    // 0 toward 255 would stop at 254, as the rows above show.
    EXPECT_EQ(testsupport::TexelWeight(255, 255), 256); // opaque texel: a plain copy
    EXPECT_EQ(testsupport::TexelWeight(256, 128), 128); // no alpha, translucent
    // Two partial alphas multiply: 128 * 128 / 256 = 64.
    EXPECT_EQ(testsupport::TexelWeight(128, 128), 64);
    // The sums saturate and do not wrap: 100 + 200 stops at 255, and below, 100 - 255 stops at 0.
    EXPECT_EQ(testsupport::AddByte(100, 200, 256), 255);
    EXPECT_EQ(testsupport::SubByte(100, 255, 256), 0);
}

TEST(PictureHarness, PngFilesKeepEveryByteAndTheAlpha) {
    testsupport::TempFolder folderGuard("harness-png");
    const std::string folder = folderGuard.path();
    // Five bands of three columns make the 15 by 5 picture. The band of alpha 0 still has a
    // colour, so a writer that drops the colour of transparent pixels fails the comparison of all
    // pixels below.
    Picture p = AlphaBands(3, 5, Rgb(10, 200, 30), {0, 1, 127, 254, 255});
    // Column 7 of the first row. Colour bytes this small under alpha 9 would round to 0 if the
    // file were written with colour multiplied by alpha, and could not be recovered on reading.
    p.pixels[7] = Argb(9, 1, 2, 3);
    ASSERT_TRUE(testsupport::WritePng(folder + "/a.png", p));
    Picture back;
    ASSERT_TRUE(testsupport::ReadPng(folder + "/a.png", back));
    EXPECT_EQ(back.width, 15);
    EXPECT_EQ(back.height, 5);
    EXPECT_EQ(back.pixels, p.pixels);
    EXPECT_FALSE(testsupport::ReadPng(folder + "/missing.png", back));
    // The file begins with the genuine PNG signature and then breaks off into text, so the reader
    // has to notice damage after the signature has matched.
    testsupport::WriteFile(folder + "/broken.png", "\x89PNG\r\n\x1a\n broken");
    EXPECT_FALSE(testsupport::ReadPng(folder + "/broken.png", back));
}

TEST(PictureHarness, ProbesReportEveryMissAndHonourTheTolerance) {
    Picture p = testsupport::FilledPicture(4, 4, Rgb(100, 100, 100));
    // Red is 2 above and green 2 below the picture's 100: a difference equal to the tolerance
    // still matches.
    EXPECT_TRUE(PixelsMatch(p, {{0, 0, Rgb(102, 98, 100)}}, 2));
    // Red 103 is one step past the tolerance of 2, and the second probe misses as well. Both must
    // be named in the one message, so checking may not stop at the first miss.
    const auto miss = PixelsMatch(p, {{1, 1, Rgb(103, 100, 100), "a"}, {3, 3, kBlack, "b"}}, 2);
    ASSERT_FALSE(miss);
    const std::string message = miss.message();
    EXPECT_NE(message.find("(1,1) a: shows 646464, expected 676464"), std::string::npos) << message;
    EXPECT_NE(message.find("(3,3) b"), std::string::npos) << message;
    // The picture is 4 wide, so column 4 is just outside. The colour asked for is the one the
    // whole picture has, which leaves the position as the sole reason to fail.
    EXPECT_FALSE(PixelsMatch(p, {{4, 0, Rgb(100, 100, 100), "outside"}}));
    // An empty picture fails even with no probes to miss; otherwise a read-back that delivered
    // nothing could pass.
    EXPECT_FALSE(PixelsMatch(Picture{}, {}));
}

TEST(PictureHarness, AMissingGoldenFailsAndAMismatchWritesTheActualPicture) {
    // The checks below expect comparisons to fail and no golden to appear, which makes sense only
    // while goldens are compared and not written.
    if (testsupport::WritingGoldens())
        GTEST_SKIP() << "goldens are being written";
    const Picture white = testsupport::FilledPicture(800, 600, Rgb(255, 255, 255));
    // A scene without a golden has to fail and must not quietly create one in the source tree, or
    // a misspelt scene name would pass from the next run on.
    const auto missing = MatchesGolden(white, "no-such-scene");
    ASSERT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("missing"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(std::string(Q2_SOURCE_DIR) +
                                         "/tests/data/goldens/no-such-scene.png"));

    const std::string actual = std::string(Q2_BINARY_DIR) + "/golden-actual/empty-black-ACTUAL.png";
    // A picture left by an earlier run is removed first, so that the one read back below can only
    // come from this comparison.
    std::filesystem::remove(actual);
    EXPECT_FALSE(MatchesGolden(white, "empty-black"));
    Picture written;
    ASSERT_TRUE(testsupport::ReadPng(actual, written));
    EXPECT_EQ(written.pixels, white.pixels);
    // The actual picture belongs in the build tree; beside the goldens in the source tree it could
    // be committed by mistake.
    EXPECT_FALSE(std::filesystem::exists(std::string(Q2_SOURCE_DIR) +
                                         "/tests/data/goldens/empty-black-ACTUAL.png"));
    // One pixel off is a mismatch unless the tolerance covers it.
    Picture nearly = testsupport::FilledPicture(800, 600, kBlack);
    // Index 1234 is column 434 of row 1 (1234 - 800). Its red is 1 where the golden has 0, the
    // smallest difference there is: the default tolerance must reject it and a tolerance of 1
    // accept it.
    nearly.pixels[1234] = Rgb(1, 0, 0);
    EXPECT_FALSE(MatchesGolden(nearly, "empty-black"));
    EXPECT_TRUE(MatchesGolden(nearly, "empty-black", 1));
}

// A window of the test's own on the private server, painted in known colours, reads back with
// every colour where it was painted.
TEST(PictureHarness, ReadsAWindowsContentBackWithItsColours) {
    testsupport::PrivateXServer server;
    ASSERT_TRUE(server.Started());
    Display* display = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(display, nullptr);
    // The window sits at (37, 21), away from the screen's corner, so a read-back that took screen
    // coordinates for window coordinates would show its colours shifted.
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 37, 21, 800, 600, 0, 0, 0x000000);
    XMapWindow(display, window);
    XSync(display, False);
    GC gc = XCreateGC(display, window, 0, nullptr);
    struct Block {
        int x, y, w, h;
        uint32_t rgb;
    };
    // The order matters: four quadrants fill the window, then two single pixels are painted over
    // its last and first corners. Painted earlier, they would be covered.
    const Block blocks[] = {{0, 0, 400, 300, 0xFF0000},   {400, 0, 400, 300, 0x00FF00},
                            {0, 300, 400, 300, 0x0000FF}, {400, 300, 400, 300, 0x123456},
                            {799, 599, 1, 1, 0xFFFFFF},   {0, 0, 1, 1, 0xFEDCBA}};
    // Each block is probed at its middle: the first at (200, 150), while a block of one pixel
    // gives the pixel itself, since 1 / 2 is 0.
    std::vector<PixelProbe> probes;
    for (const Block& b : blocks)
        probes.push_back({b.x + b.w / 2, b.y + b.h / 2, 0xFF000000u | b.rgb});
    // The direct neighbours of the two single pixels must keep their quadrant's colour, which
    // catches a picture shifted or smeared by one column.
    probes.push_back({798, 599, Rgb(0x12, 0x34, 0x56)});
    probes.push_back({1, 0, Rgb(255, 0, 0)});
    Picture picture;
    std::string error;
    // X does not promise to keep what is drawn before a window is viewable, so the blocks are
    // painted again on each attempt. The loop ends at the first picture that matches, or after 100
    // attempts with 20 ms between them, about two seconds plus the time of the reads.
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (const Block& b : blocks) {
            XSetForeground(display, gc, b.rgb);
            XFillRectangle(display, window, gc, b.x, b.y, b.w, b.h);
        }
        XSync(display, False);
        if (testsupport::ReadWindowPicture(server.Display(), 800, 600, picture, error) &&
            AllProbesMatch(picture, probes, 0))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The client's resources go before the private server does: server is a local of this test and
    // is destroyed when the test returns.
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(PixelsMatch(picture, probes, 0));
    // Checks one pixel directly through At, apart from the probe code: the middle of the red
    // quadrant.
    EXPECT_EQ(picture.At(200, 150), Rgb(255, 0, 0));
    // No window of another size is taken for the game's.
    EXPECT_FALSE(testsupport::ReadWindowPicture(server.Display(), 640, 480, picture, error));
    EXPECT_NE(error.find("no mapped 640x480 window"), std::string::npos) << error;
}

// --- Scenes on the real program -------------------------------------------------------------

TEST(Pictures, AScriptWithoutNodesShowsABlackWindow) {
    GameFolder game = testsupport::MakeGameFolder("pic-empty");
    testsupport::WriteStartScript(game, Chapter(""));
    // Four corners and the centre give a readable message if something is drawn; the golden covers
    // the rest. The harness test above uses this same golden as its all-black reference, so the
    // scene has to stay empty.
    ShowAndCheckScene(game,
                      {{0, 0, kBlack},
                       {799, 0, kBlack},
                       {0, 599, kBlack},
                       {799, 599, kBlack},
                       {400, 300, kBlack}},
                      "empty-black");
}

TEST(Pictures, ColourNodesAtIntegerAndWordPositionsInZOrder) {
    GameFolder game = testsupport::MakeGameFolder("pic-colours");
    // The numbers after the name are z, x, y, width and height. Cyan is created after red but has
    // the lower z, so where they overlap, z must win over creation order. Yellow and grey share z
    // 7 and overlap, so there creation order decides.
    testsupport::WriteStartScript(
        game, Chapter("\tCreateColor(\"red\", 10, 100, 50, 200, 100, \"#FF0000\");\n"
                      "\tCreateColor(\"cyan\", 5, 250, 100, 100, 100, \"#00FFFF\");\n"
                      "\tCreateColor(\"blue\", 20, CENTER, MIDDLE, 100, 60, \"#0000FF\");\n"
                      "\tCreateColor(\"white\", 30, @50%, @50%, 20, 20, \"#FFFFFF\");\n"
                      "\tCreateColor(\"green\", 1, INRIGHT, INBOTTOM, 80, 40, \"#00FF00\");\n"
                      "\tCreateColor(\"magenta\", 1, #25%, #25%, 40, 40, \"#FF00FF\");\n"
                      "\tCreateColor(\"yellow\", 7, 600, 100, 60, 60, \"#FFFF00\");\n"
                      "\tCreateColor(\"grey\", 7, 630, 130, 60, 60, \"#808080\");\n"
                      "\tCreateColor(\"lower\", 3, center, 500, 10, 10, \"#FFFFFF\");\n"
                      "\tCreateColor(\"refused\", 3, CENTERED, 0, 50, 50, \"#FFFFFF\");\n"
                      "\tCreateColor(\"notnumber\", 3, 0, 0, 5x, 50, \"#FFFFFF\");\n"));
    const uint32_t red = Rgb(255, 0, 0), cyan = Rgb(0, 255, 255), blue = Rgb(0, 0, 255),
                   white = Rgb(255, 255, 255), green = Rgb(0, 255, 0), magenta = Rgb(255, 0, 255),
                   yellow = Rgb(255, 255, 0), grey = Rgb(128, 128, 128);
    // Probes sit in pairs on both sides of an edge, so a node off by one pixel fails by name. Red
    // starts at 100 and is 200 wide: 299 is its last column and 300 is black. The two refused
    // nodes are probed at (25, 25), and the golden would show them anywhere else.
    ShowAndCheckScene(game,
                      {{100, 50, red, "integer position, first pixel"},
                       {299, 149, red, "last pixel"},
                       // The quad's bottom edge is a horizontal edge, whose row is filled as well.
                       {150, 150, red, "the bottom edge's row"},
                       {150, 151, kBlack, "below it"},
                       {300, 60, kBlack, "the right edge's column is not drawn"},
                       {99, 50, kBlack, "left of it"},
                       {275, 125, red, "higher z over lower"},
                       {320, 180, cyan, "lower z where uncovered"},
                       {200, 160, kBlack, "below both"},
                       {350, 270, blue, "CENTER MIDDLE: 400 - 50, 300 - 30"},
                       {449, 329, blue, "its last pixel"},
                       {450, 330, kBlack, "past it"},
                       {410, 310, white, "@50%: 400, 300, over the lower z"},
                       {425, 325, blue, "beside the small one"},
                       {720, 560, green, "INRIGHT INBOTTOM: 800 - 80, 600 - 40"},
                       {799, 599, green, "the screen's last pixel"},
                       {719, 580, kBlack, "left of it"},
                       {580, 430, magenta, "#25%: 200 - 20 + 400, 150 - 20 + 300"},
                       {619, 469, magenta, "its last pixel"},
                       {579, 450, kBlack, "left of it"},
                       {610, 110, yellow, "equal z, created first"},
                       {640, 140, grey, "equal z, created later, drawn over"},
                       // Blank pictures are a whole number of 4 pixels wide: 10 becomes 12, and
                       // center places it at 400 - 12 / 2.
                       {394, 505, white, "lower-case center, first column"},
                       {405, 505, white, "its twelfth column"},
                       {406, 505, kBlack, "past it"},
                       {393, 505, kBlack, "before it"},
                       {25, 25, kBlack, "a refused word or size makes no node"}},
                      "colour-positions");
}

TEST(Pictures, PngAlphaATranslucentPictureAndATranslucentColourBlendOverWhatLiesBelow) {
    GameFolder game = testsupport::MakeGameFolder("pic-alpha");
    // One colour for all bands, so the probes differ by alpha alone.
    const uint32_t picture = Rgb(240, 120, 30);
    const std::vector<int> alphas = {0, 64, 128, 200, 255};
    // The veil covers 350..449 by 250..349 while the ground ends at column 399 and row 299, so the
    // same translucent picture lies partly over the ground and partly over black.
    WritePicture(game, "bands.png", AlphaBands(40, 100, picture, alphas));
    WritePicture(game, "veil.png", AlphaBands(100, 100, Rgb(255, 255, 255), {128}));
    // The tint covers 500..699 by 100..199 and the red below it 550..649 by 50..149. That gives
    // one place over black, one over red, and a strip of red above the tint. The tint's last two
    // digits, 80, are its alpha of 128.
    testsupport::WriteStartScript(
        game, Chapter("\tCreateColor(\"ground\", 0, 100, 100, 300, 200, \"#4080C0\");\n"
                      "\tCreateTexture(\"bands\", 10, 150, 150, \"image/bands.png\");\n"
                      "\tCreateTexture(\"veil\", 20, 350, 250, \"image/veil.png\");\n"
                      "\tCreateTexture(\"nothing\", 20, 0, 0, \"image/missing.png\");\n"
                      "\tCreateColor(\"under\", 5, 550, 50, 100, 100, \"#FF0000\");\n"
                      // The colour is a plain argument: written without quotes, its
                      // '#' form carries the alpha.
                      "\tCreateColor(\"tint\", 30, 500, 100, 200, 100, #00FF0080);\n"));
    const uint32_t ground = Rgb(0x40, 0x80, 0xC0);
    std::vector<PixelProbe> probes;
    // Band i is probed in its middle column, 150 + 40 * i + 20, so 170 to 330. Row 200 lies within
    // the ground all along, which makes the ground's colour the right one to blend over.
    for (size_t i = 0; i < alphas.size(); ++i)
        probes.push_back({150 + 40 * static_cast<int>(i) + 20, 200,
                          NormalOver(ground, picture, testsupport::TexelWeight(alphas[i], 255)),
                          "a band of the picture over the ground"});
    const uint32_t white = Rgb(255, 255, 255);
    // The picture's first pixel belongs to the band of alpha 0: its own colour must not show at
    // all.
    probes.push_back({150, 150, ground, "alpha 0 leaves the ground"});
    // Worked by the rule of the harness test: 0x40 is 64, and 64 + 191 * 128 / 256 gives 159; 0x80
    // gives 191 and 0xC0 gives 223.
    probes.push_back({360, 260, NormalOver(ground, white, 128), "half white over the ground"});
    probes.push_back({420, 330, NormalOver(kBlack, white, 128), "half white over black"});
    // The bands end at (349, 249) and the veil starts at (350, 250), so the two touch at a corner
    // without overlapping.
    probes.push_back({349, 249, picture, "the picture's last opaque pixel"});
    probes.push_back({10, 10, kBlack, "a missing file makes no node"});
    const uint32_t green = Rgb(0, 255, 0), red = Rgb(255, 0, 0);
    probes.push_back(
        {520, 120, NormalOver(kBlack, green, 128), "a colour of alpha 128 over black"});
    // Red falls from 255 to 127 and green rises from 0 to 127, as in the rows for weight 128
    // above.
    probes.push_back({600, 120, NormalOver(red, green, 128), "a colour of alpha 128 over red"});
    probes.push_back({600, 60, red, "the red where the colour does not reach"});
    ShowAndCheckScene(game, probes, "png-alpha");
}

TEST(Pictures, ClipTexturesShowTheirRectangleAndFramesSitEightPixelsOut) {
    GameFolder game = testsupport::MakeGameFolder("pic-clip");
    // Each quadrant of the 200 by 200 picture is 100 on a side, so a clip of 100 by 100 taken at a
    // multiple of 100 shows a single colour, and a source rectangle off by one would bring in a
    // strip of another.
    WritePicture(game, "quads.png", testsupport::QuadrantsPicture(200));
    WritePicture(game, "pic.png", testsupport::FilledPicture(100, 50, Rgb(0, 0, 255)));
    // After z and the position come the source rectangle's x, y, width and height. For "edge", 100
    // + 100 = 200 just fits the picture; for "over", 101 + 100 = 201 does not, and the node is
    // refused instead of being cut down.
    testsupport::WriteStartScript(
        game, Chapter("\tCreateClipTexture(\"clip\", 10, 400, 300, 100, 0, 100, 100, "
                      "\"image/quads.png\");\n"
                      "\tCreateClipTexture(\"edge\", 10, 600, 50, 100, 100, 100, 100, "
                      "\"image/quads.png\");\n"
                      "\tCreateClipTexture(\"over\", 10, 600, 300, 101, 100, 100, 100, "
                      "\"image/quads.png\");\n"
                      "\tCreateFrame(\"frame\", 10, 100, 100, \"#FF0000\", \"image/pic.png\");\n"));
    const uint32_t green = Rgb(0, 255, 0), white = Rgb(255, 255, 255), blue = Rgb(0, 0, 255);
    // The scene is kept because the frame's border needs a looser check than a probe can make: its
    // alphas are not stated here, just its hue.
    ShownScene shown =
        ShowAndCheckScene(game,
                          {{400, 300, green, "the top right quadrant, first pixel"},
                           {499, 399, green, "its last pixel"},
                           {450, 350, green, "inside"},
                           {500, 350, kBlack, "right of the clip"},
                           {600, 50, white, "a rectangle ending on the picture's edge"},
                           {699, 149, white, "its last pixel"},
                           {650, 350, kBlack, "one pixel past the edge makes nothing"},
                           {100, 100, blue, "the frame's picture at the parsed position"},
                           {199, 149, blue, "its last pixel"},
                           {85, 125, kBlack, "left of the frame's margin"}},
                          "clip-frame");
    // The soft border: the frame's colour at some alpha over black, on every side.
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{96, 125}, {203, 125}, {150, 96}, {150, 153}}) {
        // The four places lie 4 pixels outside the blue picture, which covers 100..199 by
        // 100..149. Red blended over black at any weight leaves green and blue at 0, so a red byte
        // above 0 with nothing else proves the border without fixing its strength.
        const uint32_t c = shown.picture.At(x, y);
        EXPECT_GT((c >> 16) & 0xFF, 0u) << x << "," << y;
        EXPECT_EQ(c & 0xFFFF, 0u) << x << "," << y << " shows " << std::hex << c;
    }
}

TEST(Pictures, WindowNodesClipTheirChildrenAndLendTheirPositionOnlyWithTrue) {
    GameFolder game = testsupport::MakeGameFolder("pic-window");
    // The children are larger than their windows, so the right and bottom edges seen are the
    // window's clip and not the child's own end. The child of "bad" would cover (25, 425) if it
    // were created without its window, whose width of 1.5 is refused.
    testsupport::WriteStartScript(
        game, Chapter("\tCreateWindow(\"lend\", 0, 100, 100, 200, 150, TRUE);\n"
                      "\tCreateColor(\"lend/fill\", 1, 0, 0, 400, 400, \"#00FF00\");\n"
                      "\tCreateWindow(\"keep\", 0, 400, 100, 100, 100, FALSE);\n"
                      "\tCreateColor(\"keep/fill\", 1, 0, 0, 600, 600, \"#FF0000\");\n"
                      "\tCreateWindow(\"bad\", 0, 0, 400, 1.5, 100, TRUE);\n"
                      "\tCreateColor(\"bad/fill\", 1, 0, 400, 50, 50, \"#FFFFFF\");\n"));
    const uint32_t green = Rgb(0, 255, 0), red = Rgb(255, 0, 0);
    // The first window covers 100..299 by 100..249. Its child, 400 on a side and starting at the
    // window's corner, would reach column 499 and row 499 if it were not clipped.
    ShowAndCheckScene(game,
                      {{100, 100, green, "a lent position: the child starts at the window"},
                       {299, 249, green, "the window's last pixel"},
                       {300, 200, kBlack, "right of the window"},
                       {200, 250, kBlack, "below the window"},
                       {99, 150, kBlack, "left of the window"},
                       {400, 100, red, "a kept position, clipped to the window"},
                       {499, 199, red, "the window's last pixel"},
                       {500, 150, kBlack, "right of the window"},
                       {450, 200, kBlack, "below the window"},
                       {450, 99, kBlack, "above the window"},
                       {25, 425, kBlack, "a refused width makes no window, nor its child"}},
                      "window-clip");
}

TEST(Pictures, CameraNodesMoveAndEnlargeWhatLiesBelowThem) {
    GameFolder game = testsupport::MakeGameFolder("pic-camera");
    // A camera takes x, y and its own z as its focal distance, with no drawing order among its
    // arguments. The two boxes end up in separate parts of the screen, so neither can hide an
    // error in the other.
    testsupport::WriteStartScript(
        game, Chapter("\tCreateCamera(\"cam\", 100, 50, 1000);\n"
                      "\tCreateColor(\"cam/box\", 0, 300, 300, 100, 100, \"#FFFF00\");\n"
                      "\tCreateCamera(\"zoom\", 0, 0, 2000);\n"
                      "\tCreateColor(\"zoom/box\", 0, 450, 350, 50, 50, \"#00FFFF\");\n"
                      "\tCreateCamera(\"bad\", 0, 0, 100.5);\n"
                      "\tCreateColor(\"bad/box\", 0, 20, 20, 20, 20, \"#FFFFFF\");\n"));
    // Focal distance f = the camera's z, the picture at Z = 1000: x' = f X / 1000 - 400 (f / 1000
    // - 1) with X = x - camera x; at f = 1000 the picture moves by the camera's position, at
    // f = 2000 it doubles about the screen centre: (450, 350) 50x50, a blank picture 52 wide,
    // becomes (500, 400) 104x100.
    const uint32_t yellow = Rgb(255, 255, 0), cyan = Rgb(0, 255, 255);
    // The first box moves from (300, 300) to (200, 250) and keeps its size, so it ends at column
    // 299 and row 349. The second runs from 2 * 450 - 400 = 500 to 2 * 502 - 400 = 604, which
    // makes 603 its last column; a picture 50 wide would have ended at 599.
    ShowAndCheckScene(game,
                      {{250, 300, yellow, "moved by the camera's position"},
                       {202, 252, yellow, "near its top left corner"},
                       {297, 347, yellow, "near its bottom right corner"},
                       {195, 300, kBlack, "left of it"},
                       {250, 245, kBlack, "above it"},
                       {305, 300, kBlack, "right of it"},
                       {350, 350, kBlack, "nothing at the unmoved place"},
                       {550, 450, cyan, "enlarged about the centre"},
                       {503, 403, cyan, "near its top left corner"},
                       {596, 496, cyan, "near its bottom right corner"},
                       {603, 450, cyan, "its last column"},
                       {495, 450, kBlack, "left of it"},
                       {604, 450, kBlack, "right of it"},
                       {550, 395, kBlack, "above it"},
                       {30, 30, kBlack, "z 100.5 makes no camera, nor its child"}},
                      "camera");
}

TEST(Pictures, AMaskWeightsItsChildrenAndNothingElse) {
    GameFolder game = testsupport::MakeGameFolder("pic-mask");
    // The mask is as large as the screen and placed at its corner, so a column of the mask is the
    // same column of the window. Columns 0 to 199 keep the black of the fill, and the loop paints
    // grey, white and an uneven colour in bands of 200.
    Picture mask = testsupport::FilledPicture(800, 600, kBlack);
    for (int y = 0; y < 600; ++y)
        for (int x = 200; x < 800; ++x)
            mask.pixels[static_cast<size_t>(y) * 800 + x] =
                x < 400 ? Rgb(128, 128, 128) : (x < 600 ? Rgb(255, 255, 255) : Rgb(255, 0, 64));
    WritePicture(game, "mask.png", mask);
    // The child spans columns 100 to 699 and so crosses all four bands. The plain bar lies outside
    // the mask's path but runs across the mask's area: if it were weighted too, it would vanish
    // under the black band at column 100.
    testsupport::WriteStartScript(
        game, Chapter("\tCreateMask(\"m\", 0, 0, 0, \"image/mask.png\", FALSE);\n"
                      "\tCreateColor(\"m/fill\", 1, 100, 100, 600, 400, \"#FFC040\");\n"
                      "\tCreateColor(\"plain\", 2, 0, 520, 800, 40, \"#0000FF\");\n"));
    const uint32_t fill = Rgb(0xFF, 0xC0, 0x40), blue = Rgb(0, 0, 255);
    // The probe at 650 tells a mask applied byte by byte from one reduced to a single grey: with
    // mask (255, 0, 64), red is copied, green stays 0, and blue moves about a quarter of the way.
    ShowAndCheckScene(game,
                      {{150, 300, kBlack, "under black nothing is drawn"},
                       {300, 300, NormalOverMasked(kBlack, fill, 256, Rgb(128, 128, 128)),
                        "under grey each byte moves half way"},
                       {500, 300, fill, "under white the colour is copied"},
                       {650, 300, NormalOverMasked(kBlack, fill, 256, Rgb(255, 0, 64)),
                        "each byte by its own mask byte"},
                       {500, 50, kBlack, "outside the child"},
                       {100, 540, blue, "a node outside the mask is not weighted"},
                       {700, 540, blue, "a node outside the mask is not weighted"}},
                      "mask");
}

} // namespace
