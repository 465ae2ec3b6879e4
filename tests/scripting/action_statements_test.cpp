// The action statements and node waits run in a loaded context over the real node tree; frames
// composed into a stand-in back buffer show where the actions end.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <string>

#include "graphics/cube_renderer.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "scenegraph/action_wait.h"
#include "scenegraph/cube_node.h"
#include "scenegraph/camera_record.h"
#include "scenegraph/view_region.h"
#include "scripting/action_statements.h"
#include "scenegraph/timed_actions.h"
#include "tests/scripting/node_statement_fixture.h"

namespace q2 {
namespace {

class ActionStatements : public test::NodeStatementTest {
  protected:
    void SetUp() override { LoadContext("action-stmt"); }
    // Frames on this thread until the node's actions are over (at most 3 s).
    void FramesUntilIdle(const char* path) {
        SceneNode* node = Node(path);
        ASSERT_NE(node, nullptr);
        const uint32_t start = plat::TimeMs();
        while (IsNodeBusy(node) && plat::TimeMs() - start < 3000) {
            Frame();
            plat::SleepMs(4);
        }
        EXPECT_EQ(IsNodeBusy(node), 0);
        Frame();
    }
    // The box around every pixel of the colour.
    struct Box {
        int Left = 9999, Top = 9999, Right = -1, Bottom = -1;
    };
    Box Find(uint32_t colour) const {
        Box b;
        for (int y = 0; y < ScreenHeight; y += 1)
            for (int x = 0; x < ScreenWidth; x += 1)
                if (buffer_.At(x, y) == colour) {
                    b.Left = std::min(b.Left, x);
                    b.Top = std::min(b.Top, y);
                    b.Right = std::max(b.Right, x);
                    b.Bottom = std::max(b.Bottom, y);
                }
        return b;
    }
};

constexpr uint32_t Red = 0xFF0000, Blue = 0x0000FF;

TEST_F(ActionStatements, ATimedMoveEndsOnItsTargetOnScreen) {
    Run("CreateColor(\"bg\", 0, 0, 0, 800, 600, #0000FF);");
    Run("CreateColor(\"chip\", 1, 0, 0, 40, 10, #FF0000);");
    Frame();
    const Box a = Find(Red);
    ASSERT_EQ(a.Left, 0);
    ASSERT_EQ(a.Top, 0);
    Run("Move(\"chip\", 200, 300, 400, NULL, NULL);");
    ASSERT_EQ(Node("chip")->NodeSlots.MoveSlot, StepMove);
    FramesUntilIdle("chip");
    const Box b = Find(Red);
    EXPECT_EQ(b.Left, 300);
    EXPECT_EQ(b.Top, 400);
    EXPECT_EQ(b.Right, a.Right + 300);
    EXPECT_EQ(b.Bottom, a.Bottom + 400);
    EXPECT_EQ(buffer_.At(5, 5), Blue) << "the old place is drawn again";
}

TEST_F(ActionStatements, AFadeEndsOnItsColour) {
    Run("CreateColor(\"bg\", 0, 0, 0, 800, 600, #0000FF);");
    Run("CreateColor(\"chip\", 1, 100, 100, 40, 10, #FF0000);");
    Run("Fade(\"chip\", 200, 0, NULL, NULL);");
    FramesUntilIdle("chip");
    EXPECT_EQ(Node("chip")->Sprite->Opacity, 0);
    EXPECT_EQ(buffer_.At(110, 105), Blue) << "faded out: the background shows";
    Run("Fade(\"chip\", 200, 1000, NULL, NULL);");
    FramesUntilIdle("chip");
    EXPECT_EQ(buffer_.At(110, 105), Red);
    Run("Fade(\"chip\", 100, @-500, NULL, NULL);");
    FramesUntilIdle("chip");
    EXPECT_EQ(Node("chip")->Sprite->Opacity, 127);
    const uint32_t half = buffer_.At(110, 105);
    EXPECT_NEAR(static_cast<int>(half >> 16), 127, 3) << std::hex << half;
    EXPECT_NEAR(static_cast<int>(half & 0xFF), 128, 3) << std::hex << half;
}

TEST_F(ActionStatements, ARotationByNinetyDegreesStandsTheBarUp) {
    Run("CreateColor(\"bg\", 0, 0, 0, 800, 600, #0000FF);");
    Run("CreateColor(\"chip\", 1, 200, 200, 40, 10, #FF0000);");
    Run("Rotate(\"chip\", 200, 0, 0, 90, NULL, NULL);");
    FramesUntilIdle("chip");
    EXPECT_EQ(Node("chip")->Sprite->Transform->Angles[2], 90);
    const Box b = Find(Red);
    EXPECT_NEAR(b.Right - b.Left + 1, 10, 1);
    EXPECT_NEAR(b.Bottom - b.Top + 1, 40, 1);
}

TEST_F(ActionStatements, StatementArgumentsReachTheirCommands) {
    Run("CreateColor(\"chip\", 1, 0, 0, 40, 10, #FF0000);");
    SceneNode* chip = Node("chip");
    struct Case {
        const char* Statement;
        int32_t X, Y, Z;
    };
    const Case cases[] = {
        {"Move(\"chip\", 0, 40, 50, NULL, NULL);", 40, 50, 0},
        {"Move(\"chip\", 500ms, 1, 2, NULL, NULL);", 40, 50, 0}, // not an integer time
        {"Move(\"chip\", 0, @5, @-5, NULL, NULL);", 45, 45, 0},
        {"MoveCamera(\"chip\", 0, 7, 8, 9, NULL, NULL);", 7, 8, 9},
        {"Move(\"chip\", 0, 7, 8, NULL, NULL);", 7, 8, 0}, // Move has no z: 0
        {"MoveCamera(\"chip\", 0, 7, 8, 9, NULL, NULL);", 7, 8, 9},
        {"BezierMove(\"chip\", 0, (0,0){0,100}{100,100}(100,0), NULL, NULL);", 100, 0, 0},
        {"BezierMove(\"chip\", 0, (0,0){1,1}(2,2), NULL, NULL);", 100, 0, 0}, // refused
    };
    for (const Case& c : cases) {
        Run(c.Statement);
        EXPECT_EQ(chip->X, c.X) << c.Statement;
        EXPECT_EQ(chip->Y, c.Y) << c.Statement;
        EXPECT_EQ(chip->Z, c.Z) << c.Statement;
    }
    Run("Fade(\"chip\", 500ms, 0, NULL, NULL);");
    EXPECT_EQ(chip->NodeSlots.FadeSlot, StepFade) << "Fade takes the leading integer";
    EXPECT_EQ(chip->FadeChannel.Duration, 500);
    Run("Zoom(\"chip\", 0, 2000, 500, NULL, NULL);");
    EXPECT_EQ(chip->Sprite->Transform->Scales[0], 2000);
    EXPECT_EQ(chip->Sprite->Transform->Scales[1], 500);
    Run("Shake(\"chip\", 300, 10, 4, 0, 0, 500, NULL, NULL);");
    EXPECT_EQ(chip->NodeSlots.ShakeSlot, StepShake);
    EXPECT_EQ(chip->ShakeChannel.StartAmplitudeX, 10);
    EXPECT_EQ(chip->ShakeChannel.StartAmplitudeY, 4);
    EXPECT_EQ(chip->ShakeChannel.IntervalMs, 33);
    Run("Rotate(\"chip\", 400, 0, 0, 45, ata, NULL);");
    EXPECT_STREQ(chip->RotateChannel.EasingName, "ata");
    EXPECT_EQ(chip->RotateChannel.TargetAngleZ, 45);
}

TEST_F(ActionStatements, WindowsAndCamerasMoveTheirRegionAndView) {
    Run("CreateColor(\"bg\", 0, 0, 0, 800, 600, #0000FF);");
    Run("CreateWindow(\"w\", 5, 100, 100, 200, 200, TRUE);");
    Run("CreateColor(\"w/big\", 1, 0, 0, 800, 600, #FF0000);"); // shown through the window
    Run("CreateCamera(\"cam\", 0, 0, 1000);");
    Frame();
    ASSERT_EQ(buffer_.At(120, 120), Red) << "the window before the move";
    Run("Move(\"w\", 100, 300, 200, NULL, NULL);");
    Run("MoveCamera(\"cam\", 0, 10, 20, 30, NULL, NULL);");
    FramesUntilIdle("w");
    SceneNode* w = Node("w");
    EXPECT_EQ(w->ViewRegion->X, 300);
    EXPECT_EQ(w->ViewRegion->Y, 200);
    // The window passes the move on to its child, whose origin inside it is (100, 100).
    EXPECT_EQ(Node("w/big")->Sprite->X, 400);
    EXPECT_EQ(Node("w/big")->Sprite->Y, 300);
    EXPECT_EQ(buffer_.At(450, 350), Red) << "the child through the moved window";
    EXPECT_EQ(buffer_.At(499, 399), Red);
    EXPECT_EQ(buffer_.At(500, 350), Blue) << "clipped at the window's new edge";
    EXPECT_EQ(buffer_.At(350, 250), Blue) << "inside the window, left of the child";
    EXPECT_EQ(buffer_.At(120, 120), Blue) << "the old place";
    const CameraRecord* cam = Node("cam")->CameraRecord;
    EXPECT_EQ(std::make_tuple(cam->X, cam->Y, cam->Z), std::make_tuple(10, 20, 30));
    // A shake of the window ends with its region back on the node's place.
    Run("Shake(\"w\", 100, 6, 0, 6, 0, 0, NULL, NULL);");
    FramesUntilIdle("w");
    EXPECT_EQ(w->ViewRegion->X, 300);
    EXPECT_EQ(w->X, 300);
    Run("Rotate(\"cam\", 0, 0, 0, 30, NULL, NULL);");
    EXPECT_EQ(cam->AngleZ, 30);
}

// Face f of the cube is solid red 40 * f + 10 (blue 0x30), so a pixel names the face it shows.
uint32_t FaceColour(int face) { return static_cast<uint32_t>(40 * face + 10) << 16 | 0x30; }

TEST_F(ActionStatements, CubeMovesAndTurnsItsCameraInsideTheCube) {
    Image* faces[CubeFaceCount] = {};
    for (int f = 0; f < CubeFaceCount; ++f)
        faces[f] = CreateImage(16, 16, FaceColour(f), 255);
    const NodeCreateArgs args{context_->Id, "cube", "", "CreateCube", 0, nullptr, nullptr};
    ASSERT_EQ(CreateCubeNode(faces, args), 1);
    for (Image*& face : faces)
        DestroyImage(&face);
    Frame();
    // From the centre the front face fills the view: it lies 500 ahead, the side faces 500
    // aside while the view spreads tan(30) * 4 / 3 = 0.77 sideways per unit ahead.
    ASSERT_EQ(buffer_.At(400, 300), FaceColour(0));
    ASSERT_EQ(buffer_.At(10, 300), FaceColour(0));
    // Backed off to z = 400 the front face lies 900 ahead: the left edge of the view, spreading
    // 0.75 per unit, meets the left face (x = -500) 667 ahead, before the front.
    Run("MoveCube(\"cube\", 0, 0, 0, 400, NULL, NULL);");
    const CubeObject* cube = Node("cube")->CubeObject;
    EXPECT_EQ(std::make_tuple(cube->X, cube->Y, cube->Z), std::make_tuple(0, 0, 400));
    Frame();
    EXPECT_EQ(buffer_.At(400, 300), FaceColour(0));
    EXPECT_EQ(buffer_.At(10, 300), FaceColour(3));
    EXPECT_EQ(buffer_.At(790, 300), FaceColour(1));
    // A quarter turn about y looks at the left face at once.
    Run("Rotate(\"cube\", 0, 0, 90, 0, NULL, NULL);");
    Frame();
    EXPECT_EQ(buffer_.At(400, 300), FaceColour(3));
    // A timed further quarter turn ends exactly on the back face, 100 behind the camera's
    // place, which then fills the whole view; the flat picture itself is never turned.
    Run("Rotate(\"cube\", 150, 0, @90, 0, NULL, NULL);");
    ASSERT_EQ(Node("cube")->NodeSlots.RotateSlot, StepRotate);
    FramesUntilIdle("cube");
    EXPECT_EQ(cube->TurnY, 180);
    EXPECT_EQ(cube->AngleY, 180.0);
    EXPECT_EQ(buffer_.At(400, 300), FaceColour(2));
    EXPECT_EQ(buffer_.At(10, 10), FaceColour(2));
    const SpriteTransform* flat = Node("cube")->Sprite->Transform;
    EXPECT_EQ(std::make_tuple(flat->Angles[0], flat->Angles[1], flat->Angles[2]),
              std::make_tuple(0, 0, 0));
    // A timed move back to the centre, now facing the back face: the view's edges, 500 from
    // the side faces, meet them 667 ahead, after the back face 500 ahead.
    Run("MoveCube(\"cube\", 150, 0, 0, 0, NULL, NULL);");
    ASSERT_EQ(Node("cube")->NodeSlots.MoveSlot, StepMove);
    FramesUntilIdle("cube");
    EXPECT_EQ(cube->Z, 0);
    EXPECT_EQ(Node("cube")->Z, 0);
    EXPECT_EQ(buffer_.At(10, 300), FaceColour(2));
    Run("MoveCube(\"cube\", 0, 0, 0, 400, NULL, NULL);");
    Frame();
    EXPECT_EQ(buffer_.At(400, 300), FaceColour(2)) << "the back face, now close";
    Run("MoveCube(\"cube\", 0, 0, 0, -400, NULL, NULL);");
    Frame();
    EXPECT_EQ(buffer_.At(10, 300), FaceColour(1)) << "looking back, the right face on the left";
}

TEST_F(ActionStatements, TheRawPathArgument) {
    struct Case {
        const char* Arguments;
        const char* Path;
        const char* Rest;
    };
    const Case cases[] = {
        {"(0,0){1,1}{2,2}(3,3), NULL", "(0,0){1,1}{2,2}(3,3)", " NULL"},
        {"\"(0,0){1,1}{2,2}(3,3)\",x", "\"(0,0){1,1}{2,2}(3,3)\"", "x"},
        {" (1, 2),y", " (1, 2)", "y"},
        {"(0,0", "(0,0", ""},
        {"\x82\x2C(0,0),z", "\x82\x2C(0,0)", "z"}, // a two-byte character holding a comma byte
    };
    for (const Case& c : cases) {
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.Arguments);
        char* cursor = text;
        char path[64];
        EXPECT_STREQ(TakeRawPath(&cursor, path, sizeof path), c.Path) << c.Arguments;
        EXPECT_STREQ(cursor, c.Rest) << c.Arguments;
    }
}

TEST_F(ActionStatements, NodeWaitLimits) {
    const std::pair<const char*, int32_t> cases[] = {
        {nullptr, -1}, {"NULL", -1}, {"nullish", -1}, {"TRUE", -1}, {"true", -1},
        {"500", 500},  {"250ms", 250}, {"abc", 0},    {"TRUEX", 0},
    };
    for (auto [text, want] : cases)
        EXPECT_EQ(NodeWaitLimit(text), want) << (text ? text : "(none)");
}

TEST_F(ActionStatements, NodeWaitsOnNothingBusyGoOnAtOnce) {
    Run("CreateColor(\"chip\", 1, 0, 0, 40, 10, #FF0000);");
    const uint32_t start = plat::TimeMs();
    for (const char* statement :
         {"WaitMove(\"nobody\", NULL);", "WaitFade(\"chip\", TRUE);", "WaitZoom(\"chip\");",
          "WaitRotate(\"chip\", 100);", "WaitShake(\"\", NULL);", "WaitAction(\"chip\", NULL);",
          "WaitText(\"chip\", 5000);"})
        Run(statement);
    EXPECT_LT(plat::TimeMs() - start, 2000u);
    EXPECT_EQ(IsRenderThreadRunning(), 0) << "the frames are paused again after each wait";
}

} // namespace
} // namespace q2
