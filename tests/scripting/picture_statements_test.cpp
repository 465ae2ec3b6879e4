// The picture and node statements run one by one in a loaded context, then one frame composed
// into a stand-in back buffer: chosen pixels against colours worked out from the blend rules
// (d' = d + (((s - d) * w) >> 8) per byte, w the texel's alpha), the nodes they leave behind, and
// the statements that must make nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/locks.h"
#include "core/system_settings.h"
#include "scenegraph/camera_record.h"
#include "scenegraph/mask_buffer.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/node_process.h"
#include "scenegraph/timed_actions.h"
#include "scripting/argument_scanner.h"
#include "scripting/expression.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "scripting/script_variable.h"
#include "scripting/statement_dispatcher.h"
#include "tests/graphics/images_fixtures.h"
#include "tests/scenegraph/scene_support.h"
#include "tests/scripting/statement_scene.h"
#include "tests/support/program_runner.h"

namespace q2 {
namespace {

// The colour Backdrop() leaves on the screen. A pixel that still has it was not touched by the
// nodes under test.
constexpr uint32_t Background = 0x202020;

// Blend of one byte toward s by weight w, as the normal family combines it.
uint32_t BlendByte(uint32_t s, uint32_t d, int w) {
    // The difference is taken in signed numbers because s may be below d: from 0x20 toward 0 at
    // weight 64 it is -32 x 64 >> 8 = -8, giving 0x18. Weight 255 does not quite reach s (0 toward
    // 255 gives 254), so the tests compare opaque pixels with the plain colour instead.
    return static_cast<uint32_t>(static_cast<int>(d) +
                                 (((static_cast<int>(s) - static_cast<int>(d)) * w) >> 8));
}

uint32_t Blend(uint32_t s, uint32_t d, int w) {
    // Any alpha above bit 23 is masked off and the top byte of the result stays 0, as in the
    // pixels read from the back buffer.
    return BlendByte(s >> 16 & 0xFF, d >> 16 & 0xFF, w) << 16 |
           BlendByte(s >> 8 & 0xFF, d >> 8 & 0xFF, w) << 8 | BlendByte(s & 0xFF, d & 0xFF, w);
}

// An RGBA PNG of the given pixels (R, G, B, A each), rows top first.
void WritePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
    fixtures::PngSpec spec;
    spec.width = w;
    spec.height = h;
    spec.colour_type = PNG_COLOR_TYPE_RGBA;
    // Four bytes a pixel are expected, so the vector must hold w x h x 4 of them.
    spec.samples = rgba;
    const fixtures::Bytes bytes = fixtures::MakePng(spec);
    // A failed ASSERT leaves this helper alone, not its caller: the file is then not written, and
    // a test that called it runs on.
    ASSERT_FALSE(bytes.empty());
    testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// Node names too long for their field, with the block's folder or without.
struct OverlongName {
    // Empty when the name is used without a folder.
    const char* folder;
    std::string name;
};
std::vector<OverlongName> OverlongNames() {
    // With a folder the slash counts too: "scene1/" takes 7 bytes, and ObjectNameSize - 7 more
    // fill the field to its last byte, leaving no room for the closing zero.
    return {
        {"", std::string(140, 'n')},
        {"scene1", std::string(ObjectNameSize - 7, 'f')}, // one byte past the field
        {"scene1", std::string(200, 'g')},
    };
}

class PictureStatements : public test::StatementScene {
  protected:
    // Makes the folder node (none for an empty folder) and makes it the block's object folder.
    void EnterFolder(const char* folder) {
        // The folder node is made while the block's folder is still empty. Made after the line
        // below, its name would be qualified in turn and looked for under itself.
        if (folder[0])
            Run(std::string("CreateName(\"") + folder + "\");");
        // An empty folder is written as well, which clears one left by an earlier name.
        std::snprintf(block_->ObjectFolder, sizeof block_->ObjectFolder, "%s", folder);
    }
    void SetUp() override {
        // The cut proc serves the process test: $before is set ahead of begin: and $after behind
        // it, so the two variables show how far the block ran.
        OpenScript("pic-stmt", "// fixture\nchapter main\n{\n}\n"
                               "cut proc\n{\n\t$before = 1;\nbegin:\n"
                               "\t$after = 1;\n}\n");
        // If the script did not open there may be no folder to write the picture into.
        if (HasFatalFailure())
            return;
        // 4x2: opaque red, red at alpha 64, transparent, green at alpha 128; the second row
        // blue, white, black, grey, all opaque.
        WritePng(folder_ + "/a.png", 4, 2,
                 {255, 0, 0,   255, 255, 0,   0,   64,  255, 0, 0, 0,   0,   255, 0,   128,
                  0,   0, 255, 255, 255, 255, 255, 255, 0,   0, 0, 255, 128, 128, 128, 255});
    }
};

TEST_F(PictureStatements, ColourNodesAtIntegerAndWordPositionsOverlapByZOrder) {
    Backdrop();
    // On the 800 x 600 screen CENTER gives (800 - 100) / 2 = 350 and MIDDLE gives (600 - 60) / 2 =
    // 270, so the box covers columns 350 to 449 from row 270.
    Run("CreateColor(\"box\", 2, CENTER, MIDDLE, 100, 60, #FF0000);");
    Run("CreateColor(\"under\", 1, 340, 270, 40, 40, #0000FF);");
    // Position words are taken in lower case too; the square of 20 ends flush with the screen at
    // 780, 580.
    Run("CreateColor(\"corner\", 3, inright, inbottom, 20, 20, #00FF00);");
    Frame();
    // The lower node spans columns 340 to 379. Column 349 is its last one left of the box, and
    // from 350 on the higher ZOrder wins.
    EXPECT_EQ(buffer_.At(349, 275), 0x0000FFu) << "the lower node shows beside the box";
    EXPECT_EQ(buffer_.At(350, 275), 0xFF0000u) << "the box covers the lower node";
    EXPECT_EQ(buffer_.At(350, 270), 0xFF0000u);
    EXPECT_EQ(buffer_.At(350, 269), Background);
    EXPECT_EQ(buffer_.At(449, 329), 0xFF0000u);
    EXPECT_EQ(buffer_.At(450, 300), Background);
    EXPECT_EQ(buffer_.At(350, 330), 0xFF0000u) << "a quad also fills the row of its bottom edge";
    EXPECT_EQ(buffer_.At(350, 331), Background);
    EXPECT_EQ(buffer_.At(780, 580), 0x00FF00u);
    EXPECT_EQ(buffer_.At(799, 599), 0x00FF00u);
    EXPECT_EQ(buffer_.At(779, 599), Background);
    // The statement is recorded without its spaces and with the position words as written, not
    // with the 350 and 270 they came to.
    EXPECT_STREQ(Node("box")->CreatorStatement,
                 "CreateColor(\"box\",2,CENTER,MIDDLE,100,60,#FF0000);");
}

TEST_F(PictureStatements, ATranslucentColourBlendsByItsAlpha) {
    Backdrop();
    // The last two of the eight digits are the alpha, here 0x80.
    Run("CreateColor(\"t\", 1, 10, 10, 50, 50, #0000FF80);");
    Run("LoadColor(\"l\", 50, 50, #0000FF80);");
    Frame();
    EXPECT_EQ(buffer_.At(20, 20), Blend(0x0000FF, Background, 0x80));
    // The same value by hand, so that a mistake in Blend() cannot hide one in the drawing: red and
    // green 32 - 16 = 0x10, blue 32 + (223 x 128 >> 8) = 32 + 111 = 0x8F.
    EXPECT_EQ(buffer_.At(20, 20), 0x10108Fu);
    const Image* drawn = Node("t")->Sprite->Picture;
    // CreateColor hangs its picture on a sprite, while LoadColor keeps it in the node's Image with
    // nothing to draw. Both must hold the same pixel.
    const Image* held = Node("l")->Image;
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(ImagePixel(drawn, 0, 0), ImagePixel(held, 0, 0));
    // ImagePixel has the alpha in its top byte, above red, green and blue.
    EXPECT_EQ(ImagePixel(held, 0, 0), 0x800000FFu);
    EXPECT_EQ(held->format, ImageFormatBlankAlpha);
    // Without an alpha part the colour is opaque.
    Run("CreateColor(\"o\", 2, 100, 10, 10, 10, #0000FF);");
    Frame();
    EXPECT_EQ(buffer_.At(105, 15), 0x0000FFu);
    EXPECT_EQ(Node("o")->Sprite->Picture->format, ImageFormatColour);
}

TEST_F(PictureStatements, APngWithAlphaIsComposedAtItsPlace) {
    Backdrop();
    Run("CreateTexture(\"p\", 1, 100, 200, \"a.png\");");
    ASSERT_NE(Node("p"), nullptr);
    Frame();
    EXPECT_EQ(buffer_.At(100, 200), 0xFF0000u);
    EXPECT_EQ(buffer_.At(101, 200), Blend(0xFF0000, Background, 64));
    // Red is 32 + (223 x 64 >> 8) = 32 + 55 = 0x57; green and blue are 32 - 8 = 0x18.
    EXPECT_EQ(buffer_.At(101, 200), 0x571818u);
    // This texel's colour is red, but its alpha is 0, so nothing of it may show.
    EXPECT_EQ(buffer_.At(102, 200), Background);
    EXPECT_EQ(buffer_.At(103, 200), Blend(0x00FF00, Background, 128));
    EXPECT_EQ(buffer_.At(100, 201), 0x0000FFu);
    EXPECT_EQ(buffer_.At(103, 201), 0x808080u);
    // The picture is 4 wide and covers columns 100 to 103; the columns on either side must stay
    // untouched.
    EXPECT_EQ(buffer_.At(99, 200), Background);
    EXPECT_EQ(buffer_.At(104, 200), Background);
}

TEST_F(PictureStatements, RenderSpriteDrawsByOpacityBlendModeAndSmoothing) {
    WritePng(folder_ + "/white.png", 8, 8, std::vector<uint8_t>(8 * 8 * 4, 255));
    const char* colour = "CreateColor(\"n\", 1, 10, 10, 8, 8, #0000FF);";
    const char* white = "CreateTexture(\"n\", 1, 10, 10, \"white.png\");";
    struct Case {
        const char* what;
        const char* statement;
        uint8_t opacity;
        uint32_t mode;
        // 1000 keeps the size, 2000 doubles it.
        int32_t scale; // per mille, both axes
        // 0 marks a value worked out in the loop. At half opacity the additive case adds 255 x 128
        // >> 8 = 127 to the blue, 0x20 + 0x7F = 0x9F; the subtractive one leaves 0x20 - 0x10 =
        // 0x10 in each byte.
        uint32_t expected;
    } cases[] = {
        {"opaque colour", colour, 255, BlendNormal, 1000, 0x0000FF},
        {"half opacity", colour, 128, BlendNormal, 1000, Blend(0x0000FF, Background, 128)},
        {"additive at half opacity", colour, 128, BlendAdd, 1000, 0x20209F},
        {"subtractive", "CreateColor(\"n\", 1, 10, 10, 8, 8, #101010);", 255, BlendSub, 1000,
         0x101010},
        {"nearest picture", white, 255, BlendNormal, 1000, 0xFFFFFF},
        {"nearest picture doubled", white, 255, BlendNormal, 2000, 0xFFFFFF},
        // Unscaled rows are fetched texel by texel even when smoothed.
        {"smoothed picture", white, 255, BlendNormal | BlendSmooth, 1000, 0xFFFFFF},
        // Bilinear: worked out below from the fractions of the pixel's source position.
        {"smoothed picture doubled", white, 255, BlendNormal | BlendSmooth, 2000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Backdrop();
        Run(c.statement);
        SceneNode* node = Node("n");
        ASSERT_NE(node, nullptr);
        Sprite* sprite = node->Sprite;
        // The sprite's fields are set directly after the statement has made the node, so one
        // statement serves several ways of drawing.
        sprite->Opacity = c.opacity;
        // Smoothing is kept only when the sprite's word already has it (as the Smoothing
        // request sets it).
        sprite->BlendMode |= c.mode & BlendSmooth;
        SetBlendMode(sprite, c.mode);
        sprite->Transform->Scales[0] = sprite->Transform->Scales[1] = c.scale;
        // The scales were written straight into the transform, so its span table has to be worked
        // out again before the frame is drawn and before the smoothed case reads it below.
        ProjectSprite(sprite->Transform, nullptr, SpanTableRows, sprite->X, sprite->Y);
        Frame();
        uint32_t expected = c.expected;
        // Since 0 is the mark, no case can expect plain black.
        if (expected == 0) {
            // A uniform white area: every corner 255, weights by bits 8..15 of u and v.
            const SpanTable& spans = sprite->Transform->Spans;
            // How many pixels column 14 lies to the right of the place where row 14 begins; u and
            // v advance by DU and DV for each.
            const int steps = 14 - spans.Rows[14].LeftX;
            const int fx = (spans.UStart[14] + spans.DU[14] * steps) >> 8 & 0xFF;
            const int fy = (spans.VStart[14] + spans.DV[14] * steps) >> 8 & 0xFF;
            // Each product is cut down by itself, so the two halves lose a little: with fx = 128
            // they are 126 + 127 = 253, and even fx = 0 gives 254.
            const int top = (255 * (255 - fx) >> 8) + (255 * fx >> 8);
            // The same mix down the rows: 253 with fy = 0 comes to 253 x 255 >> 8 = 252.
            const int sample = (top * (255 - fy) >> 8) + (top * fy >> 8);
            // Copies the one grey byte into red, green and blue.
            expected = static_cast<uint32_t>(sample) * 0x010101u;
            // The rounding keeps a bilinear sample of pure white under 255, whereas the nearest
            // texel would give 255 exactly. That is how the two are told apart.
            EXPECT_LT(sample, 255) << "bilinear, not nearest";
        }
        // 14, 14 lies inside the 8 x 8 square placed at 10, 10, at either scale; column 40 is
        // beyond it even when doubled.
        EXPECT_EQ(buffer_.At(14, 14), expected);
        EXPECT_EQ(buffer_.At(40, 14), Background);
        // The cases use the same node name and lay a new backdrop each time, so everything is
        // cleared between them.
        DeleteNodes("*", context_->Id);
    }
}

TEST_F(PictureStatements, ATextureOfANodesPictureBorrowsIt) {
    Run("LoadImage(\"src\", \"a.png\");");
    ASSERT_NE(Node("src"), nullptr);
    // The last argument is a node's name here, not a file.
    Run("CreateTexture(\"copy\", 1, 0, 0, \"src\");");
    Run("CreateAnimation(\"anim\", 1, 0, 0, \"src\");");
    ASSERT_NE(Node("copy"), nullptr);
    // The pointers are compared, not the pixels: both nodes must share one Image.
    EXPECT_EQ(Node("copy")->Sprite->Picture, Node("src")->Image);
    // The picture stays the property of the node that loaded it, so the borrowing sprite is marked
    // as not owning it.
    EXPECT_EQ(Node("copy")->Sprite->OwnsImage, 0);
    EXPECT_EQ(Node("anim"), nullptr) << "animations load files only";
    // The borrowing node loses its picture with the node that holds it.
    DeleteNodes("src", context_->Id);
    // The borrowing node itself is still there and has merely lost its sprite, so no pointer to
    // the deleted picture remains in it.
    EXPECT_EQ(Node("copy")->Sprite, nullptr);
}

TEST_F(PictureStatements, AClipTextureMustLieInsideItsSource) {
    // After the place come the source's left, top, width and height. The source is 4 x 2: columns
    // 1 + 3 = 4 just fit, while "over" asks for 2 + 3 = 5.
    Run("CreateClipTexture(\"fits\", 1, 0, 0, 1, 0, 3, 2, \"a.png\");");
    Run("CreateClipTexture(\"over\", 1, 0, 0, 2, 0, 3, 2, \"a.png\");");
    Run("CreateClipTexture(\"neg\", 1, 0, 0, -1, 0, 2, 2, \"a.png\");");
    Run("LoadClipImage(\"held\", 3, 1, 1, 1, \"a.png\");");
    // Too tall by one: starting at row 1, a height of 2 would need a third row.
    Run("LoadClipImage(\"tall\", 0, 1, 1, 2, \"a.png\");");
    ASSERT_NE(Node("fits"), nullptr);
    EXPECT_EQ(Node("over"), nullptr);
    EXPECT_EQ(Node("neg"), nullptr);
    EXPECT_EQ(Node("tall"), nullptr);
    const Image* clip = Node("fits")->Sprite->Picture;
    EXPECT_EQ(clip->format, ImageFormatPng);
    // The clip's first pixel is the red texel with alpha 64, which is 0x40, so the alpha is
    // carried over with the colour.
    EXPECT_EQ(ImagePixel(clip, 0, 0), 0x40FF0000u) << "source column 1";
    // Clip pixel 2, 1 is source pixel 3, 1, the grey corner, the same one that "held" consists of.
    EXPECT_EQ(ImagePixel(clip, 2, 1), 0xFF808080u);
    ASSERT_NE(Node("held"), nullptr);
    EXPECT_EQ(ImagePixel(Node("held")->Image, 0, 0), 0xFF808080u);
}

TEST_F(PictureStatements, AFrameHasASoftBorderAndSitsEightPixelsOut) {
    WritePng(folder_ + "/wide.png", 100, 50, std::vector<uint8_t>(100 * 50 * 4, 255));
    Backdrop();
    Run("CreateFrame(\"f\", 1, 108, 208, #FF0000, \"wide.png\");");
    SceneNode* node = Node("f");
    ASSERT_NE(node, nullptr);
    const Image* picture = node->Sprite->Picture;
    EXPECT_EQ(picture->format, ImageFormatFrame);
    // The margin of 8 on every side makes 100 + 16 = 116 wide and 50 + 16 = 66 high.
    EXPECT_EQ(picture->original_width, 116);
    EXPECT_EQ(picture->original_height, 66);
    // The node moves out by the margin, from 108, 208 to 100, 200, so that the picture inside
    // stays where the statement put it.
    EXPECT_EQ(node->X, 100);
    EXPECT_EQ(node->Y, 200);
    EXPECT_EQ(ImagePixel(picture, 8, 8), 0xFFFFFFFFu);
    // The last pixel of the picture proper: 8 + 99 = 107 across and 8 + 49 = 57 down.
    EXPECT_EQ(ImagePixel(picture, 107, 57), 0xFFFFFFFFu);
    // A point in the left margin, about halfway down and well away from the corners, where the
    // blur fades out altogether.
    const uint32_t border = ImagePixel(picture, 5, 30);
    EXPECT_EQ(border & 0xFFFFFF, 0xFF0000u) << "the border keeps the frame's colour";
    EXPECT_GT(border >> 24, 0u);
    EXPECT_LT(border >> 24, 127u) << "blurred below the shadow's alpha";
    EXPECT_EQ(ImagePixel(picture, 0, 0) >> 24, 0u) << "the blur does not reach the corner";
    Frame();
    EXPECT_EQ(buffer_.At(108, 208), 0xFFFFFFu) << "the picture at the parsed position";
    // The frame's own corner has alpha 0, so the backdrop shows through it.
    EXPECT_EQ(buffer_.At(100, 200), Background);
}

TEST_F(PictureStatements, AWindowClipsItsChildrenAndTheirFrameMargins) {
    WritePng(folder_ + "/dot.png", 4, 4, std::vector<uint8_t>(4 * 4 * 4, 255));
    Backdrop();
    Run("CreateWindow(\"w\", 5, 100, 100, 50, 50, TRUE);");
    // Much larger than the window, so each edge seen below is the window's and not the colour's.
    Run("CreateColor(\"w/big\", 1, 0, 0, 200, 200, #FF0000);");
    Run("CreateFrame(\"w/f\", 2, INLEFT, INTOP, #00FF00, \"dot.png\");");
    ASSERT_NE(Node("w/big"), nullptr);
    ASSERT_NE(Node("w/f"), nullptr);
    // The window's left edge is 100, and the frame's margin takes 8 from it.
    EXPECT_EQ(Node("w/f")->X, 92) << "the margin lies outside the window";
    Frame();
    EXPECT_EQ(buffer_.At(149, 149), 0xFF0000u);
    EXPECT_EQ(buffer_.At(150, 150), Background);
    // The window ends sharply at row 149, with no extra row along the bottom edge.
    EXPECT_EQ(buffer_.At(149, 150), Background);
    EXPECT_EQ(buffer_.At(100, 100), 0xFFFFFFu) << "the frame's picture at the window's corner";
    // The margin lies in columns 92 to 99 and in rows 92 to 99, outside the window. Without the
    // clipping its green border could show here.
    for (int i = 92; i < 100; ++i) {
        EXPECT_EQ(buffer_.At(i, 100), Background) << "margin column " << i;
        EXPECT_EQ(buffer_.At(100, i), Background) << "margin row " << i;
    }
}

TEST_F(PictureStatements, ACameraProjectsTheNodesBelowItByTheirDepth) {
    Backdrop();
    Run("CreateCamera(\"cam\", 0, 0, 1000);");
    ASSERT_NE(Node("cam"), nullptr);
    EXPECT_EQ(Node("cam")->ZOrder, -1);
    // At depth 0 a picture keeps its size; at depth 500 (half the focal distance) it doubles
    // from the screen's centre.
    Run("CreateColor(\"cam/flat\", 0, 100, 100, 20, 20, #00FF00);");
    // The square begins at the screen's centre, 400, 300, so doubling stretches it right and down
    // to 200 x 200: 590 is inside, 610 and row 510 are past the end.
    Run("CreateColor(\"cam/near\", 500, 400, 300, 100, 100, #FF0000);");
    Frame();
    EXPECT_EQ(buffer_.At(100, 100), 0x00FF00u);
    EXPECT_EQ(buffer_.At(119, 119), 0x00FF00u);
    EXPECT_EQ(buffer_.At(120, 120), Background);
    EXPECT_EQ(buffer_.At(400, 300), 0xFF0000u);
    EXPECT_EQ(buffer_.At(590, 490), 0xFF0000u);
    EXPECT_EQ(buffer_.At(610, 300), Background);
    EXPECT_EQ(buffer_.At(400, 510), Background);
    // The depth given was 500; the node's ZOrder is not that number as it stands.
    EXPECT_EQ(Node("cam/near")->ZOrder, 1500);
}

TEST_F(PictureStatements, AMaskLetsItsChildrenShowOnlyWhereItIsLight) {
    // Left half white, right half black.
    std::vector<uint8_t> mask;
    // Alpha, byte 3, is 255 everywhere, so the two halves of the mask differ in their colour and
    // not in how opaque they are.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            for (int c = 0; c < 4; ++c)
                mask.push_back(c == 3 || x < 10 ? 255 : 0);
    WritePng(folder_ + "/mask.png", 20, 10, mask);
    Backdrop();
    Run("CreateMask(\"m\", 1, 200, 100, \"mask.png\", TRUE);");
    ASSERT_NE(Node("m"), nullptr);
    // The child's 0, 0 is the mask's place, 200, 100, and both are 20 x 10, so the colour would
    // fill the whole mask if nothing held it back.
    Run("CreateColor(\"m/c\", 2, 0, 0, 20, 10, #0000FF);");
    ASSERT_NE(Node("m/c"), nullptr);
    // The child points to its parent's mask and has no copy of its own.
    EXPECT_EQ(Node("m/c")->MaskBuffer, Node("m")->MaskBuffer);
    Frame();
    EXPECT_EQ(buffer_.At(200, 100), 0x0000FFu);
    EXPECT_EQ(buffer_.At(209, 109), 0x0000FFu);
    // Column 210 is the first black one, at x = 10 of the mask.
    EXPECT_EQ(buffer_.At(210, 100), Background) << "black mask: left unchanged";
    EXPECT_EQ(buffer_.At(219, 109), Background);
}

TEST_F(PictureStatements, StatementsThatMustMakeNothing) {
    // Several causes are mixed here: sizes or depths that are not whole numbers, missing colours,
    // empty names, an unknown position word, files that do not exist, clips reaching outside the
    // source, the name ROOT, processes of a block that is not a cut or does not exist, and a
    // parent that was not made.
    const char* statements[] = {
        "CreateColor(\"x\", 1, 0, 0, 1.5, 10, #FF0000);",
        "CreateColor(\"x\", 1, 0, 0, 10, 10, );",
        "CreateColor(\"\", 1, 0, 0, 10, 10, #FF0000);",
        "CreateColor(\"x\", 1, NOWHERE, 0, 10, 10, #FF0000);",
        "CreateAnimation(\"x\", 1, 0, 0, \"missing.png\");",
        "CreateTexture(\"x\", 1, 0, 0, \"missing\");",
        "CreateTexture(\"\", 1, 0, 0, \"a.png\");",
        "CreateClipTexture(\"x\", 1, 0, 0, 0, 0, 5, 1, \"a.png\");",
        "CreateClipTexture(\"x\", 1, 0, 0, a, 0, 1, 1, \"a.png\");",
        "CreateFrame(\"x\", 1, 0, 0, , \"a.png\");",
        "CreateFrame(\"x\", 1, 0, 0, #FF0000, \"missing.png\");",
        "CreateMask(\"x\", 1, 0, 0, \"missing.png\", TRUE);",
        "LoadImage(\"x\", \"missing.png\");",
        "LoadImage(\"\", \"a.png\");",
        "LoadClipImage(\"x\", 0, 0, 9, 1, \"a.png\");",
        "LoadColor(\"x\", 10, ten, #FF0000);",
        "LoadColor(\"ROOT\", 10, 10, #FF0000);",
        "CreateWindow(\"x\", 1, 0, 0, 10.0, 10, TRUE);",
        "CreateCamera(\"x\", 0, 0, 100.5);",
        "CreateName(\"\");",
        "CreateProcess(\"x\", 1, 0, 0, \"main\");",
        "CreateProcess(\"x\", 1, 0, 0, \"nothing\");",
        "CreateColor(\"missing/x\", 1, 0, 0, 10, 10, #FF0000);",
    };
    for (const char* statement : statements) {
        SCOPED_TRACE(statement);
        Run(statement);
        // Nothing is deleted between the statements, so a node that one of them made by mistake
        // would fail the later ones as well; the first trace reported is the one to look at.
        EXPECT_EQ(NodeCount(), 0);
    }
}

// A name longer than its field is cut where the field ends (127 bytes): the statement makes
// the node of the cut name, and a later name that differs only past the cut reaches it.
TEST_F(PictureStatements, ANameTooLongForItsFieldIsCutWhereTheFieldEnds) {
    // NodeNameSize counts the closing zero, so one less is the longest name that is kept whole.
    Run("CreateName(\"" + std::string(NodeNameSize - 1, 'a') + "\");");
    EXPECT_EQ(NodeCount(), 1) << "127 bytes fit";
    const std::string kept(NodeNameSize - 1, 'b');
    // 132 characters, of which the last five, "first", are cut off.
    Run("CreateName(\"" + kept + "first\");");
    EXPECT_EQ(NodeCount(), 2);
    SceneNode* node = Node(kept.c_str());
    ASSERT_NE(node, nullptr);
    // CreateName gives the node no sprite. The sprite found at the end therefore shows that the
    // second statement reached this very name.
    EXPECT_EQ(node->Sprite, nullptr);
    Run("CreateColor(\"" + kept + "second\", 1, 0, 0, 10, 10, #FF0000);");
    EXPECT_EQ(NodeCount(), 2) << "the same node, made again";
    // Looked up again because the statement made the node anew, so the earlier pointer may no
    // longer be used.
    node = Node(kept.c_str());
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->Sprite, nullptr);
}

// The expression's node functions qualify and cut a node name as the statements do: a node
// made and moved under a name too long for its field, with the block's folder or without,
// is found again under the same long name, also when a text variable holds it.
TEST_F(PictureStatements, NodeFunctionsFindANodeMadeUnderAnOverlongName) {
    for (const OverlongName& k : OverlongNames()) {
        SCOPED_TRACE(std::string(k.folder) + "/" + std::to_string(k.name.size()));
        EnterFolder(k.folder);
        const std::string quoted = "\"" + k.name + "\"";
        Run("CreateTexture(" + quoted + ", 1, 0, 0, \"a.png\");");
        // A move of 700 ms gives the time functions something to report.
        Run("Move(" + quoted + ", 700, 10, 10, NULL, NULL);");
        Frame();
        // The value assigned to $r is also what the evaluation returns, so the tests need not read
        // the variable back.
        const auto eval = [&](const std::string& expression) {
            return EvaluateExpression(nullptr, block_, expression.c_str());
        };
        // 4 and 2 are the width and height of a.png, so the function did find the texture.
        EXPECT_EQ(eval("$r=ImageHorizon(" + quoted + ")"), 4);
        EXPECT_EQ(eval("$r=ImageVertical(" + quoted + ")"), 2);
        EXPECT_EQ(eval("$r=DurationTime(" + quoted + ")"), 700);
        // Remaining and passed time are read one after the other with no Frame() between them, so
        // together they must make the full 700.
        const int remain = eval("$r=RemainTime(" + quoted + ")");
        const int passed = eval("$r=PassageTime(" + quoted + ")");
        EXPECT_GT(remain, 0);
        EXPECT_GT(passed, 0) << "one frame ran";
        EXPECT_EQ(remain + passed, 700);
        // The variable is given the long name uncut and without its folder, so both have to be
        // dealt with when the name is used.
        eval("$who=" + quoted);
        EXPECT_EQ(eval("$r=DurationTime($who)"), 700) << "the name held by a text variable";
        EXPECT_EQ(eval("$r=ImageHorizon($who)"), 4);
        // The next EnterFolder must start with no folder, or its folder node would be looked for
        // under the one deleted here.
        block_->ObjectFolder[0] = 0;
        DeleteNodes("*", context_->Id);
    }
}

// The statements that take another node's picture by name qualify and cut that name as the
// node's creation did: a colour node made under a name too long for its field, with the block's
// folder or without, lends its picture under the same long name to a texture, a replaced
// picture, a paste and a scroll bar's knob.
TEST_F(PictureStatements, StatementsTakeThePictureOfANodeMadeUnderAnOverlongName) {
    for (const OverlongName& k : OverlongNames()) {
        SCOPED_TRACE(std::string(k.folder) + "/" + std::to_string(k.name.size()));
        EnterFolder(k.folder);
        // Node() is given a node's full path, whereas the statements put the block's folder in
        // front themselves, so lookups here must add it.
        const std::string at = k.folder[0] ? std::string(k.folder) + "/" : "";
        const std::string quoted = "\"" + k.name + "\"";
        Run("CreateColor(" + quoted + ", 1, 0, 0, 8, 6, #00FF00);");
        char made[ObjectNameSize];
        ASSERT_EQ(QualifyObjectName(k.name.c_str(), k.folder, made), 1);
        // Makes sure that the case really tests a cut: a name that fitted whole would pass all the
        // checks below without proving anything.
        ASSERT_LT(std::strlen(made), at.size() + k.name.size()) << "the name was cut";
        SceneNode* source = Node(made);
        ASSERT_NE(source, nullptr);
        ASSERT_NE(source->Sprite, nullptr);
        const Image* picture = source->Sprite->Picture;
        // Gives null when the node or its sprite is missing, so a statement that failed is
        // reported as a wrong picture instead of ending in a crash.
        const auto shown = [&](const char* name) -> const Image* {
            SceneNode* node = Node((at + name).c_str());
            return node && node->Sprite ? node->Sprite->Picture : nullptr;
        };
        // A missing picture reads as 0, which matches neither of the colours compared with it.
        const auto rgb = [](const Image* image, int x, int y) {
            return image ? ImagePixel(image, x, y) & 0xFFFFFFu : 0u;
        };

        Run("CreateTexture(\"t\", 2, 100, 0, " + quoted + ");");
        EXPECT_EQ(shown("t"), picture) << "CreateTexture borrows the picture";

        Run("CreateColor(\"s\", 2, 200, 0, 16, 16, #FF0000);");
        Run("SetImage(\"s\", " + quoted + ");");
        const Image* replaced = shown("s");
        ASSERT_NE(replaced, nullptr);
        // Unlike the borrowed picture above this is a separate Image, so its size and a pixel are
        // checked instead of the pointer.
        EXPECT_NE(replaced, picture) << "SetImage takes a copy";
        EXPECT_EQ(replaced->width, 8) << "SetImage";
        EXPECT_EQ(replaced->height, 6) << "SetImage";
        EXPECT_EQ(rgb(replaced, 0, 0), 0x00FF00u) << "SetImage";

        Run("CreateColor(\"c\", 2, 300, 0, 16, 16, #FF0000);");
        Run("SetComposite(\"c\", 4, 4, " + quoted + ");");
        EXPECT_EQ(rgb(shown("c"), 4, 4), 0x00FF00u) << "SetComposite";
        // The 8 x 6 picture pasted at 4, 4 covers columns 4 to 11 and rows 4 to 9, so this is its
        // last pixel, and 3, 3 must still be the red underneath.
        EXPECT_EQ(rgb(shown("c"), 11, 9), 0x00FF00u) << "SetComposite";
        EXPECT_EQ(rgb(shown("c"), 3, 3), 0xFF0000u);

        Run("CreateScrollbar(\"bar\", 2, 400, 100, 600, 100, 0, HORIZONTAL, " + quoted + ");");
        EXPECT_EQ(shown("bar"), picture) << "the scroll bar's knob shows the picture";

        block_->ObjectFolder[0] = 0;
        DeleteNodes("*", context_->Id);
    }
}

TEST_F(PictureStatements, RecordedCreatorStatementsMakeTheSameNodesAgain) {
    // Written exactly as they are recorded, without spaces after the commas, so that each can be
    // compared with its node's CreatorStatement as it stands.
    const char* statements[] = {
        "CreateColor(\"c\",3,10,20,30,40,#123456);",
        "LoadColor(\"l\",8,8,#654321);",
        "CreateTexture(\"t\",2,CENTER,MIDDLE,\"a.png\");",
        "CreateAnimation(\"a\",2,INRIGHT,INBOTTOM,\"a.png\");",
        "CreateClipTexture(\"ct\",2,7,8,1,0,2,2,\"a.png\");",
        "CreateFrame(\"f\",2,@5,@6,\"#00FF00\",\"a.png\");",
        "CreateMask(\"m\",2,0,0,\"a.png\",TRUE);",
        "LoadImage(\"i\",\"a.png\");",
        "LoadClipImage(\"ci\",0,0,2,1,\"a.png\");",
        "CreateWindow(\"w\",1,5,6,70,80,TRUE);",
        "CreateCamera(\"k\",1,2,300);",
        "CreateName(\"g\");",
    };
    // In the order of the statements above, since the loop pairs the two lists by index; the
    // assertion below catches a list that was extended alone.
    const char* paths[] = {"c", "l", "t", "a", "ct", "f", "m", "i", "ci", "w", "k", "g"};
    static_assert(std::size(statements) == std::size(paths));
    for (const char* statement : statements)
        Run(statement);
    // One node at a time is deleted and made again while the others stay.
    for (size_t i = 0; i < std::size(paths); ++i) {
        SCOPED_TRACE(paths[i]);
        SceneNode* node = Node(paths[i]);
        ASSERT_NE(node, nullptr);
        // Copied before the node is deleted, because the text belongs to it.
        const std::string recorded = node->CreatorStatement;
        EXPECT_EQ(recorded, statements[i]);
        const int32_t x = node->X, y = node->Y, z = node->ZOrder;
        DeleteNodes(paths[i], context_->Id);
        ASSERT_EQ(Node(paths[i]), nullptr);
        const char* cursor = recorded.c_str();
        // The cursor points into the copy, which must live until the statement has been replayed.
        EXPECT_EQ(ReplayStatement("", context_, &cursor), 1);
        node = Node(paths[i]);
        ASSERT_NE(node, nullptr);
        // For CENTER, INRIGHT or @5 this shows that the recorded words lead to the same place a
        // second time.
        EXPECT_EQ(node->X, x);
        EXPECT_EQ(node->Y, y);
        EXPECT_EQ(node->ZOrder, z);
        EXPECT_EQ(std::string(node->CreatorStatement), recorded);
    }
}

TEST_F(PictureStatements, AProcessRunsItsBlockUpToBeginAndEndsWithItsNode) {
    // Both are set to 0 first, so a 1 found later can come from the process alone.
    SetNumberVariable("$before", 0);
    SetNumberVariable("$after", 0);
    Run("CreateProcess(\"p\", 3, 10, 20, \"proc\");");
    SceneNode* node = Node("p");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->NodeProcess, nullptr);
    // The block belongs to the script and not to the node, which is why it can still be read after
    // the node is deleted.
    ScriptBlock* process = node->NodeProcess->Block;
    EXPECT_STREQ(process->BlockName, "proc");
    EXPECT_STREQ(process->ObjectFolder, "p") << "its nodes live under the process node";
    EXPECT_EQ(process->State.load(), BlockProcessAtBegin) << "returns once it waits at begin:";
    EXPECT_EQ(Number("$before"), 1);
    // The line after begin: has not run, although the process thread is alive and waiting.
    EXPECT_EQ(Number("$after"), 0);
    EXPECT_EQ(node->X, 10);
    EXPECT_EQ(node->ZOrder, 3);
    // Kept here because deleting the node clears the handle in the block, and the thread's end is
    // still to be checked.
    const plat::Handle thread = process->ProcessThread;
    ASSERT_NE(thread, plat::kNoHandle);
    // The block runs already: a second process of it makes nothing and leaves it alone.
    Run("CreateProcess(\"other\", 0, 0, 0, \"proc\");");
    EXPECT_EQ(Node("other"), nullptr);
    // Had the refused statement touched the block, its folder would now be "other" and the nodes
    // of the running process would go to the wrong place.
    EXPECT_STREQ(process->ObjectFolder, "p");
    EXPECT_EQ(process->State.load(), BlockProcessAtBegin);
    EXPECT_EQ(process->ProcessThread, thread);
    DeleteNodes("p", context_->Id);
    EXPECT_EQ(Node("p"), nullptr);
    EXPECT_EQ(process->State.load(), BlockDone);
    // Checked straight after DeleteNodes returns, with no waiting: the deletion itself has to see
    // the thread to its end.
    EXPECT_EQ(GetThreadState(thread, nullptr), ThreadEnded);
    EXPECT_EQ(process->ProcessThread, plat::kNoHandle);
}

// The capture repaints the scene (SceneLock) before it takes ImageLock; the debug lock-order
// check aborts the other way round.
TEST_F(PictureStatements, AScreenCaptureRepaintsTheSceneOutsideTheImageLock) {
    Run("CreateColor(\"c\", 0, 0, 0, 16, 16, #FF0000);");
    SetActionsRunning(1);
    Run("LoadImage(\"shot\", \"SCREEN\");");
    ASSERT_NE(Node("shot"), nullptr);
    const Image* shot = Node("shot")->Image;
    EXPECT_EQ(shot->width, ScreenWidth);
    // No Frame() is called in this test, so the red can come only from the repaint that the
    // capture does itself.
    EXPECT_EQ(ImagePixel(shot, 5, 5), 0xFFFF0000u);
    // Both locks must be fully released again; a depth left above 0 would keep other threads out.
    EXPECT_EQ(LockDepth(ImageLock), 0);
    EXPECT_EQ(LockDepth(SceneLock), 0);
}

} // namespace
} // namespace q2
