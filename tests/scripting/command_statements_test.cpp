// The node-command statements run in a loaded context: request words and their results, locks
// against deletion, aliases, chips, anchors, shades and tones, pasting and picture replacement,
// checked on the nodes and on one frame composed into a stand-in back buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/image.h"
#include "scenegraph/afterimage_trail.h"
#include "scenegraph/request_words.h"
#include "tests/graphics/images_fixtures.h"
#include "tests/scripting/statement_scene.h"

namespace q2 {
namespace {

// What the buffer shows where no sprite is drawn. None of the test pictures contains this colour,
// so a pixel that matches it was not painted by a sprite.
constexpr uint32_t Background = 0x202020;

// An opaque RGB PNG of one colour (0xRRGGBB).
void WriteSolidPng(const std::string& path, int w, int h, uint32_t rgb) {
    const fixtures::Bytes bytes = fixtures::MakeSolidPng(w, h, rgb);
    // A failed assertion leaves only this helper, and the file is then not written.
    ASSERT_FALSE(bytes.empty());
    testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// A 4x2 PNG: red, green, blue, white over black, grey, yellow, cyan.
void WriteQuadPng(const std::string& path) {
    fixtures::PngSpec spec;
    spec.width = 4;
    spec.height = 2;
    spec.colour_type = PNG_COLOR_TYPE_RGB;
    // Three bytes a pixel, row by row: 4 x 2 x 3 = 24 values. Eight different colours let a test
    // tell from one pixel which texel it came from; grey (128, 128, 128), for instance, is texel
    // (1, 1).
    spec.samples = {255, 0, 0, 0,   255, 0,   0,   0,   255, 255, 255, 255,
                    0,   0, 0, 128, 128, 128, 255, 255, 0,   0,   255, 255};
    const fixtures::Bytes bytes = fixtures::MakePng(spec);
    ASSERT_FALSE(bytes.empty());
    testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

uint32_t Rgb(const Image* image, int x, int y) {
    // Drops the top byte, so the comparisons look at the colour alone.
    return ImagePixel(image, x, y) & 0xFFFFFFu;
}

class CommandStatements : public test::StatementScene {
  protected:
    void SetUp() override {
        // The chapter is empty because the tests feed their statements in one at a time through
        // Run; the script only has to load.
        OpenScript("cmd-stmt", "// fixture\nchapter main\n{\n}\n");
        if (HasFatalFailure())
            return;
        WriteQuadPng(folder_ + "/q.png");
        WriteSolidPng(folder_ + "/red64.png", 64, 64, 0xFF0000);
        WriteSolidPng(folder_ + "/blue100x50.png", 100, 50, 0x0000FF);
        WriteSolidPng(folder_ + "/green8.png", 8, 8, 0x00FF00);
    }
};

// The handler's result and the flag each word sets, on a picture sprite.
TEST_F(CommandStatements, DefaultWordsMatchWholeCaseSensitiveWordsEndedByBlankOrTab) {
    struct Case {
        const char* word;
        int result;
        int locked, hideable, disused;
    };
    // "Lock now" and "Lock\tnow" pass because the word ends at the blank or tab and the rest is
    // ignored. "Locked" fails although it begins with Lock, so a plain prefix match would not do.
    const Case cases[] = {
        {"Lock", 1, 1, 0, 0},     {"lock", 0, 0, 0, 0},      {"LOCK", 0, 0, 0, 0},
        {"Lock now", 1, 1, 0, 0}, {"Lock\tnow", 1, 1, 0, 0}, {"Locked", 0, 0, 0, 0},
        {"Hideable", 1, 0, 1, 0}, {"Disused", 1, 0, 0, 1},   {"", 0, 0, 0, 0},
        {"Unknown", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Run("CreateAnimation(\"s\", 1, 0, 0, \"q.png\");");
        SceneNode* node = Node("s");
        ASSERT_NE(node, nullptr);
        LockScene();
        // Calling the node's handler directly gives its return value, which a Request statement
        // would not hand back here. The scene lock is held around the call.
        EXPECT_EQ(node->NodeSlots.RequestHandler(node, c.word), c.result) << c.word;
        UnlockScene();
        EXPECT_EQ(node->Locked, c.locked) << c.word;
        EXPECT_EQ(node->Hideable, c.hideable) << c.word;
        EXPECT_EQ(node->Disused, c.disused) << c.word;
        // A node that is still locked would survive the Delete below, and the next round could not
        // start with a fresh "s".
        node->Locked = 0;
        node->Disused = 0;
        Run("Delete(\"s\");");
        ASSERT_EQ(Node("s"), nullptr);
    }
}

TEST_F(CommandStatements, ALockedNodeSurvivesDeleteUntilUnlocked) {
    Run("CreateAnimation(\"a\", 1, 0, 0, \"q.png\");");
    Run("CreateAnimation(\"b\", 1, 0, 0, \"q.png\");");
    Run("Request(\"a\", \"Lock\");");
    Run("Delete(\"*\");");
    EXPECT_NE(Node("a"), nullptr) << "the locked node stays";
    // The star matches both nodes, so the lock alone decides: "a" is passed over and the delete
    // still goes on to "b".
    EXPECT_EQ(Node("b"), nullptr) << "its unlocked sibling goes";
    Run("Request(\"a\", \"UnLock\");");
    Run("Delete(\"a\");");
    EXPECT_EQ(Node("a"), nullptr);
    EXPECT_EQ(NodeCount(), 0);
}

TEST_F(CommandStatements, DeletingANodeTakesItsLockedChildrenAndALockedParentKeepsThem) {
    Run("CreateName(\"g\");");
    Run("CreateAnimation(\"g/c1\", 1, 0, 0, \"q.png\");");
    Run("CreateAnimation(\"g/c2\", 1, 0, 0, \"q.png\");");
    Run("Request(\"g/c1\", \"Lock\");");
    Run("Request(\"g\", \"Lock\");");
    Run("Delete(\"g\");");
    EXPECT_NE(Node("g/c1"), nullptr);
    EXPECT_NE(Node("g/c2"), nullptr) << "a locked node keeps its children too";
    // The three are g, c1 and c2. Only c1 has a lock of its own; c2 is still there because the
    // delete stopped at its parent.
    EXPECT_EQ(NodeCount(), 3);
    Run("Request(\"g\", \"UnLock\");");
    // c1 is still locked at this point. Its lock holds off a delete aimed at the node itself, not
    // one that takes the parent away.
    Run("Delete(\"g\");");
    EXPECT_EQ(Node("g"), nullptr);
    EXPECT_EQ(NodeCount(), 0) << "the locked child went with its parent";
}

// Blend words: the handler's result and the mode the sprite is left with.
TEST_F(CommandStatements, BlendWordsSetTheModeAndSmoothingSkipsSolidColours) {
    struct Case {
        const char* create;
        std::vector<const char*> words;
        int lastResult;
        uint32_t mode;
    };
    // Smoothing adds a flag to the mode and does not toggle, so giving it twice leaves it on.
    // AddRender after Smoothing leaves plain BlendAdd: a render word replaces the whole mode, flag
    // included. A solid colour answers 0 and keeps BlendNormal.
    const Case cases[] = {
        {"CreateAnimation(\"s\", 1, 0, 0, \"q.png\");",
         {"Smoothing"},
         1,
         BlendNormal | BlendSmooth},
        {"CreateAnimation(\"s\", 1, 0, 0, \"q.png\");",
         {"Smoothing", "Smoothing"},
         1,
         BlendNormal | BlendSmooth},
        {"CreateAnimation(\"s\", 1, 0, 0, \"q.png\");", {"Smoothing", "AddRender"}, 1, BlendAdd},
        {"CreateAnimation(\"s\", 1, 0, 0, \"q.png\");",
         {"Smoothing", "UnSmoothing"},
         1,
         BlendNormal},
        {"CreateAnimation(\"s\", 1, 0, 0, \"q.png\");", {"SubRender"}, 1, BlendSub},
        {"CreateAnimation(\"s\", 1, 0, 0, \"q.png\");",
         {"AddRender", "NormalRender"},
         1,
         BlendNormal},
        {"CreateColor(\"s\", 1, 0, 0, 8, 8, #FF0000);", {"Smoothing"}, 0, BlendNormal},
    };
    for (const Case& c : cases) {
        Run(c.create);
        SceneNode* node = Node("s");
        ASSERT_NE(node, nullptr);
        // No handler result expected here is -1, so a case whose words were never sent would fail.
        // Each word overwrites the result, and the last one is compared.
        int result = -1;
        LockScene();
        for (const char* word : c.words)
            result = node->NodeSlots.RequestHandler(node, word);
        UnlockScene();
        EXPECT_EQ(result, c.lastResult) << c.create << " " << c.words.back();
        EXPECT_EQ(node->Sprite->BlendMode, c.mode) << c.create << " " << c.words.back();
        Run("Delete(\"s\");");
    }
    Run("CreateName(\"n\");");
    LockScene();
    EXPECT_EQ(Node("n")->NodeSlots.RequestHandler(Node("n"), "AddRender"), 0)
        << "a group node knows only the default words";
    UnlockScene();
}

TEST_F(CommandStatements, RequestStarReachesThisTreeAndPropagatingChildrenButOthersOnlyByAlias) {
    Run("CreateName(\"g\");"); // groups do not pass requests on
    Run("CreateAnimation(\"g/c\", 1, 0, 0, \"q.png\");");
    Run("CreateWindow(\"w\", 1, 0, 0, 100, 100, TRUE);");
    Run("CreateAnimation(\"w/c\", 1, 0, 0, \"q.png\");");
    // A second tree under another id stands for another context. The 100 keeps the id apart from
    // this context's own.
    const int32_t other = context_->Id + 100;
    ASSERT_EQ(AddNodeTree(other), 1);
    LockScene();
    SceneNode* foreign = CreateNode(other, "far");
    ASSERT_NE(foreign, nullptr);
    UnlockScene();
    Run("Request(\"*\", \"Hideable\");");
    EXPECT_EQ(Node("g")->Hideable, 1);
    EXPECT_EQ(Node("g/c")->Hideable, 0) << "a group keeps the request to itself";
    EXPECT_EQ(Node("w")->Hideable, 1);
    EXPECT_EQ(Node("w/c")->Hideable, 1) << "a propagating window passes it on";
    EXPECT_EQ(foreign->Hideable, 0) << "another context's tree is not walked";
    std::strcpy(foreign->Alias, "far");
    // The node, the word and the sending context are as in the star request's failed reach above;
    // only the alias is new, so it alone explains the flag being set now.
    Run("Request(\"@far\", \"Hideable\");");
    EXPECT_EQ(foreign->Hideable, 1) << "an alias reaches it";
    // The test added this tree itself and takes it away again, so that no foreign node outlives
    // it.
    RemoveNodeTree(other);
}

TEST_F(CommandStatements, AnAliasNamesOneNodeAtATimeAndIsCutToFit) {
    Run("CreateName(\"a\");");
    Run("CreateName(\"b\");");
    Run("SetAlias(\"a\", \"hero\");");
    EXPECT_STREQ(Node("a")->Alias, "hero");
    Run("SetAlias(\"b\", \"hero\");");
    EXPECT_STREQ(Node("a")->Alias, "") << "the alias moved";
    EXPECT_STREQ(Node("b")->Alias, "hero");
    LockScene();
    // The lookup by alias has to agree with the fields: with the alias moved, it must find "b" and
    // no longer "a".
    EXPECT_EQ(FindNodeByAlias("hero"), Node("b"));
    UnlockScene();
    Run("SetAlias(\"b\", \"\");");
    EXPECT_STREQ(Node("b")->Alias, "");
    // An alias from a variable longer than the field is cut, never written past it.
    SetTextVariable("$long", std::string(200, 'x').c_str());
    Run("SetAlias(\"a\", $long);");
    // The 200 characters are cut to the field's size less one, which leaves room for the
    // terminating zero that strlen relies on.
    EXPECT_EQ(std::strlen(Node("a")->Alias), sizeof(SceneNode::Alias) - 1);
    EXPECT_EQ(Node("b")->Name[0], 'b') << "the neighbouring node is untouched";
}

// SetChip: source rectangle, anchor and corners; refused rectangles leave the sprite alone.
TEST_F(CommandStatements, ChipSetsTheSourceRectangleAndRefusesEmptyOrOutsideRectangles) {
    struct Case {
        const char* args;
        bool changed;
        int16_t u0, u1, v0, v2;
    };
    // The corners hold the first and last texel, both inclusive. "1, 0, 2, 2" gives columns 1 to 1
    // + 2 - 1 = 2 and rows 0 to 1. Refused are an empty width, a negative height, a negative
    // start, 3 + 2 = 5 columns in a picture of 4, 3 rows in a picture of 2, and "2px", which is
    // not a plain number.
    const Case cases[] = {
        {"1, 0, 2, 2", true, 1, 2, 0, 1},  {"0, 1, 4, 1", true, 0, 3, 1, 1},
        {"0, 0, 0, 2", false, 0, 0, 0, 0}, {"0, 0, 2, -1", false, 0, 0, 0, 0},
        {"3, 0, 2, 1", false, 0, 0, 0, 0}, {"-1, 0, 2, 1", false, 0, 0, 0, 0},
        {"0, 0, 2, 3", false, 0, 0, 0, 0}, {"0, 0, 2px, 1", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Run("CreateAnimation(\"s\", 1, 100, 100, \"q.png\");");
        SpriteTransform* t = Node("s")->Sprite->Transform;
        // The values from before the statement are kept, because a refused rectangle must leave
        // exactly these and not merely something valid.
        const int16_t u[2] = {t->U[0], t->U[1]};
        const int16_t v[2] = {t->V[0], t->V[2]};
        Run("SetChip(\"s\", " + std::string(c.args) + ");");
        if (c.changed) {
            EXPECT_EQ(t->U[0], c.u0) << c.args;
            EXPECT_EQ(t->U[1], c.u1) << c.args;
            // Corners 1 and 2 share the right column, so both have to move; with only one changed
            // the picture would be drawn skewed.
            EXPECT_EQ(t->U[2], c.u1) << c.args;
            EXPECT_EQ(t->V[0], c.v0) << c.args;
            EXPECT_EQ(t->V[2], c.v2) << c.args;
        } else {
            EXPECT_EQ(t->U[0], u[0]) << c.args;
            EXPECT_EQ(t->U[1], u[1]) << c.args;
            EXPECT_EQ(t->V[0], v[0]) << c.args;
            EXPECT_EQ(t->V[2], v[1]) << c.args;
        }
        Run("Delete(\"s\");");
    }
}

TEST_F(CommandStatements, ChipShowsOnlyTheChosenPartOfThePicture) {
    Backdrop();
    // 4x2 picture scaled by nothing: the chip (1, 0, 2, 2) shows green, blue over grey, yellow.
    Run("CreateAnimation(\"s\", 1, 100, 100, \"q.png\");");
    Run("SetChip(\"s\", 1, 0, 2, 2);");
    Frame();
    EXPECT_EQ(buffer_.At(100, 100), 0x00FF00u) << "the chip's top-left texel (1, 0)";
    EXPECT_EQ(buffer_.At(100, 101), 0x808080u) << "the chip's texel (1, 1) below it";
    // Nothing outside the chip's columns 1 and 2 shows anywhere near the sprite.
    for (int y = 96; y < 106; ++y)
        for (int x = 96; x < 106; ++x) {
            const uint32_t c = buffer_.At(x, y);
            // Allowed are the background and the four texels of columns 1 and 2. Red, white, black
            // and cyan belong to columns 0 and 3, so one of them here would mean that drawing
            // reached past the chip.
            EXPECT_TRUE(c == Background || c == 0x00FF00u || c == 0x0000FFu || c == 0x808080u ||
                        c == 0xFFFF00u)
                << std::hex << c << " at " << std::dec << x << "," << y;
        }
    EXPECT_EQ(buffer_.At(102, 100), Background) << "the chip is two pixels wide";
}

TEST_F(CommandStatements, VertexMovesTheAnchorAndARejectedWordChangesNothing) {
    Run("CreateAnimation(\"s\", 1, 100, 100, \"green8.png\");");
    SpriteTransform* t = Node("s")->Sprite->Transform;
    Run("SetVertex(\"s\", left, top);");
    EXPECT_EQ(t->AnchorX, 0);
    EXPECT_EQ(t->AnchorY, 0);
    Run("SetVertex(\"s\", right, bottom);");
    // The picture is 8x8 and the far anchor is 8, the full width, not the last texel 7 as in a
    // chip's corners.
    EXPECT_EQ(t->AnchorX, 8);
    EXPECT_EQ(t->AnchorY, 8);
    Run("SetVertex(\"s\", averyveryverylongword, top);");
    EXPECT_EQ(t->AnchorX, 8) << "a word the anchor setter refuses leaves it";
    // A node with an active trail starts its copies again at the new anchor, with the trail's
    // own count, opacity and lag.
    Run("SetBlur(\"s\", TRUE, 2, 600, 120);");
    AfterimageTrail& trail = Node("s")->AfterimageTrail;
    ASSERT_EQ(trail.TrailActive, 1);
    // Kept only to be compared with the later pointer. The buffer may be gone after SetVertex, so
    // it must not be read through this.
    const SpriteTransform* before = trail.CopyTransforms;
    Run("SetVertex(\"s\", left, top);");
    EXPECT_NE(trail.CopyTransforms, before) << "a new copy buffer";
    // 2, 600 and 120 are the values given to SetBlur above; a restart with defaults would lose
    // them.
    EXPECT_EQ(trail.CopyCount, 2);
    EXPECT_EQ(trail.CopyOpacity, 600);
    EXPECT_EQ(trail.LagMs, 120);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(trail.CopyTransforms[k].AnchorX, 0) << k;
        EXPECT_EQ(trail.CopyTransforms[k].AnchorY, 0) << k;
    }
}

TEST_F(CommandStatements, ShadeWordsInAnyCaseGiveTheSameCodeAndAnEmptyWordNothing) {
    const char* spellings[] = {"MEDIUM", "medium", "Medium"};
    for (const char* word : spellings) {
        // The image is loaded anew for each spelling, so a code left over from the round before
        // cannot make a failing word look right.
        Run("LoadImage(\"i\", \"q.png\");");
        Run(std::string("SetShade(\"i\", ") + word + ");");
        EXPECT_EQ(Node("i")->Image->shade_code, ShadeCodeMedium) << word;
        Run("Delete(\"i\");");
    }
    Run("LoadImage(\"i\", \"q.png\");");
    Run("SetShade(\"i\", );");
    EXPECT_EQ(Node("i")->Image->shade_code, 0);
}

TEST_F(CommandStatements, ToneOnASpriteOverAnotherNodesPictureChangesOnlyItsOwnCopy) {
    Backdrop();
    Run("LoadImage(\"src\", \"q.png\");");
    Run("CreateTexture(\"s\", 1, 100, 100, \"src\");");
    Image* shared = Node("src")->Image;
    // Until a tone is set the sprite shows the very image of "src", with no copy made. A tone
    // applied in place would therefore recolour both nodes.
    ASSERT_EQ(Node("s")->Sprite->Picture, shared);
    Run("SetTone(\"s\", MONOCHROME);");
    Image* own = Node("s")->Sprite->Picture;
    EXPECT_NE(own, shared) << "the sprite got a copy";
    // The owner field ties the copy to "s". That is what lets it outlive "src" at the end of this
    // test, whereas a sprite still showing a borrowed picture is dropped when the picture's node
    // goes.
    EXPECT_EQ(own->owner, Node("s"));
    EXPECT_EQ(Rgb(shared, 0, 0), 0xFF0000u) << "the other node's picture keeps its colour";
    const uint32_t grey = Rgb(own, 0, 0);
    EXPECT_EQ(grey >> 16 & 0xFF, grey & 0xFF) << "monochrome gives equal channels";
    EXPECT_EQ(grey >> 8 & 0xFF, grey & 0xFF);
    Frame();
    EXPECT_EQ(buffer_.At(100, 100), grey);
    // Deleting the source afterwards does not take the copy with it.
    Run("Delete(\"src\");");
    ASSERT_NE(Node("s")->Sprite, nullptr);
    EXPECT_EQ(Node("s")->Sprite->Picture, own);
}

// The paste into a 64x64 red picture of a 100x50 blue one: the blue area for each position.
TEST_F(CommandStatements, CompositeCopiesTheClippedSourceAndRefusesPositionsPastTheImage) {
    struct Case {
        const char* at;
        int left, top, right, bottom; // blue rectangle, right and bottom exclusive; 0 0 0 0: none
    };
    // The source is cut on both sides. At "10, 20" it would reach 110 and 70, so the image's edge
    // leaves 64 - 10 = 54 columns and 64 - 20 = 44 rows. At "-10, -5" its first 5 rows fall
    // outside and 50 - 5 = 45 remain, while the 90 columns left are cut to 64. At "-200, 0" it
    // ends at -100 and nothing lands.
    const Case cases[] = {
        {"10, 20", 10, 20, 64, 64}, // 54 columns, 44 rows
        {"65, 0", 0, 0, 0, 0},      {"0, 65", 0, 0, 0, 0},  {"-10, -5", 0, 0, 64, 45},
        {"-200, 0", 0, 0, 0, 0},    {"0, 0", 0, 0, 64, 50}, {"10px, 0", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Run("LoadImage(\"t\", \"red64.png\");");
        Run("SetComposite(\"t\", " + std::string(c.at) + ", \"blue100x50.png\");");
        const Image* image = Node("t")->Image;
        int blue = 0;
        // One flag for the whole picture gives a single failure for each case in place of up to
        // 4096, one for each pixel.
        bool inside = true;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool expected = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                const bool isBlue = Rgb(image, x, y) == 0x0000FFu;
                blue += isBlue;
                if (isBlue != expected)
                    inside = false;
            }
        EXPECT_TRUE(inside) << c.at;
        // For "10, 20" this is 54 x 44 = 2376 pixels. The empty rectangles give 0, so a refused
        // paste must leave no blue at all.
        EXPECT_EQ(blue, (c.right - c.left) * (c.bottom - c.top)) << c.at;
        // The format is looked at only where something was pasted; a refused paste makes no
        // promise about it here.
        if (blue) {
            EXPECT_EQ(image->format, ImageFormatComposite) << c.at;
        }
        Run("Delete(\"t\");");
    }
}

TEST_F(CommandStatements, CompositeFromANodeLeavesThatNodesPictureAndShowsInTheFrame) {
    Backdrop();
    Run("LoadImage(\"src\", \"green8.png\");");
    Run("CreateAnimation(\"s\", 1, 200, 200, \"red64.png\");");
    Image* source = Node("src")->Image;
    Run("SetComposite(\"s\", 4, 4, \"src\");");
    EXPECT_EQ(Node("src")->Image, source);
    EXPECT_EQ(Rgb(source, 0, 0), 0x00FF00u);
    Frame();
    EXPECT_EQ(buffer_.At(200, 200), 0xFF0000u);
    // The 8x8 green square is pasted at (4, 4) of a sprite standing at (200, 200), so it covers
    // 204 to 211 each way. The samples take its first and last pixel, and 212 is red again.
    EXPECT_EQ(buffer_.At(204, 204), 0x00FF00u);
    EXPECT_EQ(buffer_.At(211, 211), 0x00FF00u);
    EXPECT_EQ(buffer_.At(212, 212), 0xFF0000u);
}

TEST_F(CommandStatements, SetImageFromAFileOrANodeGivesEachNodeAPictureOfItsOwn) {
    Backdrop();
    Run("CreateAnimation(\"s1\", 1, 100, 100, \"q.png\");");
    Run("CreateAnimation(\"s2\", 1, 300, 100, \"q.png\");");
    // The pattern matches both sprites in one statement, which is where a picture loaded once
    // could end up shared. "src" begins with s as well, but it is loaded only later and is not
    // touched.
    Run("SetImage(\"s*\", \"green8.png\");");
    Image* a = Node("s1")->Sprite->Picture;
    Image* b = Node("s2")->Sprite->Picture;
    EXPECT_NE(a, b) << "one file picture is never shared by two nodes";
    EXPECT_EQ(a->owner, Node("s1"));
    EXPECT_EQ(b->owner, Node("s2"));
    EXPECT_TRUE(a->format & ImageRuntimeFlag);
    EXPECT_EQ(Node("s1")->Sprite->X, 100) << "the position stays";
    Frame();
    EXPECT_EQ(buffer_.At(100, 100), 0x00FF00u);
    // The second sprite starts at (300, 100), so (307, 107) is the last pixel of its 8x8 picture.
    EXPECT_EQ(buffer_.At(307, 107), 0x00FF00u);
    // From another node: a copy; changing that node later leaves this one alone.
    Run("LoadImage(\"src\", \"red64.png\");");
    Run("SetImage(\"s1\", \"src\");");
    EXPECT_NE(Node("s1")->Sprite->Picture, Node("src")->Image);
    // Inverting "src" would turn its red to cyan. "s1" still reading red shows that SetImage took
    // a copy and not a reference.
    Run("SetTone(\"src\", NEGAPOSI);");
    EXPECT_EQ(Rgb(Node("s1")->Sprite->Picture, 0, 0), 0xFF0000u);
    Run("Delete(\"src\");");
    ASSERT_NE(Node("s1")->Sprite, nullptr);
    Frame();
    // The 64x64 picture at (100, 100) ends at 163, so its last corner is drawn although "src" has
    // been deleted.
    EXPECT_EQ(buffer_.At(163, 163), 0xFF0000u);
}

TEST_F(CommandStatements, SetImageOnAnImageNodeReplacesItAndMasksRefuseIt) {
    Run("LoadImage(\"i\", \"q.png\");");
    Run("SetImage(\"i\", \"green8.png\");");
    // The width goes from the 4 of q.png to 8, which tells the two pictures apart without reading
    // pixels.
    EXPECT_EQ(Node("i")->Image->original_width, 8);
    EXPECT_EQ(Node("i")->Image->owner, Node("i"));
    Run("CreateMask(\"m\", 1, 0, 0, \"q.png\", FALSE);");
    ASSERT_NE(Node("m"), nullptr);
    Sprite* before = Node("m")->Sprite;
    Run("SetImage(\"m\", \"green8.png\");");
    // The same sprite pointer as before shows that the mask was left alone and not rebuilt with an
    // equal picture.
    EXPECT_EQ(Node("m")->Sprite, before);
    Run("SetImage(\"i\", \"missing.png\");");
    EXPECT_EQ(Node("i")->Image->original_width, 8) << "no picture, no change";
}

TEST_F(CommandStatements, DeletingANodeWhosePictureAnotherShowsLeavesThatOneIdleAndUnsaveable) {
    Backdrop();
    Run("LoadImage(\"src\", \"green8.png\");");
    Run("CreateTexture(\"s\", 1, 100, 100, \"src\");");
    Frame();
    EXPECT_EQ(buffer_.At(100, 100), 0x00FF00u);
    // Set by hand so that the check for 0 below can only pass if the deletion cleared it.
    Node("s")->Saveable = 1;
    Run("Delete(\"src\");");
    SceneNode* s = Node("s");
    ASSERT_NE(s, nullptr);
    // The node itself stays, but without a sprite, so nothing goes on pointing at the deleted
    // picture. An idle render slot keeps the next frame from drawing it.
    EXPECT_EQ(s->Sprite, nullptr);
    EXPECT_EQ(s->NodeSlots.RenderSlot, SlotIdle);
    EXPECT_EQ(s->Saveable, 0);
    Frame();
    EXPECT_EQ(buffer_.At(100, 100), Background);
}

TEST_F(CommandStatements, DisableHidesSpritesAndDeleteClearsTheirArea) {
    Backdrop();
    Run("CreateColor(\"a\", 1, 10, 10, 10, 10, #FF0000);");
    Run("CreateColor(\"b\", 1, 30, 10, 10, 10, #0000FF);");
    // This frame puts both squares into the buffer first. Without it the background checks at the
    // end would pass even if nothing were ever cleared.
    Frame();
    EXPECT_EQ(buffer_.At(12, 12), 0xFF0000u);
    Run("Disable(\"a\");");
    // Disable leaves the node in place and works through the opacity, while Delete removes "b"
    // altogether. The next frame has to repaint the background over both areas.
    EXPECT_EQ(Node("a")->Sprite->Opacity, 0);
    Run("Delete(\"b\");");
    Frame();
    EXPECT_EQ(buffer_.At(12, 12), Background);
    EXPECT_EQ(buffer_.At(32, 12), Background);
}

} // namespace
} // namespace q2
