// Drawing only the dirty rectangle gives the same back buffer as drawing everything: a seeded
// random run of node creations, deletions, re-creations, Erase and Enter through the real
// creators and request handlers, frames
// drawn on the calling thread into the real back buffer (SDL's dummy video driver), and after
// every frame the back buffer compared byte for byte with a full redraw of the same scene. A
// table adds, once each, the commands and system variables that change at once whether or how a
// node draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/heap.h"
#include "core/windows.h"
#include "graphics/effect_states.h"
#include "graphics/effects.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "scene_support.h"
#include "scenegraph/afterimage_trail.h"
#include "scenegraph/buttons.h"
#include "scenegraph/cube_node.h"
#include "scenegraph/effect_node.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/timed_actions.h"
#include "scripting/script_variable.h"
#include "scripting/system_variables.h"
#include "tests/text/text_layout_support.h"
#include "text/backlog.h"
#include "text/backlog_node.h"
#include "text/backlog_record.h"
#include "text/text_layout.h"
#include "text/text_node.h"
#include "text/text_reveal.h"

namespace q2 {
namespace {

constexpr int32_t Key = 7;
constexpr int NamePool = 10;

constexpr char MosaicName[] = "Mosaic";
constexpr char RippleName[] = "Ripple";
constexpr char SpiralName[] = "Spiral";

// Ends the effect of the node at the path as thrown away.
void EndEffectOf(const char* path) {
    LockScene();
    EndNodeEffect(FindNodeByPath(FindTreeFirstNode(Key), path));
    UnlockScene();
}

// An effect that runs on through a case however slowly the machine lets the case go: its end is
// always the case's own doing.
constexpr int32_t LastingEffectMs = 3600000;

// Ends the effect of the node at the path, which must still run: an effect that ended by itself
// first would leave the case proving nothing of its end.
void EndRunningEffectOf(const char* path) {
    const SceneNode* node = FindNodeByPath(FindTreeFirstNode(Key), path);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->EffectState, nullptr) << "the effect ended before the case ended it";
    EndEffectOf(path);
}

// Lets the actions run, as the wait that follows a script's change does.
void LetActionsRun() {
    LockScene();
    SetActionsRunning(1);
    UnlockScene();
}

intptr_t TestProc(plat::Window* window, uint32_t message, uint64_t wparam, int64_t lparam) {
    return plat::DefaultWindowProc(window, message, wparam, lparam);
}

std::vector<uint32_t> BackBufferCopy() {
    int32_t w = 0, h = 0;
    uint32_t* pixels = nullptr;
    LockBackBuffer(&w, &h, &pixels, nullptr);
    std::vector<uint32_t> copy(pixels, pixels + static_cast<size_t>(w) * h);
    UnlockBackBuffer();
    return copy;
}

// The first differing pixel, for the failure message.
std::string FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "(%zu,%zu): incremental %08X, full %08X",
                          i % ScreenWidth, i / ScreenWidth, a[i], b[i]);
            return text;
        }
    return "none";
}

// The engine, the real back buffer on SDL's dummy video driver and the scene, once for every
// test of the program. The render thread stays suspended: frames are drawn by the tests.
class SceneEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(test::StartEngineForScene());
        ASSERT_EQ(plat::InitWindowing(), 1);
        host_ = plat::CreateHostWindow("dirty rectangle proof", 800, 600, TestProc);
        ASSERT_NE(host_, nullptr);
        WindowState.GameWindow = host_;
        WindowState.Viewport = plat::Rect{0, 0, 800, 600};
        WindowState.WindowsCreated = 1;
        Core.ScaledFullScreen = 0;
        Core.ScalingMethod = 0;
        ASSERT_EQ(InitScreen(), 1);
        text_test::UseIpaGothicText();
        BuildEffectTables();
        ASSERT_EQ(StartScene(), 1);
        ASSERT_EQ(IsRenderThreadRunning(), 0);
    }
    void TearDown() override {
        test::StopEngineForScene();
        ReleaseScreen();
        WindowState.WindowsCreated = 0;
    }

  private:
    plat::Window* host_ = nullptr;
};

const ::testing::Environment* const g_scene =
    ::testing::AddGlobalTestEnvironment(new SceneEnvironment);

class SceneFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        test::UseInstantPacer();
        Core.TextHidden = 0;
        Core.TextEraseLock = 0;
        // The system variables take effect without writing a common file.
        Core.SaveEnabled = 0;
        ASSERT_EQ(AddNodeTree(Key), 1);
    }
    void TearDown() override {
        RemoveNodeTree(Key);
        SetFramePacer(nullptr);
    }

    static void Frame() {
        LockScene();
        UpdateAllNodes();
        DrawFrame();
        UnlockScene();
    }

    // A picture of one colour at (x, y): drawn by the fill path when opaque, by its alpha else.
    static int MakeColour(const char* path, int32_t z, int x, int y, int w, int h, uint32_t colour,
                          int alpha) {
        Sprite* sprite = CreateBlankSprite(w, h, colour, alpha);
        if (!sprite)
            return 0;
        if (alpha == 255)
            sprite->Picture->format = ImageFormatColour;
        const std::string xs = std::to_string(x), ys = std::to_string(y);
        NodeCreateArgs args{Key, path, "", "CreateColor();", z, xs.c_str(), ys.c_str()};
        return CreateSpriteNode(sprite, args);
    }

    // A picture in a corner that stays and an opaque one that changes.
    static void KeptAndSprite() {
        MakeColour("kept", 0, 0, 0, 100, 100, 0x00FF00, 255);
        MakeColour("sprite", 1, 200, 150, 120, 90, 0xFF0000, 255);
    }

    // A picture answering the request words of a text node.
    static void TextHandledPicture() {
        MakeColour("text", 1, 200, 150, 120, 90, 0xFF0000, 255);
        Node("text")->NodeSlots.RequestHandler = TextRequestHandler;
    }

    static SceneNode* Node(const char* path) {
        return FindNodeByPath(FindTreeFirstNode(Key), path);
    }

    // An opaque picture of bands in several colours, for changes to its pixels.
    static int MakePicture(const char* path, int32_t z, int x, int y, int w, int h) {
        Sprite* sprite = CreateBlankSprite(w, h, 0, 255);
        if (!sprite)
            return 0;
        Image* image = sprite->Picture;
        image->format = ImageFormatBmp;
        for (int r = 0; r < image->height; ++r)
            for (int c = 0; c < image->width; ++c)
                reinterpret_cast<uint32_t*>(image->rows[r])[c] =
                    0xFF000000u | static_cast<uint32_t>(c * 7 % 256) << 16 |
                    static_cast<uint32_t>(r * 5 % 256) << 8 | static_cast<uint32_t>((c + r) % 256);
        const std::string xs = std::to_string(x), ys = std::to_string(y);
        NodeCreateArgs args{Key, path, "", "CreateTexture();", z, xs.c_str(), ys.c_str()};
        return CreateSpriteNode(sprite, args);
    }

    // A picture in a corner that stays and a banded one that changes.
    static void KeptAndPicture() {
        MakeColour("kept", 0, 0, 0, 100, 100, 0x00FF00, 255);
        MakePicture("sprite", 1, 200, 150, 200, 100);
    }

    // Over a full-screen cover (so a frame draws its dirty rectangle alone): a picture in a
    // corner that stays and a banded one of 200 x 100 at (300, 250).
    static void KeptAndPictureOverCover() {
        MakeColour("cover", 0, 0, 0, 800, 600, 0x404040, 255);
        MakeColour("kept", 1, 0, 0, 100, 100, 0x00FF00, 255);
        MakePicture("sprite", 2, 300, 250, 200, 100);
    }

    // A banded opaque picture over the whole screen in front of a blue one.
    static void PictureOverABackground() {
        MakeColour("cover", 0, 0, 0, 800, 600, 0x0000FF, 255);
        MakePicture("sprite", 2, 0, 0, 800, 600);
    }

    // Over a full-screen cover, a window of 200 x 150 at (300, 250) showing what it clips of its
    // child, a banded picture as large as the screen.
    static void WindowOverABandedPicture() {
        MakeColour("cover", 0, 0, 0, 800, 600, 0x404040, 255);
        ASSERT_EQ(
            CreateWindowNode("TRUE", "200", "150",
                             NodeCreateArgs{Key, "window", "", "CreateWindow();", 1, "300", "250"}),
            1);
        MakePicture("window/inside", 2, 0, 0, ScreenWidth, ScreenHeight);
    }

    // A texture at (450, 380) made from the picture of KeptAndPictureOverCover.
    static void ViewerOfTheSprite() { ShowPictureOf("sprite", "viewer", 450, 380); }

    // A mask at (50, 380) made from the picture of KeptAndPictureOverCover.
    static void MaskOfTheSprite() { MaskOfPicture("sprite", 50, 380, 3); }

    // A picture in a corner that stays and a translucent one over a grey background.
    static void TranslucentOverBackground() {
        MakeColour("cover", 0, 0, 0, 800, 600, 0x404040, 255);
        MakeColour("kept", 1, 0, 0, 100, 100, 0x00FF00, 255);
        MakeColour("sprite", 2, 200, 150, 120, 90, 0xC08020, 128);
    }

    // Over a full-screen cover (so a frame draws its dirty rectangle alone): a banded picture
    // and a second node showing that picture elsewhere, as CreateTexture of a node's name makes
    // it.
    static void PictureAndItsViewer() {
        MakeColour("cover", 0, 0, 0, 800, 600, 0x404040, 255);
        MakePicture("owner", 1, 100, 100, 200, 100);
        ShowPictureOf("owner", "viewer", 450, 350);
    }

    // Over a full-screen cover: three banded pictures, shown by no other node, by one and by
    // two, as CreateTexture of a node's name makes them.
    static void PicturesShownByNoneOneAndTwo() {
        MakeColour("cover", 0, 0, 0, 800, 600, 0x404040, 255);
        for (int i = 0; i < 3; ++i) {
            const std::string owner = "owner" + std::to_string(i);
            MakePicture(owner.c_str(), 1, 20 + 260 * i, 20, 200, 100);
            for (int k = 0; k < i; ++k)
                ShowPictureOf(owner.c_str(),
                              ("viewer" + std::to_string(i) + std::to_string(k)).c_str(),
                              20 + 260 * i, 200 + 150 * k);
        }
    }

    // A node at (x, y) showing the picture of the node at owner, made from its name.
    static void ShowPictureOf(const char* owner, const char* viewer, int x, int y) {
        LockScene();
        Sprite* view = CreateSpriteForImage(FindNodeImage(owner, "", Key));
        UnlockScene();
        const std::string xs = std::to_string(x), ys = std::to_string(y);
        NodeCreateArgs args{Key, viewer, "", "CreateTexture();", 1, xs.c_str(), ys.c_str()};
        ASSERT_EQ(CreateSpriteNode(view, args), 1);
    }

    // A mask at (x, y) made from the picture of the node at owner, and its child, a red picture
    // of 300 x 200 50 pixels left of it and 30 above, which draws through it.
    static void MaskOfPicture(const char* owner, int x, int y, int32_t z) {
        LockScene();
        Sprite* mask = CreateSpriteForImage(FindNodeImage(owner, "", Key));
        UnlockScene();
        const std::string xs = std::to_string(x), ys = std::to_string(y);
        NodeCreateArgs args{Key, "mask", "", "CreateMask();", z, xs.c_str(), ys.c_str()};
        ASSERT_EQ(CreateMaskNode("FALSE", mask, args), 1);
        MakeColour("mask/child", z + 1, x - 50, y - 30, 300, 200, 0xFF0000, 255);
    }

    // Over a full-screen cover, a banded picture and a mask made from it at (450, 350).
    static void PictureAndAMaskOfIt() {
        MakeColour("cover", 0, 0, 0, 800, 600, 0x404040, 255);
        MakePicture("owner", 1, 100, 100, 200, 100);
        MaskOfPicture("owner", 450, 350, 2);
    }

    // A distortion running on the picture of PictureAndItsViewer, the viewer made from the
    // picture meanwhile (it shows the picture the effect draws).
    template <const char* Effect> static void ViewerMadeDuringADistortion() {
        MakeColour("cover", 0, 0, 0, 800, 600, 0x404040, 255);
        MakePicture("owner", 1, 100, 100, 200, 100);
        ASSERT_EQ(DrawNodeEffect("owner", Key, LastingEffectMs, Effect, 1000, 1000, nullptr,
                                 nullptr, nullptr),
                  1);
        ShowPictureOf("owner", "viewer", 450, 350);
    }

    // Over a full-screen cover, the backlog's screen showing three lines of the history.
    static void ShownBacklog() {
        MakeColour("cover", 0, 0, 0, 800, 600, 0x404040, 255);
        if (!TheBacklog) {
            TheBacklog = static_cast<Backlog*>(AllocBlock(sizeof(Backlog)));
            ASSERT_NE(TheBacklog, nullptr);
        }
        TheBacklog->WritePosition = TheBacklog->Codes;
        TheBacklog->RowTop = BacklogRowTopNormal;
        for (BacklogCode code : {'W', 'W', '\n', 'M', 'M', '\n', 'W', 'M'}) {
            *TheBacklog->WritePosition++ = code;
            TheBacklog->LineCount += IsBacklogBreak(code) ? 1 : 0;
        }
        NodeCreateArgs args{Key, "backlog", "", "CreateBacklog();", 1, nullptr, nullptr};
        ASSERT_EQ(CreateBacklogNode(args), 1);
    }

    // A text node at (200, 150) laid out in IPA Gothic, its reveal just begun.
    static void TextNode(const char* text) {
        Sprite* surface = CreateBlankSprite(300, 100, 0, 0);
        ASSERT_NE(surface, nullptr);
        TextObject* laidOut = LayoutText(text, surface);
        ASSERT_NE(laidOut, nullptr);
        laidOut->GlyphDrawSlot = BlitImage;
        NodeCreateArgs args{Key, "text", "", "CreateText();", 1, "200", "150"};
        ASSERT_EQ(CreateTextNode(surface, laidOut, args), 1);
    }

    // A text node whose reveal has ended, beside a picture that stays.
    static void RevealedText() {
        MakeColour("kept", 0, 0, 0, 100, 100, 0x00FF00, 255);
        TextNode("WWWW");
        SceneNode* node = Node("text");
        for (int i = 0; i < 100 && node->NodeSlots.TextSlot != SlotFinished; ++i) {
            LockScene();
            SetActionsRunning(1);
            RequestTextFinish(node->TextObject);
            UnlockScene();
            Frame();
        }
        ASSERT_EQ(node->NodeSlots.TextSlot, SlotFinished);
    }

    // A long text whose reveal runs, a few glyphs shown.
    static void RevealingText() {
        MakeColour("kept", 0, 0, 0, 100, 100, 0x00FF00, 255);
        TextNode("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
        SceneNode* node = Node("text");
        LetActionsRun();
        ASSERT_TRUE(testsupport::PollUntil([node] {
            Frame();
            return node->TextObject->CurrentGlyph >= 2;
        }));
        ASSERT_EQ(node->NodeSlots.TextSlot, StepText);
    }

    // Writes a system variable as a script's assignment does: the number, then the bridge.
    static void Assign(const char* name, double value) {
        ASSERT_EQ(SetNumberVariable(name, value), 1);
        ASSERT_EQ(ApplySystemVariable(name), 1);
    }

    // A hideable picture beside one that is not.
    static void HideableAndKept() {
        KeptAndSprite();
        SendNodeRequest("sprite", Key, "Hideable");
    }

    // A hideable picture made while the message window is hidden.
    static void HideableMadeWhileHidden() {
        Assign("$SYSTEM_text_erase", 1);
        HideableAndKept();
    }

    // A picture behind an opaque full-screen cover.
    static void CoverInFront() {
        MakeColour("behind", 0, 300, 200, 100, 100, 0x0000FF, 255);
        MakeColour("cover", 1, 0, 0, 800, 600, 0x404040, 255);
    }

    static void HideableCover() {
        CoverInFront();
        SendNodeRequest("cover", Key, "Hideable");
    }

    // A picture with a child picture elsewhere.
    static void ParentAndChild() {
        MakeColour("parent", 0, 100, 100, 50, 50, 0xFFFF00, 255);
        MakeColour("parent/child", 1, 300, 300, 60, 40, 0x00FFFF, 255);
    }

    // A button whose over look, shown, is larger than its usual and pressed looks; the pressed
    // look hidden.
    static void ButtonShowingALargerOverLook() {
        ASSERT_EQ(CreateNameNode("button", "", Key, ""), 1);
        for (const char* group : {"MouseUsual", "MouseOver", "MouseLeave", "MouseClick"})
            ASSERT_EQ(CreateNameNode((std::string("button/") + group).c_str(), "", Key, ""), 1);
        MakeColour("button/MouseUsual/pic", 1, 300, 200, 40, 20, 0x00FF00, 255);
        MakeColour("button/MouseOver/pic", 2, 280, 190, 80, 40, 0xFF0000, 255);
        MakeColour("button/MouseClick/pic", 3, 300, 200, 40, 20, 0x0000FF, 255);
        Node("button/MouseClick/pic")->NodeSlots.RenderSlot = SlotHidden;
    }

    // A picture whose afterimage trail has three copies to its right, where a move left them
    // while they catch up with it.
    static void TrailLeftBehind() {
        KeptAndSprite();
        ASSERT_EQ(SetNodeBlur(Key, "sprite", 1, 3, 500, 100), 1);
        SceneNode* node = Node("sprite");
        AfterimageTrail& trail = node->AfterimageTrail;
        ASSERT_NE(trail.CopyTransforms, nullptr);
        LockScene();
        for (int k = 0; k < trail.CopyCount; ++k) {
            trail.CopyX[k] = node->Sprite->X + 150 * (k + 1);
            trail.CopyY[k] = node->Sprite->Y + 40;
            ProjectSprite(&trail.CopyTransforms[k], node->CameraRecord, SpanTableRows,
                          trail.CopyX[k], trail.CopyY[k]);
        }
        trail.TrailRunning[0] = 1;
        UnlockScene();
    }

    // A cube of six faces in six colours, moved away from the eye so that it shows.
    static void Cube() {
        Image* faces[CubeFaceCount] = {};
        const uint32_t colours[CubeFaceCount] = {0xFF0000, 0x00FF00, 0x0000FF,
                                                 0xFFFF00, 0x00FFFF, 0xFF00FF};
        for (int f = 0; f < CubeFaceCount; ++f)
            faces[f] = CreateImage(64, 64, colours[f], 255);
        NodeCreateArgs args{Key, "cube", "", "CreateCube();", 1, "0", "0"};
        EXPECT_EQ(CreateCubeNode(faces, args), 1);
        StartMove(Key, nullptr, "cube", 0, "0", "0", "300", nullptr, nullptr);
        for (Image* face : faces)
            if (face && face->destroy)
                face->destroy(&face);
    }

    // Draws everything once, makes the change, draws its frame and compares that picture with a
    // full redraw of the scene after it.
    static ::testing::AssertionResult ChangeMatchesAFullRedraw(void (*change)()) {
        LetActionsRun();
        AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
        Frame();
        const std::vector<uint32_t> before = BackBufferCopy();
        change();
        LetActionsRun();
        Frame();
        const std::vector<uint32_t> incremental = BackBufferCopy();
        AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
        Frame();
        const std::vector<uint32_t> full = BackBufferCopy();
        // A change that shows nothing would prove nothing.
        if (full == before)
            return ::testing::AssertionFailure() << "the change shows nothing";
        if (incremental == full)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "first difference " << FirstDifference(incremental, full);
    }

    // A scene, a change after its first full picture, and what they show.
    struct Case {
        const char* what;
        void (*scene)();
        void (*change)();
    };

    // Each case on a tree of its own, with the message window shown again after it.
    template <size_t N> static void RunCases(const Case (&cases)[N]) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            c.scene();
            EXPECT_TRUE(ChangeMatchesAFullRedraw(c.change));
            RemoveNodeTree(Key);
            ASSERT_EQ(AddNodeTree(Key), 1);
            Core.TextEraseLock = 0;
            SetTextErase(0);
        }
    }

    // A random picture: an opaque colour as CreateColor makes it, a blank picture of one
    // translucent colour, or a picture whose every pixel has its own colour and alpha.
    static Sprite* RandomSprite(std::mt19937& random, int w, int h) {
        const uint32_t colour = random() & 0xFFFFFFu;
        switch (random() % 3) {
        case 0: {
            Sprite* sprite = CreateBlankSprite(w, h, colour, 255);
            if (sprite)
                sprite->Picture->format = ImageFormatColour;
            return sprite;
        }
        case 1:
            return CreateBlankSprite(w, h, colour, 1 + static_cast<int>(random() % 254));
        default: {
            Sprite* sprite = CreateBlankSprite(w, h, colour, 128);
            if (!sprite)
                return nullptr;
            Image* image = sprite->Picture;
            image->format = ImageFormatPng;
            for (int y = 0; y < image->height; ++y)
                for (int x = 0; x < image->width; ++x)
                    reinterpret_cast<uint32_t*>(image->rows[y])[x] = random();
            return sprite;
        }
        }
    }

    // Creates (or re-creates, replacing) a sprite node somewhere, partly off the screen at
    // times, now and then a full-screen cover; at the top level also windows clipping their
    // children and masks weighting them. A name with a '/' makes a child sprite.
    static int CreateRandomNode(std::mt19937& random, const std::string& path) {
        const bool child = path.find('/') != std::string::npos;
        const unsigned kind = child ? 9 : random() % 10;
        if (kind < 4) {
            const std::string x = std::to_string(static_cast<int>(random() % 700) - 50);
            const std::string y = std::to_string(static_cast<int>(random() % 500) - 50);
            const std::string statement = "CreateWindow(" + path + ");";
            NodeCreateArgs args{
                Key,       path.c_str(), "", statement.c_str(), static_cast<int32_t>(random() % 6),
                x.c_str(), y.c_str()};
            if (kind < 2) {
                const std::string w = std::to_string(1 + random() % 400);
                const std::string h = std::to_string(1 + random() % 300);
                return CreateWindowNode(random() % 2 ? "TRUE" : "FALSE", w.c_str(), h.c_str(),
                                        args);
            }
            // A mask picture of greys, black and white bands.
            Sprite* mask = CreateBlankSprite(1 + static_cast<int>(random() % 400),
                                             1 + static_cast<int>(random() % 300), 0, 255);
            if (!mask)
                return 0;
            Image* image = mask->Picture;
            for (int r = 0; r < image->height; ++r)
                for (int c = 0; c < image->width; ++c) {
                    const uint32_t level = (c / 16) % 3 == 0   ? 0
                                           : (c / 16) % 3 == 1 ? 255
                                                               : r % 256;
                    reinterpret_cast<uint32_t*>(image->rows[r])[c] =
                        0xFF000000u | level << 16 | level << 8 | level;
                }
            return CreateMaskNode(random() % 2 ? "TRUE" : "FALSE", mask, args);
        }
        const bool cover = random() % 8 == 0;
        const int w = cover ? 800 : 1 + static_cast<int>(random() % 420);
        const int h = cover ? 600 : 1 + static_cast<int>(random() % 320);
        const std::string x = cover ? "0" : std::to_string(static_cast<int>(random() % 900) - 100);
        const std::string y = cover ? "0" : std::to_string(static_cast<int>(random() % 700) - 100);
        Sprite* sprite = RandomSprite(random, w, h);
        if (!sprite)
            return 0;
        const std::string statement = "CreateColor(" + path + ");";
        NodeCreateArgs args{
            Key,       path.c_str(), "", statement.c_str(), static_cast<int32_t>(random() % 6),
            x.c_str(), y.c_str()};
        return CreateSpriteNode(sprite, args);
    }
};

class DirtyRectProof : public SceneFrames, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(DirtyRectProof, IncrementalFramesEqualAFullRedrawAfterEveryChange) {
    std::mt19937 random(GetParam());
    // Erase and Enter come from a stream of their own, so the run of creations and deletions
    // is the same with them.
    std::mt19937 requests(GetParam() * 7919u + 1u);
    // The first picture: everything drawn once.
    AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
    Frame();
    int created = 0, deleted = 0, partial = 0, painted = 0, masked = 0, clipped = 0;
    int erased = 0, entered = 0;
    // Paths erased and not entered since; a node made again at one of them draws anyway.
    std::vector<std::string> hidden;
    auto exists = [](const std::string& path) {
        return FindNodeByPath(FindTreeFirstNode(Key), path.c_str()) != nullptr;
    };
    // The frame after a change, compared with a full redraw.
    auto check = [&](int step, const std::string& change) -> ::testing::AssertionResult {
        // As a script's wait does: the new nodes start drawing.
        LetActionsRun();
        const DirtyRect dirty = Screen().dirty;
        if (!DirtyRectIsEmpty(dirty) &&
            (dirty.right - dirty.left) * (dirty.bottom - dirty.top) < ScreenWidth * ScreenHeight)
            ++partial;
        Frame();
        const std::vector<uint32_t> incremental = BackBufferCopy();
        AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
        Frame();
        const std::vector<uint32_t> full = BackBufferCopy();
        if (std::any_of(full.begin(), full.end(), [](uint32_t word) { return word != 0; }))
            ++painted;
        if (incremental == full)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "seed " << GetParam() << ", step " << step << " (" << change << "), dirty "
               << dirty.left << "," << dirty.top << "-" << dirty.right << "," << dirty.bottom
               << ": first difference " << FirstDifference(incremental, full);
    };
    for (int step = 0; step < 400; ++step) {
        std::string path = "n" + std::to_string(random() % NamePool);
        if (random() % 5 < 2)
            path += "/c" + std::to_string(random() % 3);
        const unsigned what = random() % 10;
        if (what < 6) {
            const int made = CreateRandomNode(random, path);
            created += made;
            SceneNode* node = made ? FindNodeByPath(FindTreeFirstNode(Key), path.c_str()) : nullptr;
            if (node && node->Sprite && node->Parent && node->Parent->MaskBuffer)
                ++masked;
            if (node && node->Sprite && node->ViewRegion && node->ViewRegion != &ScreenRegion)
                ++clipped;
        } else {
            const bool existed = exists(path);
            ASSERT_EQ(DeleteNodes(path.c_str(), Key), 1);
            if (existed) {
                ASSERT_FALSE(exists(path)) << path;
                ++deleted;
            }
        }
        ASSERT_TRUE(check(step, (what < 6 ? "create " : "delete ") + path));
        // Now and then a node is erased, or one erased before is entered again.
        if (requests() % 3 != 0)
            continue;
        std::string target = "n" + std::to_string(requests() % NamePool);
        if (requests() % 5 < 2)
            target += "/c" + std::to_string(requests() % 3);
        const char* word = "Erase";
        if (!hidden.empty() && requests() % 2) {
            const size_t pick = requests() % hidden.size();
            target = hidden[pick];
            hidden.erase(hidden.begin() + static_cast<std::ptrdiff_t>(pick));
            word = "Enter";
            entered += exists(target) ? 1 : 0;
        } else if (exists(target)) {
            hidden.push_back(target);
            ++erased;
        }
        ASSERT_EQ(SendNodeRequest(target.c_str(), Key, word), 1);
        ASSERT_TRUE(check(step, word + (" " + target)));
    }
    // The run really changed the scene in parts of the screen.
    EXPECT_GT(created, 120);
    EXPECT_GT(deleted, 30);
    EXPECT_GT(erased, 20);
    EXPECT_GT(entered, 15);
    EXPECT_GT(partial, 120);
    EXPECT_GT(painted, 300);
    // Pictures were drawn through masks and inside windows.
    EXPECT_GT(masked, 2);
    EXPECT_GT(clipped, 2);
}

// Scenes where drawing only the dirty rectangle once went wrong, each a change after a first
// full picture.
TEST_F(SceneFrames, ChangesThatOnceLeftTheIncrementalPictureWrong) {
    const Case cases[] = {
        {"a picture one row tall is deleted",
         [] {
             MakeColour("line", 0, 100, 100, 200, 1, 0xFF0000, 255);
             MakeColour("other", 0, 500, 400, 50, 50, 0x0000FF, 255);
         },
         [] { DeleteNodes("line", Key); }},
        {"a frame without a cover keeps the picture outside its dirty rectangle",
         [] {
             MakeColour("kept", 0, 0, 0, 100, 100, 0x00FF00, 255);
             MakeColour("gone", 0, 500, 400, 50, 50, 0x0000FF, 255);
         },
         [] { DeleteNodes("gone", Key); }},
        {"a cover ending at the dirty rectangle's last column, a translucent node in front",
         [] {
             MakeColour("cover", 1, 100, 100, 200, 200, 0x808080, 255);
             MakeColour("veil", 2, 100, 100, 300, 200, 0xFFFFFF, 128);
             MakeColour("chip", 3, 152, 150, 148, 40, 0xFF00FF, 128);
         },
         [] { DeleteNodes("chip", Key); }},
        {"a cover clipped by its window at the dirty rectangle's last column",
         [] {
             CreateWindowNode(
                 "TRUE", "200", "200",
                 NodeCreateArgs{Key, "window", "", "CreateWindow();", 1, "100", "100"});
             MakeColour("window/cover", 1, 0, 0, 400, 400, 0x808080, 255);
             MakeColour("veil", 5, 50, 50, 400, 300, 0xFFFFFF, 128);
             MakeColour("chip", 6, 152, 150, 148, 40, 0xFF00FF, 128);
         },
         [] { DeleteNodes("chip", Key); }},
        {"an erased picture", KeptAndSprite, [] { SendNodeRequest("sprite", Key, "Erase"); }},
        {"an erased picture in front of a cover",
         [] {
             MakeColour("cover", 0, 0, 0, 800, 600, 0x404040, 255);
             MakeColour("sprite", 1, 200, 150, 120, 90, 0xFF0000, 128);
         },
         [] { SendNodeRequest("sprite", Key, "Erase"); }},
        {"an erased cover in front of a picture", CoverInFront,
         [] { SendNodeRequest("cover", Key, "Erase"); }},
        {"an erased parent takes its child's picture with it", ParentAndChild,
         [] { SendNodeRequest("parent", Key, "Erase"); }},
        {"an erased picture entered again",
         [] {
             KeptAndSprite();
             SendNodeRequest("sprite", Key, "Erase");
         },
         [] { SendNodeRequest("sprite", Key, "Enter"); }},
        {"an erased picture entered again behind a translucent veil",
         [] {
             MakeColour("cover", 0, 0, 0, 800, 600, 0x404040, 255);
             MakeColour("sprite", 1, 200, 150, 120, 90, 0xFF0000, 255);
             MakeColour("veil", 2, 150, 100, 300, 200, 0xFFFFFF, 128);
             SendNodeRequest("sprite", Key, "Erase");
         },
         [] { SendNodeRequest("sprite", Key, "Enter"); }},
        {"a text node's Erase", TextHandledPicture, [] { SendNodeRequest("text", Key, "Erase"); }},
        {"a text node's Enter",
         [] {
             TextHandledPicture();
             SendNodeRequest("text", Key, "Erase");
         },
         [] { SendNodeRequest("text", Key, "Enter"); }},
    };
    RunCases(cases);
}

// Every other command and system variable that makes a node draw, draw otherwise or stop
// drawing at once, each once after a first full picture.
TEST_F(SceneFrames, EveryChangeOfWhatANodeDrawsMatchesAFullRedraw) {
    const Case cases[] = {
        // Disable.
        {"a disabled picture", KeptAndSprite, [] { DisableNodes("sprite", Key); }},
        {"a disabled translucent picture", TranslucentOverBackground,
         [] { DisableNodes("sprite", Key); }},
        {"a disabled cover in front of a picture", CoverInFront,
         [] { DisableNodes("cover", Key); }},
        {"a disabled parent takes its child's picture with it", ParentAndChild,
         [] { DisableNodes("parent", Key); }},
        {"a disabled text whose reveal ended", RevealedText, [] { DisableNodes("text", Key); }},
        {"a disabled text being revealed", RevealingText, [] { DisableNodes("text", Key); }},
        // Shade and tone.
        {"a shaded picture", KeptAndPicture, [] { SetNodeShade("HEAVY", "sprite", Key); }},
        {"a toned picture", KeptAndPicture, [] { SetNodeTone("NEGAPOSI", "sprite", Key); }},
        {"a toned picture back to its own colours",
         [] {
             KeptAndPicture();
             SetNodeTone("SEPIA", "sprite", Key);
         },
         [] { SetNodeTone("NULL", "sprite", Key); }},
        // Replacing and pasting pixels.
        {"a picture replaced by a smaller one", KeptAndSprite,
         [] { SetNodeImage("sprite", Key, CreateImage(40, 40, 0x0000FF, 255)); }},
        {"a picture replaced by a larger one", KeptAndSprite,
         [] { SetNodeImage("sprite", Key, CreateImage(300, 200, 0x0000FF, 255)); }},
        {"a cover replaced by a translucent picture", CoverInFront,
         [] { SetNodeImage("cover", Key, CreateImage(800, 600, 0xFFFFFF, 128)); }},
        {"a picture pasted into a picture", KeptAndPicture,
         [] {
             Image* source = CreateImage(100, 50, 0x0000FF, 255);
             SetNodeComposite("sprite", Key, 10, 20, source);
             source->destroy(&source);
         }},
        // A picture another node shows, changed through its owner.
        {"the owner of a shown picture deleted", PictureAndItsViewer,
         [] { DeleteNodes("owner", Key); }},
        {"the owner of a shown picture replaced by path", PictureAndItsViewer,
         [] { MakeColour("owner", 1, 600, 50, 40, 40, 0x0000FF, 255); }},
        {"the owner of a shown picture toned", PictureAndItsViewer,
         [] { SetNodeTone("NEGAPOSI", "owner", Key); }},
        {"the owner of a shown picture shaded", PictureAndItsViewer,
         [] { SetNodeShade("HEAVY", "owner", Key); }},
        {"a picture pasted into the owner of a shown picture", PictureAndItsViewer,
         [] {
             Image* source = CreateImage(100, 50, 0x0000FF, 255);
             SetNodeComposite("owner", Key, 10, 20, source);
             source->destroy(&source);
         }},
        {"the owner of a shown picture given a new one", PictureAndItsViewer,
         [] { SetNodeImage("owner", Key, CreateImage(40, 40, 0x00FFFF, 255)); }},
        {"pictures shown by none, one and two nodes toned by a pattern",
         PicturesShownByNoneOneAndTwo, [] { SetNodeTone("NEGAPOSI", "owner*", Key); }},
        {"pictures shown by none, one and two nodes replaced by a pattern",
         PicturesShownByNoneOneAndTwo,
         [] { SetNodeImage("owner*", Key, CreateImage(40, 40, 0x00FFFF, 255)); }},
        // A mask whose picture goes: what drew through it draws whole.
        {"the source of a mask deleted", PictureAndAMaskOfIt, [] { DeleteNodes("owner", Key); }},
        {"the source of a mask given a new picture", PictureAndAMaskOfIt,
         [] { SetNodeImage("owner", Key, CreateImage(40, 40, 0x00FFFF, 255)); }},
        // A distortion that ends gives the node its own picture back, and the nodes made from
        // it meanwhile show that again.
        {"a mosaic ended under a viewer made meanwhile", ViewerMadeDuringADistortion<MosaicName>,
         [] { EndRunningEffectOf("owner"); }},
        {"a ripple ended under a viewer made meanwhile", ViewerMadeDuringADistortion<RippleName>,
         [] { EndRunningEffectOf("owner"); }},
        {"a spiral ended under a viewer made meanwhile", ViewerMadeDuringADistortion<SpiralName>,
         [] { EndRunningEffectOf("owner"); }},
        // The source rectangle and the anchor.
        {"a chip of a picture", KeptAndPicture,
         [] { SetNodeChip("sprite", Key, "20", "10", "50", "40"); }},
        {"the anchor of a zoomed picture",
         [] {
             KeptAndPicture();
             StartZoom(Key, nullptr, "sprite", 0, "500", "500", nullptr, nullptr);
         },
         [] { SetNodeVertex("sprite", Key, "right", "bottom"); }},
        {"the anchor of a zoomed window",
         [] {
             CreateWindowNode(
                 "TRUE", "200", "200",
                 NodeCreateArgs{Key, "window", "", "CreateWindow();", 1, "100", "100"});
             MakeColour("window/inside", 1, 0, 0, 400, 400, 0x808080, 255);
             StartZoom(Key, nullptr, "window", 0, "500", "500", nullptr, nullptr);
         },
         [] { SetNodeVertex("window", Key, "right", "bottom"); }},
        // Request words of the drawing.
        {"a picture made hideable while the message window is hidden",
         [] {
             SetTextErase(1);
             KeptAndSprite();
         },
         [] { SendNodeRequest("sprite", Key, "Hideable"); }},
        {"an additive picture", TranslucentOverBackground,
         [] { SendNodeRequest("sprite", Key, "AddRender"); }},
        {"a subtractive picture", TranslucentOverBackground,
         [] { SendNodeRequest("sprite", Key, "SubRender"); }},
        {"an additive picture drawn normally again",
         [] {
             TranslucentOverBackground();
             SendNodeRequest("sprite", Key, "AddRender");
         },
         [] { SendNodeRequest("sprite", Key, "NormalRender"); }},
        {"a zoomed picture smoothed",
         [] {
             KeptAndPicture();
             StartZoom(Key, nullptr, "sprite", 0, "1500", "1500", nullptr, nullptr);
         },
         [] { SendNodeRequest("sprite", Key, "Smoothing"); }},
        {"a zoomed picture no longer smoothed",
         [] {
             KeptAndPicture();
             StartZoom(Key, nullptr, "sprite", 0, "1500", "1500", nullptr, nullptr);
             SendNodeRequest("sprite", Key, "Smoothing");
         },
         [] { SendNodeRequest("sprite", Key, "UnSmoothing"); }},
        // Actions that end at once.
        {"a picture faded out at once", KeptAndSprite,
         [] { StartFade(Key, nullptr, "sprite", 0, "0", nullptr, nullptr); }},
        {"a picture faded in at once from nothing",
         [] {
             KeptAndSprite();
             StartFade(Key, nullptr, "sprite", 0, "0", nullptr, nullptr);
         },
         [] { StartFade(Key, nullptr, "sprite", 0, "1000", nullptr, nullptr); }},
        {"a picture moved at once", KeptAndSprite,
         [] { StartMove(Key, nullptr, "sprite", 0, "500", "400", nullptr, nullptr, nullptr); }},
        {"a picture zoomed at once", KeptAndSprite,
         [] { StartZoom(Key, nullptr, "sprite", 0, "300", "2000", nullptr, nullptr); }},
        {"a picture turned at once", KeptAndSprite,
         [] { StartRotate(Key, nullptr, "sprite", 0, "0", "0", "30", nullptr, nullptr); }},
        // The cube's field of view.
        {"a cube's field of view", Cube, [] { SetNodeFov("cube", Key, 30); }},
        // An afterimage trail turned off while its copies are left behind.
        {"a trail turned off takes its copies with it", TrailLeftBehind,
         [] { SetNodeBlur(Key, "sprite", 0, 0, 0, 0); }},
        {"a trail started again takes its old copies away", TrailLeftBehind,
         [] { SetNodeBlur(Key, "sprite", 1, 2, 500, 100); }},
        // A button's looks.
        {"a button pressed: its larger over look gives way to the smaller pressed one",
         ButtonShowingALargerOverLook, [] { ButtonPress(Node("button")); }},
        {"a button's looks reset: its over look goes", ButtonShowingALargerOverLook,
         [] { ResetButtonGroups(Node("button")); }},
        // The message window hidden and shown: hideable nodes follow it.
        {"a hideable picture hidden by $SYSTEM_text_erase", HideableAndKept,
         [] { Assign("$SYSTEM_text_erase", 1); }},
        {"a hideable cover hidden by $SYSTEM_text_erase: the picture behind it shows",
         HideableCover, [] { Assign("$SYSTEM_text_erase", 1); }},
        {"a hideable picture shown by $SYSTEM_text_erase", HideableMadeWhileHidden,
         [] { Assign("$SYSTEM_text_erase", 0); }},
        {"a hideable cover shown by $SYSTEM_text_erase",
         [] {
             Assign("$SYSTEM_text_erase", 1);
             HideableCover();
         },
         [] { Assign("$SYSTEM_text_erase", 0); }},
        {"a hideable picture shown by $SYSTEM_text_erase_lock", HideableMadeWhileHidden,
         [] { Assign("$SYSTEM_text_erase_lock", 1); }},
        {"a hideable picture shown by $SYSTEM_menu_lock", HideableMadeWhileHidden,
         [] { Assign("$SYSTEM_menu_lock", 1); }},
        {"a hideable picture shown as a key wait ends", HideableMadeWhileHidden,
         [] { SetTextErase(0); }},
        // The backlog's history cleared while its screen shows it.
        {"the lines of a shown backlog cleared", ShownBacklog, [] { ResetBacklog(); }},
        {"a hideable text hidden by $SYSTEM_text_erase",
         [] {
             RevealedText();
             SendNodeRequest("text", Key, "Hideable");
         },
         [] { Assign("$SYSTEM_text_erase", 1); }},
    };
    RunCases(cases);
    Assign("$SYSTEM_text_erase_lock", 0);
    Assign("$SYSTEM_menu_lock", 0);
    FreeBlock(TheBacklog);
    TheBacklog = nullptr;
}

// The effect clock moves one easing step a frame.
void OneStepAFrame(uint32_t* position, int32_t* step, uint32_t) {
    *position += 65536u * static_cast<uint32_t>(*step);
}

// The next frame takes a phase step of the node's wave or ripple, as one does every 32 ms.
void DuePhaseStep(SceneNode* node) {
    if (!node || !node->EffectState)
        return;
    if (node->EffectUpdate == UpdateWaveEffect)
        static_cast<WaveState*>(node->EffectState)->LastPhaseTime = node->Clock - 33;
    else if (node->EffectUpdate == UpdateRippleEffect)
        static_cast<RippleState*>(node->EffectState)->LastPhaseTime = node->Clock - 33;
}

// Draws the whole screen again as it stands, without a step of any node. The back buffer is
// filled with a colour no scene here shows first: a pixel the redraw leaves was drawn by no node.
constexpr uint32_t Undrawn = 0xFFFF00FFu;
void RedrawWhole() {
    LockScene();
    int32_t w = 0, h = 0;
    uint32_t* pixels = nullptr;
    LockBackBuffer(&w, &h, &pixels, nullptr);
    std::fill(pixels, pixels + static_cast<size_t>(w) * h, Undrawn);
    UnlockBackBuffer();
    AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
    DrawFrame();
    UnlockScene();
}

// Makes the scene and draws it whole: the picture before anything moves.
std::vector<uint32_t> StillPicture(void (*scene)()) {
    scene();
    LetActionsRun();
    RedrawWhole();
    return BackBufferCopy();
}

// Draws frames, each from what it marked alone (beforeFrame runs before each), and compares each
// with a full redraw of the very same frame; the change, if any, comes before frame changeAt.
// The first frame that fails is reported and ends the run: -1. Else the number of frames that
// differ from the still picture.
template <typename BeforeFrame>
int FramesMatchFullRedraws(int frames, int changeAt, void (*change)(),
                           const std::vector<uint32_t>& still, BeforeFrame&& beforeFrame) {
    int moved = 0;
    for (int frame = 0; frame < frames; ++frame) {
        if (frame == changeAt && change) {
            change();
            LetActionsRun();
        }
        beforeFrame();
        LockScene();
        UpdateAllNodes();
        DrawFrame();
        UnlockScene();
        const std::vector<uint32_t> incremental = BackBufferCopy();
        RedrawWhole();
        const std::vector<uint32_t> full = BackBufferCopy();
        if (incremental != full) {
            ADD_FAILURE() << "frame " << frame << ": first difference "
                          << FirstDifference(incremental, full);
            return -1;
        }
        if (const auto undrawn = std::count(full.begin(), full.end(), Undrawn)) {
            ADD_FAILURE() << "frame " << frame << ": " << undrawn << " pixels no node drew";
            return -1;
        }
        moved += full != still ? 1 : 0;
    }
    return moved;
}

// Frames of an effect started on a node, each drawn from what it marked alone, match a full
// redraw of the very same frame, up to and past the effect's end. The effect's clock moves one
// step a frame and its phase steps every frame (as it does every 32 ms); a change may come
// before one of the frames: the node moved, hidden, faded out, given another effect or deleted,
// or the effect stopped.
TEST_F(SceneFrames, EveryFrameOfARunningEffectMatchesAFullRedraw) {
    static const EffectHooks steps{OneStepAFrame, nullptr};
    SetEffectHooks(&steps);
    struct Run {
        std::string what;
        void (*scene)();
        const char* path; // the node the effect runs on
        const char* effect;
        int32_t end;
        void (*change)();            // before frame ChangeAt; none: none
        void (*started)() = nullptr; // once the effect runs
    };
    constexpr int Frames = 26;
    constexpr int ChangeAt = 9;
    std::vector<Run> runs;
    for (const char* wave : {"LowWave", "MiddleWave", "HighWave", "SuperWave"}) {
        const std::string w = wave;
        runs.push_back({w + " to its end", KeptAndPictureOverCover, "sprite", wave, 0, nullptr});
        runs.push_back(
            {w + " going on at its end", KeptAndPictureOverCover, "sprite", wave, 300, nullptr});
        runs.push_back(
            {w + " replaced by a mosaic", KeptAndPictureOverCover, "sprite", wave, 0, [] {
                 DrawNodeEffect("sprite", Key, 300, "Mosaic", 1, 8, nullptr, nullptr, nullptr);
             }});
        runs.push_back({w + " stopped", KeptAndPictureOverCover, "sprite", wave, 0,
                        [] { EndEffectOf("sprite"); }});
    }
    const Run changes[] = {
        {"a wave of a full-screen picture over a background", PictureOverABackground, "sprite",
         "LowWave", 0, nullptr},
        {"a wave of a full-screen picture going on at its end", PictureOverABackground, "sprite",
         "SuperWave", 500, nullptr},
        {"a wave whose node moves", KeptAndPictureOverCover, "sprite", "LowWave", 0,
         [] { StartMove(Key, nullptr, "sprite", 0, "450", "380", nullptr, nullptr, nullptr); }},
        {"a wave whose node is disabled", KeptAndPictureOverCover, "sprite", "LowWave", 0,
         [] { DisableNodes("sprite", Key); }},
        {"a wave whose node fades out at once", KeptAndPictureOverCover, "sprite", "HighWave", 0,
         [] { StartFade(Key, nullptr, "sprite", 0, "0", nullptr, nullptr); }},
        {"a wave whose node is deleted", KeptAndPictureOverCover, "sprite", "SuperWave", 0,
         [] { DeleteNodes("sprite", Key); }},
        {"a mosaic under a viewer made meanwhile", KeptAndPictureOverCover, "sprite", "Mosaic", 0,
         nullptr, ViewerOfTheSprite},
        {"a ripple under a viewer made meanwhile", KeptAndPictureOverCover, "sprite", "Ripple", 0,
         nullptr, ViewerOfTheSprite},
        {"a spiral under a viewer made meanwhile", KeptAndPictureOverCover, "sprite", "Spiral", 0,
         nullptr, ViewerOfTheSprite},
        {"a ripple stopped under a mask made meanwhile", KeptAndPictureOverCover, "sprite",
         "Ripple", 300, [] { EndEffectOf("sprite"); }, MaskOfTheSprite},
    };
    runs.insert(runs.end(), std::begin(changes), std::end(changes));
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        const std::vector<uint32_t> still = StillPicture(run.scene);
        ASSERT_EQ(DrawNodeEffect(run.path, Key, 300, run.effect, 1000, run.end, nullptr, nullptr,
                                 nullptr),
                  1);
        if (run.started) {
            run.started();
            LetActionsRun();
        }
        const int moved = FramesMatchFullRedraws(Frames, ChangeAt, run.change, still,
                                                 [&run] { DuePhaseStep(Node(run.path)); });
        // The effect really moved the picture.
        if (moved >= 0) {
            EXPECT_GT(moved, 5);
        }
        RemoveNodeTree(Key);
        ASSERT_EQ(AddNodeTree(Key), 1);
    }
    SetEffectHooks(nullptr);
}

// The clock the actions read while a shake's frames are drawn: one frame time a frame.
std::atomic<uint32_t> g_action_clock{0};
uint32_t ActionClock() {
    return g_action_clock.load();
}

// Frames of a shake, each drawn from what it marked alone, match a full redraw of the very same
// frame, up to and past the shake's end: the node goes back to its own place and leaves nothing
// where its last shake put it. The clock moves one frame time a frame. A change may come before
// one of the frames: the shake replaced by another or by one of no duration, the node given a new
// picture, moved, disabled or deleted.
TEST_F(SceneFrames, EveryFrameOfAShakeMatchesAFullRedraw) {
    struct Run {
        const char* what;
        void (*scene)();
        const char* path; // the node that shakes
        int32_t duration, startX, startY, endX, endY, rate;
        void (*change)(); // before frame ChangeAt; none: none
    };
    constexpr int Frames = 40;
    constexpr int ChangeAt = 9;
    auto shakeAgain = [] {
        StartShake(Key, nullptr, "sprite", 200, 6, 3, 0, 0, 0, nullptr, nullptr);
    };
    const Run runs[] = {
        {"dying down to its end", KeptAndPictureOverCover, "sprite", 300, 20, 20, 0, 0, 100,
         nullptr},
        {"dying down at every frame", KeptAndPictureOverCover, "sprite", 500, 20, 20, 0, 0, 0,
         nullptr},
        {"a constant shake", KeptAndPictureOverCover, "sprite", 500, 10, 10, 10, 10, 0, nullptr},
        {"a shake without a cover behind it", KeptAndPicture, "sprite", 300, 20, 20, 0, 0, 0,
         nullptr},
        {"growing, then replaced by another", KeptAndPictureOverCover, "sprite", 500, 0, 0, 30, 30,
         0, shakeAgain},
        {"replaced by one of no duration", KeptAndPictureOverCover, "sprite", 500, 20, 20, 20, 20,
         0, [] { StartShake(Key, nullptr, "sprite", 0, 5, 5, 0, 0, 0, nullptr, nullptr); }},
        {"its node given a new picture", KeptAndPictureOverCover, "sprite", 500, 20, 20, 0, 0, 0,
         [] { SetNodeImage("sprite", Key, CreateImage(120, 60, 0x0000FF, 255)); }},
        {"its node moved", KeptAndPictureOverCover, "sprite", 500, 20, 20, 0, 0, 0,
         [] { StartMove(Key, nullptr, "sprite", 0, "450", "380", nullptr, nullptr, nullptr); }},
        {"its node disabled", KeptAndPictureOverCover, "sprite", 500, 20, 20, 20, 20, 0,
         [] { DisableNodes("sprite", Key); }},
        {"its node deleted", KeptAndPictureOverCover, "sprite", 500, 20, 20, 20, 20, 0,
         [] { DeleteNodes("sprite", Key); }},
        {"a window dying down to its end", WindowOverABandedPicture, "window", 300, 20, 20, 0, 0, 0,
         nullptr},
        {"a window's shake replaced by one of no duration", WindowOverABandedPicture, "window", 500,
         20, 20, 20, 20, 0,
         [] { StartShake(Key, nullptr, "window", 0, 5, 5, 0, 0, 0, nullptr, nullptr); }},
    };
    g_action_clock = 100000;
    plat::SetClockSource(ActionClock);
    struct SystemClockAgain {
        ~SystemClockAgain() { plat::SetClockSource(nullptr); }
    } systemClockAgain;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        const std::vector<uint32_t> still = StillPicture(run.scene);
        ASSERT_EQ(StartShake(Key, nullptr, run.path, run.duration, run.startX, run.startY, run.endX,
                             run.endY, run.rate, nullptr, nullptr),
                  1);
        LetActionsRun();
        const int moved = FramesMatchFullRedraws(Frames, ChangeAt, run.change, still, [] {
            g_action_clock += static_cast<uint32_t>(ActionFrameTime());
        });
        // The shake really moved the node, and it ended.
        if (moved >= 0) {
            EXPECT_GT(moved, 1);
            if (SceneNode* node = Node(run.path)) {
                EXPECT_EQ(node->NodeSlots.ShakeSlot, SlotIdle);
            }
        }
        RemoveNodeTree(Key);
        ASSERT_EQ(AddNodeTree(Key), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DirtyRectProof, ::testing::Values(1u, 17u, 202u, 2024u, 31337u));

} // namespace
} // namespace q2
