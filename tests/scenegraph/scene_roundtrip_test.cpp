// Scenes made by statements, written by the snapshot writer and read back into an emptied scene
// as a slot load does (the scene stopped and started again, the records restored, the relink):
// each restored node is compared field by field and by a composed frame with the same scene
// that was never saved. Cubes turned, moving and with their field of view; films paused, playing,
// ended, suspended and with alpha; a mask; fades and rule transitions; mosaics, drops and rain;
// texts with and without voices and in another font; pictures changed at run time; a zoomed
// window with a camera inside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/heap.h"
#include "core/system_settings.h"
#include "graphics/cube_renderer.h"
#include "graphics/effect_states.h"
#include "graphics/effects.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "platform/clock.h"
#include "scenegraph/camera_record.h"
#include "scenegraph/mask_buffer.h"
#include "scenegraph/movie_player.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/scene_snapshot.h"
#include "scenegraph/view_region.h"
#include "sound/sound_channel.h"
#include "sound/sound_device.h"
#include "tests/graphics/effects_support.h"
#include "tests/graphics/images_fixtures.h"
#include "tests/scenegraph/action_support.h"
#include "tests/scenegraph/restore_support.h"
#include "tests/scenegraph/rule_images.h"
#include "tests/scenegraph/scene_support.h"
#include "tests/scripting/statement_scene.h"
#include "tests/sound/sound_support.h"
#include "tests/support/film_encoder.h"
#include "tests/support/program_runner.h"
#include "tests/text/text_layout_support.h"
#include "text/glyph_cache.h"
#include "text/text_object.h"
#include "text/text_settings.h"

namespace q2 {
namespace {

// The sample rate of v.wav. The voice test also uses it as the slack it allows between the read
// positions before and after a load.
constexpr uint32_t Rate = 22050;

using Picture = std::vector<uint32_t>;

// Pixels (alpha byte dropped) at which two frames differ, with the first of them.
struct FrameDiff {
    // Zero means the two pictures match in the pixels compared. The coordinates below then stay at
    // -1, so a -1,-1 in a failure message cannot be mistaken for a real position.
    long Count = 0;
    int X = -1, Y = -1;
};
// Walks both pictures in row order and stops at the shorter one, so a difference in size is not
// counted. The tests pass pictures made by Composed, which all have the size of the screen.
FrameDiff Compare(const Picture& a, const Picture& b) {
    FrameDiff d;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if ((a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF)) {
            // The post-increment lets the test see the old count, so the position is stored for
            // the first difference and left alone after it. That pixel is the topmost one, and the
            // leftmost in its row. An index of 2 * ScreenWidth + 5, for example, becomes X 5 and Y
            // 2.
            if (d.Count++ == 0) {
                d.X = static_cast<int>(i % ScreenWidth);
                d.Y = static_cast<int>(i / ScreenWidth);
            }
        }
    return d;
}

// Uses EXPECT rather than ASSERT throughout, so one run lists all the fields that differ. The
// label in what tells which sprite a failure belongs to.
void ExpectSameTransform(const SpriteTransform& a, const SpriteTransform& b, const char* what) {
    EXPECT_EQ(a.Width, b.Width) << what;
    EXPECT_EQ(a.Height, b.Height) << what;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a.Angles[k], b.Angles[k]) << what << " angle " << k;
        EXPECT_EQ(a.Scales[k], b.Scales[k]) << what << " scale " << k;
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(a.ScreenX[k], b.ScreenX[k]) << what << " corner " << k;
        EXPECT_EQ(a.ScreenY[k], b.ScreenY[k]) << what << " corner " << k;
    }
    EXPECT_EQ(a.AnchorX, b.AnchorX) << what;
    EXPECT_EQ(a.AnchorY, b.AnchorY) << what;
}

// Face f: solid red 40 * f + 10 with blue 0x30, so a pixel names the face it shows.
uint32_t FaceColour(int face) {
    // The shift binds tighter than the bitwise or, so the red value moves up first and the blue is
    // added after it. Face 0 gives 0x0A0030 and face 5 gives 0xD20030. The red of the faces used
    // stays at 210 or below and so fits its byte.
    return static_cast<uint32_t>(40 * face + 10) << 16 | 0x30;
}

// Fixture for the round trips. A test builds a scene with Run, notes its state, calls Save and
// then Load, and compares. Load deletes the nodes, so node, player and text pointers taken before
// it are dead afterwards: tests copy what they need by value and look the nodes up again by name.
class SceneRoundTrip : public test::RestoredScene {
  protected:
    void SetUp() override {
        // A fatal assertion inside a called function leaves just that function, so the result has
        // to be asked for with HasFatalFailure before the set-up goes on. The same holds for
        // OpenScript below.
        RestoredScene::SetUp();
        if (HasFatalFailure())
            return;
        Settings.VoicePath[0] = '\0';
        Settings.VoiceEnableAnother = 1;
        OpenScript("scene-roundtrip", "// fixture\r\nchapter main\r\n{\r\n}\r\n");
        if (HasFatalFailure())
            return;
        // The statements name their pictures, films and sounds without a directory while the tests
        // write them into folder_, so that folder has to be the current one.
        std::filesystem::current_path(folder_);
        // The copy is bounded by the size of the settings array. The images directory made next is
        // the one the test of changed pictures searches for its cache file.
        std::snprintf(Settings.SavePath, sizeof Settings.SavePath, "%s/save", folder_.c_str());
        std::filesystem::create_directories(folder_ + "/save/images");
        // The script restore gives the context back the id its tree had when saved.
        context_->SavedId = context_->Id;
        soundtest::WavSpec spec;
        spec.Rate = Rate;
        testsupport::WriteFile(folder_ + "/v.wav",
                               soundtest::MakeWav(spec, soundtest::PcmPattern(Rate * 4)));
        // One solid picture for each face, under the names face0.png to face5.png that CubeCreator
        // lists. With a different red on each, a face restored in the wrong place changes the
        // composed frame.
        for (int f = 0; f < CubeFaceCount; ++f) {
            const fixtures::Bytes png = fixtures::MakeSolidPng(16, 16, FaceColour(f));
            testsupport::WriteFile(folder_ + "/face" + std::to_string(f) + ".png",
                                   std::string(png.begin(), png.end()));
        }
    }
    // Frees the snapshot and clears the pointer. The null check makes a second call harmless, and
    // the cleared pointer lets Save run again, which the voice test relies on between its two
    // cases.
    void ReleaseHeld() override {
        if (snapshot_)
            FreeBlock(snapshot_);
        snapshot_ = nullptr;
    }

    // The whole back buffer after one whole-screen frame.
    Picture Composed() {
        // Taking a picture is not passive: it runs a frame, and effects step on with it. Scenes
        // that are to be compared must therefore go through the same number of calls.
        Frame();
        Picture p(static_cast<size_t>(ScreenWidth) * ScreenHeight);
        // The pixels are copied out under the scene lock, after the frame has run, so the result
        // is a private copy that later frames do not touch.
        LockScene();
        for (int y = 0; y < ScreenHeight; ++y)
            for (int x = 0; x < ScreenWidth; ++x)
                p[static_cast<size_t>(y) * ScreenWidth + x] = buffer_.At(x, y);
        UnlockScene();
        return p;
    }

    // Writes the scene's snapshot (kept until the test ends).
    void Save() {
        // Refuses to run while a snapshot is still held, because overwriting the pointer would
        // lose the block. ReleaseHeld must come between two saves in one test.
        ASSERT_EQ(snapshot_, nullptr);
        // The first argument is the slot number, which turns up as _0001 in the names of the cache
        // files. The returned block belongs to the fixture and is freed with FreeBlock.
        snapshot_ = BuildSceneSnapshot(1, &size_);
        ASSERT_NE(snapshot_, nullptr);
    }
    // The load: the saved nodes go, the scene stops and starts empty, the snapshot is restored
    // while the engine loads and relinked after it.
    void Load() {
        // The assertions here end Load but not the test that called it. That is why the tests
        // check each node they look up for null before they use it.
        ASSERT_NE(snapshot_, nullptr);
        // The count of zero proves that nothing of the old scene is left, so whatever a test finds
        // by name after the load was made from the snapshot.
        DeleteNodes("*", context_->Id);
        ASSERT_EQ(NodeCount(), 0);
        Core.EngineState = StateLoading;
        ASSERT_EQ(StopScene(), 1);
        ASSERT_EQ(StartScene(), 1);
        // The tree is added under the same context id the nodes were deleted from, and before any
        // record is restored, so that the tests can look the restored nodes up as before.
        ASSERT_EQ(AddNodeTree(context_->Id), 1);
        const int restored = RestoreSceneSnapshot(snapshot_, size_);
        // The relink is skipped when the restore fails. Both results are kept and asserted further
        // down, once the engine state is back to running and the clocks are reset, so a failed
        // restore does not leave the engine in its loading state.
        const int relinked = restored ? RelinkAfterRestore() : 0;
        Core.EngineState = StateRunning;
        ResetNodeClocks();
        ASSERT_EQ(restored, 1);
        ASSERT_EQ(relinked, 1);
    }

    // A movie node at (x, 0) over a counter film of the given frames written for it.
    // With alpha, the lower half of each frame gives the opacity of the upper one.
    MoviePlayer* FilmNode(const char* name, int x, int frames, bool alpha = false) {
        const std::string file = std::string(name) + ".mkv";
        // EXPECT is used because ASSERT needs a function that returns nothing. The node name
        // doubles as the file name, so two films in one test need different names. A film frame
        // lasts 40 ms, so 10 frames make 400 ms.
        EXPECT_TRUE(testsupport::WriteFilm(folder_ + "/" + file, testsupport::CounterFilm(frames)));
        Run("CreateMovie(\"" + std::string(name) + "\", 1, " + std::to_string(x) + ", 0, FALSE, " +
            (alpha ? "TRUE" : "FALSE") + ", \"" + file + "\");");
        return Player(name);
    }
    MoviePlayer* Player(const char* name) {
        // Gives null both when the node is missing and when it has no player, so that a caller can
        // assert on the result alone.
        SceneNode* node = Node(name);
        return node ? node->MoviePlayer : nullptr;
    }
    // A picture of 7-pixel squares of changing colour (so that every block size averages
    // differently) written as the file; its samples.
    fixtures::PngSpec WriteSquares(const char* file, int width, int height) {
        fixtures::PngSpec spec;
        spec.width = width;
        spec.height = height;
        for (int y = 0; y < spec.height; ++y)
            for (int x = 0; x < spec.width; ++x) {
                // The square number is spread over the three channels by different factors, and
                // the casts wrap modulo 256. Pixel (10, 8) lies in square 1 + 31 * 1 = 32 and gets
                // red 1184 mod 256 = 160, green 2912 mod 256 = 96 and blue 255 - 416 wrapped to
                // 95.
                const int cell = x / 7 + 31 * (y / 7);
                spec.samples.insert(spec.samples.end(), {static_cast<uint8_t>(cell * 37),
                                                         static_cast<uint8_t>(cell * 91),
                                                         static_cast<uint8_t>(255 - cell * 13)});
            }
        // The specification is returned along with its samples so that a test can work out
        // expected averages from the source pixels instead of from another rendering.
        const fixtures::Bytes png = fixtures::MakePng(spec);
        testsupport::WriteFile(folder_ + "/" + file, std::string(png.begin(), png.end()));
        return spec;
    }
    // Frames until the condition holds (true) or 5 s have passed.
    bool FramesUntil(const std::function<bool()>& done) {
        const uint32_t start = plat::TimeMs();
        while (!done()) {
            // The unsigned subtraction gives the right elapsed time even if the millisecond
            // counter wraps. The condition is tested before the first frame, so one that already
            // holds runs no frame at all.
            if (plat::TimeMs() - start > 5000)
                return false;
            Frame();
            plat::SleepMs(2);
        }
        return true;
    }

    // Owned by the fixture from Save until ReleaseHeld. The size below belongs to this block and
    // means nothing without it.
    uint8_t* snapshot_ = nullptr;
    uint32_t size_ = 0;
};

const char* const CubeCreator =
    "CreateCube(\"cube\", 2, \"face0.png\", \"face1.png\", \"face2.png\", \"face3.png\", "
    "\"face4.png\", \"face5.png\");";

TEST_F(SceneRoundTrip, ATurnedCubeWithItsFieldOfViewComesBackShowingTheSameView) {
    Backdrop();
    Run(CubeCreator);
    Run("MoveCube(\"cube\", 0, 0, 0, 300, NULL, NULL);");
    Run("Rotate(\"cube\", 0, 0, 35, 0, NULL, NULL);");
    Run("SetFov(\"cube\", 45);");
    const CubeObject* before = Node("cube")->CubeObject;
    ASSERT_NE(before, nullptr);
    // Checks that the statements with a duration of 0 have taken effect. Without this, a cube that
    // had kept its default values would pass the comparison after the load just as well.
    ASSERT_EQ(before->Fov, 45);
    ASSERT_EQ(before->TurnY, 35);
    // A copy of the whole object, because the one behind the pointer goes away with its node in
    // Load.
    const CubeObject saved = *before;
    const Picture shown = Composed();
    Save();
    Load();
    SceneNode* node = Node("cube");
    ASSERT_NE(node, nullptr);
    const CubeObject* c = node->CubeObject;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Fov, 45);
    EXPECT_EQ(std::make_tuple(c->X, c->Y, c->Z), std::make_tuple(saved.X, saved.Y, saved.Z));
    EXPECT_EQ(std::make_tuple(c->TurnX, c->TurnY, c->TurnZ),
              std::make_tuple(saved.TurnX, saved.TurnY, saved.TurnZ));
    EXPECT_EQ(std::make_tuple(c->AngleX, c->AngleY, c->AngleZ),
              std::make_tuple(saved.AngleX, saved.AngleY, saved.AngleZ));
    EXPECT_EQ(std::make_tuple(c->ScaleX, c->ScaleY, c->ScaleZ),
              std::make_tuple(saved.ScaleX, saved.ScaleY, saved.ScaleZ));
    // The picture also catches what the list of fields above leaves out, such as a face that came
    // back with the wrong image.
    const FrameDiff d = Compare(Composed(), shown);
    EXPECT_EQ(d.Count, 0) << "first difference at " << d.X << "," << d.Y;
}

TEST_F(SceneRoundTrip, ACubeTurningAndMovingGoesOnToTheSameViewAsTheCubeNeverSaved) {
    Backdrop();
    Run(CubeCreator);
    Run("Rotate(\"cube\", 1000, 0, 120, 0, NULL, NULL);");
    Run("MoveCube(\"cube\", 1000, 0, 0, 300, NULL, NULL);");
    SceneNode* node = Node("cube");
    ASSERT_EQ(node->NodeSlots.RotateSlot, StepRotate);
    ASSERT_EQ(node->NodeSlots.MoveSlot, StepMove);
    const uint32_t frames = static_cast<uint32_t>(ActionFrameCount(1000));
    // Steps both channels to a chosen entry of their easing instead of letting time pass, so the
    // scene left running and the restored one can be put on exactly the same entry. The node is a
    // parameter because the restored cube is a different object.
    auto stepTo = [&](SceneNode* n, uint32_t entry) {
        LockScene();
        n->RotateChannel.Running = 1;
        n->MoveChannel.Running = 1;
        test::StepAt(n, n->RotateChannel, StepRotate, entry);
        test::StepAt(n, n->MoveChannel, StepMove, entry);
        UnlockScene();
    };
    stepTo(node, frames / 3);
    const CubeObject atSave = *node->CubeObject;
    const RotateChannel channel = node->RotateChannel;
    // Both values must lie strictly between start and target. At either end the load would be
    // tested on an action that had not begun or had already finished.
    ASSERT_GT(atSave.TurnY, 0);
    ASSERT_LT(atSave.TurnY, 120);
    ASSERT_GT(atSave.Z, 0);
    ASSERT_LT(atSave.Z, 300);
    Save();
    // The cube never saved turns and moves on to two thirds of the way.
    stepTo(node, frames * 2 / 3);
    const Picture later = Composed();
    // Picture and copy have to be taken before Load, which deletes this cube. They are what the
    // restored cube must reach after the same second step.
    const CubeObject laterCube = *node->CubeObject;
    Load();
    node = Node("cube");
    ASSERT_NE(node, nullptr);
    const CubeObject* c = node->CubeObject;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(node->NodeSlots.RotateSlot, StepRotate);
    EXPECT_EQ(node->RotateChannel.TargetAngleY, 120);
    EXPECT_EQ(node->RotateChannel.StartAngleY, channel.StartAngleY);
    EXPECT_EQ(node->RotateChannel.TableIndex, channel.TableIndex);
    // The original cube had already gone on to two thirds when it was deleted, so the values of
    // the first third can have come from the snapshot and not from what was left in memory.
    EXPECT_EQ(c->TurnY, atSave.TurnY);
    EXPECT_EQ(c->AngleY, atSave.AngleY);
    EXPECT_EQ(c->Z, atSave.Z);
    EXPECT_EQ(node->NodeSlots.MoveSlot, StepMove);
    EXPECT_EQ(node->MoveChannel.TargetZ, 300);
    // Goes from the restored third to the same entry as the cube before. Equal angles and depth
    // show that the start values and the easing table came back too, not just the position at the
    // save.
    stepTo(node, frames * 2 / 3);
    EXPECT_EQ(c->TurnY, laterCube.TurnY);
    EXPECT_EQ(c->AngleY, laterCube.AngleY);
    EXPECT_EQ(c->Z, laterCube.Z);
    const FrameDiff d = Compare(Composed(), later);
    EXPECT_EQ(d.Count, 0) << "first difference at " << d.X << "," << d.Y;
}

TEST_F(SceneRoundTrip, AFadeAndARuleTransitionHalfwayGoOnAsInTheSceneNeverSaved) {
    WriteSquares("squares.png", 200, 150);
    // Grey values 0, 4, 8 and so on up to 63 * 4 = 252. They differ from column to column and none
    // of them wraps in its byte.
    std::vector<uint8_t> columns(64);
    for (size_t i = 0; i < columns.size(); ++i)
        columns[i] = static_cast<uint8_t>(i * 4);
    testsupport::WriteFile(folder_ + "/rule.bmp", test::GreyColumnsBmp(columns, 16));
    Backdrop();
    Run("CreateTexture(\"fading\", 1, 50, 50, \"squares.png\");");
    Run("CreateTexture(\"ruled\", 1, 400, 50, \"squares.png\");");
    // Whole ends that go up and come back as per mille without loss: 255 to 0, 0 to 1000.
    Run("Fade(\"fading\", 1000, 0, NULL, NULL);");
    Run("DrawTransition(\"ruled\", 1000, 0, 1000, 500, NULL, \"rule.bmp\", NULL);");
    const uint32_t frames = static_cast<uint32_t>(ActionFrameCount(1000));
    // Looks both nodes up by name on each call, so the same lambda serves the scene before the
    // load and the one after it.
    auto stepTo = [&](uint32_t entry) {
        LockScene();
        SceneNode* f = Node("fading");
        SceneNode* r = Node("ruled");
        f->FadeChannel.Running = r->TransitionChannel.Running = 1;
        test::StepAt(f, f->FadeChannel, StepFade, entry);
        test::StepAt(r, r->TransitionChannel, StepTransition, entry);
        UnlockScene();
    };
    ASSERT_EQ(Node("fading")->NodeSlots.FadeSlot, StepFade);
    ASSERT_EQ(Node("ruled")->NodeSlots.TransitionSlot, StepTransition);
    stepTo(frames / 3);
    const uint8_t opacity = Node("fading")->Sprite->Opacity;
    // The fade has to be truly under way at the save. An opacity of 0 or 255 would also be met by
    // a sprite whose fade had been lost or completed.
    ASSERT_GT(opacity, 0);
    ASSERT_LT(opacity, 255);
    Save();
    stepTo(frames * 2 / 3);
    const Picture later = Composed();
    const uint8_t laterOpacity = Node("fading")->Sprite->Opacity;
    // Copied by value since Load deletes the node. The reference taken from the restored node
    // further down is fine, as nothing is deleted after it.
    const TransitionChannel laterRule = Node("ruled")->TransitionChannel;
    Load();
    ASSERT_NE(Node("fading"), nullptr);
    ASSERT_NE(Node("ruled"), nullptr);
    // This is the opacity at the save and not the later one the scene had reached before it was
    // emptied. The fade then has to arrive at the later one by its own step.
    EXPECT_EQ(Node("fading")->Sprite->Opacity, opacity);
    EXPECT_EQ(Node("fading")->FadeChannel.TargetOpacity, 0);
    stepTo(frames * 2 / 3);
    EXPECT_EQ(Node("fading")->Sprite->Opacity, laterOpacity);
    const TransitionChannel& rule = Node("ruled")->TransitionChannel;
    EXPECT_EQ(rule.StartThreshold, laterRule.StartThreshold);
    EXPECT_EQ(rule.EndThreshold, laterRule.EndThreshold);
    EXPECT_EQ(rule.RampScale, laterRule.RampScale);
    const FrameDiff d = Compare(Composed(), later);
    EXPECT_EQ(d.Count, 0) << "first difference at " << d.X << "," << d.Y;
}

TEST_F(SceneRoundTrip, FilmsComeBackPausedOnTheirFrameAndPlayingFromTheirPlace) {
    Backdrop();
    MoviePlayer* held = FilmNode("held", 0, 10);    // 400 ms
    MoviePlayer* runs = FilmNode("runs", 100, 100); // 4 s
    MoviePlayer* ghost = FilmNode("ghost", 200, 10, true);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(runs, nullptr);
    ASSERT_NE(ghost, nullptr);
    // The film is paused first and placed afterwards, so its position cannot run on. At 40 ms a
    // frame, 200 ms is the start of frame 5; the film with alpha is set to 120 ms, the start of
    // frame 3.
    Run("Request(\"held\", Pause);");
    Run("SetStream(\"held\", 200);");
    Run("Request(\"ghost\", Pause);");
    Run("SetStream(\"ghost\", 120);");
    ASSERT_EQ(held->State, MoviePaused);
    ASSERT_EQ(ghost->State, MoviePaused);
    // The running film gets some way in.
    ASSERT_TRUE(FramesUntil([&] { return runs->GetPosition(runs) >= 200; }));
    const int32_t heldAt = held->GetPosition(held);
    // The wait is a little longer than the interval between movie conversions, so that the next
    // frame can bring up the picture of the new position.
    plat::SleepMs(MovieConversionIntervalMs + 8);
    Frame();
    const Picture shown = Composed();
    // The red of the counter film rises by 20 a frame, so frame 5 shows 100. This makes sure the
    // reference picture holds the frame that was asked for before anything is compared with it.
    ASSERT_EQ((shown[2 * ScreenWidth + 2] >> 16) & 0xFF, 100u) << "frame 5 of the paused film";
    // The place the writer keeps: the time of the frame the last step held.
    const auto runsAt = static_cast<int32_t>(runs->Position / MovieUnitsPerMs);
    // The position of the held frame may trail the 200 ms seen above by up to one frame of 40 ms,
    // which leaves 160.
    ASSERT_GE(runsAt, 160);
    Save();
    Load();
    MoviePlayer* h = Player("held");
    MoviePlayer* r = Player("runs");
    ASSERT_NE(h, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(h->State, MoviePaused);
    EXPECT_EQ(h->GetPosition(h), heldAt);
    EXPECT_EQ(Node("held")->NodeSlots.MovieSlot, StepMovie);
    EXPECT_EQ(r->State, MoviePlaying);
    EXPECT_EQ(Node("runs")->NodeSlots.MovieSlot, StepMovie);
    // A lower bound is all that can be asked, as the film plays on while the test runs. If it was
    // saved at 200 ms, it must now stand at 160 ms or later.
    EXPECT_GE(r->GetPosition(r), runsAt - 40) << "goes on from where it was (within a frame)";
    // The paused films show the same frames as before the save, the one with alpha blended
    // the same way.
    plat::SleepMs(MovieConversionIntervalMs + 8);
    Frame();
    // Single points are compared instead of the whole frame because the running film at x 100
    // shows another picture by now. The points at x 2 to 14 lie in the paused film, those at 202
    // to 214 in the one with alpha.
    const Picture again = Composed();
    for (int y : {2, 6, 8, 14})
        for (int x : {2, 8, 14, 202, 208, 214})
            EXPECT_EQ(again[static_cast<size_t>(y) * ScreenWidth + x],
                      shown[static_cast<size_t>(y) * ScreenWidth + x])
                << x << "," << y;
    EXPECT_NE(shown[2 * ScreenWidth + 202], shown[2 * ScreenWidth + 2]) << "the alpha film blends";
    // The running one moves on.
    ASSERT_TRUE(FramesUntil([&] { return r->GetPosition(r) >= runsAt + 200; }));
}

TEST_F(SceneRoundTrip, AFilmPlayedToItsEndStaysOnItsLastFrameAndASuspendedOnePlaysOn) {
    Backdrop();
    MoviePlayer* ended = FilmNode("ended", 0, 3);     // 120 ms
    MoviePlayer* under = FilmNode("under", 100, 100); // 4 s
    ASSERT_NE(ended, nullptr);
    ASSERT_NE(under, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return ended->State == MovieStopped; }));
    // Under a system screen the film holds still.
    ASSERT_EQ(SuspendMovieForOverlay(under), 1);
    const Picture shown = Composed();
    // Three frames are numbered 0 to 2, and at 20 a frame the last one has red 40. The same value
    // is expected after the load.
    ASSERT_EQ((shown[2 * ScreenWidth + 2] >> 16) & 0xFF, 40u) << "held on frame 2";
    Save();
    Load();
    MoviePlayer* e = Player("ended");
    MoviePlayer* u = Player("under");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(e->State, MovieStopped);
    EXPECT_EQ(u->State, MoviePlaying) << "the relink resumes a film suspended for a system screen";
    plat::SleepMs(MovieConversionIntervalMs + 8);
    const Picture again = Composed();
    EXPECT_EQ((again[2 * ScreenWidth + 2] >> 16) & 0xFF, 40u) << "still on its last frame";
    // The playing state alone would not show that the film advances. The position read here has to
    // grow by another 120 ms, which is three frames.
    const int32_t from = u->GetPosition(u);
    ASSERT_TRUE(FramesUntil([&] { return u->GetPosition(u) >= from + 120; }));
}

TEST_F(SceneRoundTrip, AMaskComesBackOwningItsBufferAndCuttingItsChildTheSameWay) {
    // Left half white, right half black.
    fixtures::PngSpec spec;
    spec.width = 40;
    spec.height = 20;
    spec.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
    // The condition as a whole chooses between 255 and 0, so alpha is 255 in all pixels and the
    // colour depends on the column. Pixel (5, 3) becomes opaque white, pixel (25, 3) opaque black.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 4; ++c)
                spec.samples.push_back(c == 3 || x < 20 ? 255 : 0);
    const fixtures::Bytes png = fixtures::MakePng(spec);
    testsupport::WriteFile(folder_ + "/mask.png", std::string(png.begin(), png.end()));
    Backdrop();
    Run("CreateMask(\"m\", 1, 200, 100, \"mask.png\", TRUE);");
    // The child is as large as the untransformed mask picture and has one plain colour, so the
    // shape seen on the screen comes from the mask.
    Run("CreateColor(\"m/c\", 2, 0, 0, 40, 20, #0000FF);");
    ASSERT_NE(Node("m"), nullptr);
    ASSERT_NE(Node("m/c"), nullptr);
    // The mask picture stands turned a quarter and doubled, which moves its light half.
    Run("Zoom(\"m\", 0, 2000, 2000, NULL, NULL);");
    Run("Rotate(\"m\", 0, 0, 0, 90, NULL, NULL);");
    // The zoom and the turn of a mask node are held by the sprite of its buffer, which is why the
    // transform is read from there. Scales are per mille, so 2000 is double size.
    const SpriteTransform saved = *Node("m")->MaskBuffer->Sprite->Transform;
    ASSERT_EQ(saved.Scales[0], 2000);
    ASSERT_EQ(saved.Angles[2], 90);
    const Picture shown = Composed();
    Save();
    Load();
    SceneNode* m = Node("m");
    SceneNode* c = Node("m/c");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(m->MaskBuffer, nullptr);
    // The buffer has to point to the new node. The old owner was deleted in Load, so an address
    // carried over from the save would be dead.
    EXPECT_EQ(m->MaskBuffer->Owner, m);
    EXPECT_EQ(c->MaskBuffer, m->MaskBuffer) << "the child draws through its parent's mask";
    ExpectSameTransform(*m->MaskBuffer->Sprite->Transform, saved, "mask sprite");
    const FrameDiff d = Compare(Composed(), shown);
    EXPECT_EQ(d.Count, 0) << "first difference at " << d.X << "," << d.Y;
}

// Effects step one easing entry per frame and draw repeatable random numbers.
class EffectRoundTrip : public SceneRoundTrip {
  protected:
    // As a member it is built before SetUp runs and lasts until after TearDown, so the hooks cover
    // the whole life of the scene.
    test::EffectHooksForTests hooks_;
};

TEST_F(EffectRoundTrip, MosaicsDropsAndRainGoOnFromWhereTheyStood) {
    // Kept because the block colours expected at the end are averaged from these samples.
    const fixtures::PngSpec spec = WriteSquares("squares.png", 240, 120);
    Backdrop();
    Run("CreateTexture(\"box\", 1, 100, 100, \"squares.png\");");
    Run("DrawEffect(\"box\", 500, \"Mosaic\", 0, 1000, NULL);");
    Run("CreateEffect(\"drops\", 3, 400, 50, 300, 200, \"Drop\");");
    Run("CreateEffect(\"rain\", 4, 420, 300, 300, 250, \"Rain\");");
    // A short mosaic that has passed its last step.
    Run("CreateTexture(\"done\", 1, 100, 300, \"squares.png\");");
    Run("DrawEffect(\"done\", 100, \"Mosaic\", 0, 1000, NULL);");
    for (int k = 0; k < 12; ++k)
        Frame();
    const auto* mosaic = static_cast<const MosaicState*>(Node("box")->EffectState);
    const auto* drops = static_cast<const DropState*>(Node("drops")->EffectState);
    ASSERT_NE(mosaic, nullptr);
    ASSERT_NE(drops, nullptr);
    const auto* done = static_cast<const MosaicState*>(Node("done")->EffectState);
    ASSERT_NE(done, nullptr);
    // The whole steps are in the upper 16 bits of the clock position, so 0x00030000 stands for
    // step 3. Twelve frames are enough to carry the short mosaic past its last step while the long
    // one, checked next, is still under way.
    ASSERT_GE(static_cast<int32_t>(done->Timing.ClockPosition >> 16), done->Timing.FrameCount);
    const uint32_t doneAt = done->Timing.ClockPosition;
    const uint32_t mosaicAt = mosaic->Timing.ClockPosition;
    ASSERT_GT(mosaicAt >> 16, 0u) << "under way";
    ASSERT_LT(static_cast<int32_t>(mosaicAt >> 16), mosaic->Timing.FrameCount) << "not at its end";
    const auto* rain = static_cast<const RainState*>(Node("rain")->EffectState);
    ASSERT_NE(rain, nullptr);
    const int32_t rainCount = rain->Count;
    // Counts, positions and steps are copied out of the effect states, which do not outlive their
    // nodes.
    const std::vector<int32_t> rainSteps(rain->Steps, rain->Steps + RainCount);
    std::vector<uint32_t> positions(drops->Positions, drops->Positions + DropCount);
    std::vector<int32_t> steps(drops->Steps, drops->Steps + DropCount);
    Save();
    // The scene never saved steps on three frames.
    Picture unsaved;
    for (int k = 0; k < 3; ++k)
        unsaved = Composed();
    Load();
    SceneNode* box = Node("box");
    SceneNode* dropNode = Node("drops");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(dropNode, nullptr);
    EXPECT_STREQ(box->EffectName, "Mosaic");
    const auto* m = static_cast<const MosaicState*>(box->EffectState);
    ASSERT_NE(m, nullptr);
    // The original went on for three more frames after the save, so an equal clock position can
    // have come from the snapshot alone.
    EXPECT_EQ(m->Timing.ClockPosition, mosaicAt);
    EXPECT_EQ(m->Timing.Duration, 500);
    EXPECT_STREQ(dropNode->EffectName, "Drop");
    const auto* d = static_cast<const DropState*>(dropNode->EffectState);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(d->Positions, d->Positions + DropCount), positions);
    EXPECT_EQ(std::vector<int32_t>(d->Steps, d->Steps + DropCount), steps);
    ASSERT_NE(Node("rain"), nullptr);
    const auto* r = static_cast<const RainState*>(Node("rain")->EffectState);
    ASSERT_NE(r, nullptr);
    // Rain keeps its count and speeds; its streaks start again from the top.
    EXPECT_EQ(r->Count, rainCount);
    EXPECT_EQ(std::vector<int32_t>(r->Steps, r->Steps + RainCount), rainSteps);
    ASSERT_NE(Node("done"), nullptr);
    const auto* ended = static_cast<const MosaicState*>(Node("done")->EffectState);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->Timing.ClockPosition, doneAt);
    EXPECT_EQ(Node("done")->EffectUpdate, EffectReturnZero) << "stepping stays stopped";
    // It comes back at its end strength, trunc(min(240, 120) x 0.1) = 12-pixel blocks. The
    // scene never saved keeps the last mosaic it drew, one easing step short of that (10), so
    // its box is left out of the comparison below.
    EXPECT_EQ(ended->BlockSize, 12);
    // Three frames here match the three the other scene ran after its save, and the last picture
    // of each run is kept.
    Picture restored;
    for (int k = 0; k < 3; ++k)
        restored = Composed();
    for (int by : {0, 5})
        for (int bx : {0, 3, 18}) {
            uint32_t sum[3] = {0, 0, 0};
            for (int y = by * 12; y < by * 12 + 12; ++y)
                for (int x = bx * 12; x < bx * 12 + 12; ++x)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += spec.samples[(static_cast<size_t>(y) * 240 + x) * 3 + c];
            const uint32_t expected = (sum[0] / 144) << 16 | (sum[1] / 144) << 8 | sum[2] / 144;
            // The sample point is taken 5 pixels into the block to stay clear of its edges. With
            // the picture at (100, 300), block 3 of row 5 is read at x 141 and y 365.
            const int x = 100 + bx * 12 + 5, y = 300 + by * 12 + 5;
            EXPECT_EQ(restored[static_cast<size_t>(y) * ScreenWidth + x], expected)
                << bx << "," << by;
        }
    // (A quad fills one row below its picture, which repeats the last one.) The rain's box is
    // left out too.
    for (Picture* p : {&restored, &unsaved}) {
        // Both pictures get the same zeros in the same places, so these areas drop out of the
        // comparison. The running mosaic at rows 100 to 219 and the drops at rows 50 to 249 stay
        // in it.
        for (int y = 300; y <= 420; ++y)
            std::fill_n(p->begin() + y * ScreenWidth + 100, 240, 0u);
        for (int y = 300; y <= 550; ++y)
            std::fill_n(p->begin() + y * ScreenWidth + 420, 300, 0u);
    }
    const FrameDiff diff = Compare(restored, unsaved);
    EXPECT_EQ(diff.Count, 0) << "first difference at " << diff.X << "," << diff.Y;
}

TEST_F(SceneRoundTrip, AVoicedTextAtAClickWaitComesBackWithItsVoiceInItsState) {
    struct Case {
        const char* What;
        const char* Text;
        int VoiceGlyph;
        bool Paused;
    };
    // Tags take up no glyph number. A voice tag at the front belongs to glyph 0 and one after AB
    // to glyph 2, and the four letters before the click wait make it glyph 4 in both cases.
    const Case cases[] = {
        {"voice from the first glyph, playing", "<VOICE SRC=v.wav>ABCD<K>EF", 0, false},
        {"voice from the third glyph, paused", "AB<VOICE SRC=v.wav>CD<K>EF", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Backdrop();
        Run(std::string("CreateText(\"t\", 3, 0, 0, 800, 100, \"") + c.Text + "\");");
        SceneNode* node = Node("t");
        ASSERT_NE(node, nullptr);
        TextObject* t = node->TextObject;
        ASSERT_NE(t, nullptr);
        // Both conditions are needed: the text must have reached glyph 4 and its wait must have
        // settled. Saving earlier would catch letters still appearing, and the pictures could
        // differ for that reason.
        ASSERT_TRUE(FramesUntil([&] { return t->CurrentGlyph == 4 && t->ClickWaitState[4] == 2; }))
            << "glyph " << t->CurrentGlyph;
        ASSERT_NE(t->VoiceTags[c.VoiceGlyph], nullptr);
        SoundChannel* voice = t->VoiceTags[c.VoiceGlyph]->Voice;
        ASSERT_NE(voice, nullptr);
        ASSERT_EQ(t->CurrentVoice, voice);
        if (c.Paused) {
            ASSERT_EQ(PauseChannel(voice), 1);
        }
        const uint8_t state = c.Paused ? ChannelPaused : ChannelPlaying;
        ASSERT_EQ(voice->State.load(), state);
        const Picture shown = Composed();
        Save();
        // Read after the save, so a playing voice may already be a little further on than the
        // place that was written.
        const uint32_t heard = voice->ReadPosition.load();
        Load();
        node = Node("t");
        ASSERT_NE(node, nullptr);
        t = node->TextObject;
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->CurrentGlyph, 4);
        EXPECT_EQ(t->ClickWaitState[4], 2);
        ASSERT_NE(t->VoiceTags[c.VoiceGlyph], nullptr);
        SoundChannel* v = t->VoiceTags[c.VoiceGlyph]->Voice;
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->State.load(), state);
        // The tag, the text and the node must all refer to one and the same new channel.
        EXPECT_EQ(t->CurrentVoice, v);
        EXPECT_EQ(node->SoundChannel, v);
        const uint32_t resumed = v->ReadPosition.load();
        // The slack is added on the left instead of being subtracted on the right. With a position
        // of 3000, taking off 22050 would wrap the unsigned value and fail the check.
        EXPECT_GE(resumed + Rate, heard) << "the voice goes on near where it was";
        // A playing voice's stream runs again: the channel reads on.
        if (!c.Paused) {
            // A channel could report that it is playing while nothing reads its stream, so the
            // position itself must change. The paused voice is left out because it has no reason
            // to move.
            EXPECT_TRUE(
                testsupport::PollUntil([&] { return v->ReadPosition.load() != resumed; }, 3000));
        }
        const FrameDiff d = Compare(Composed(), shown);
        EXPECT_EQ(d.Count, 0) << "first difference at " << d.X << "," << d.Y;
        DeleteNodes("*", context_->Id);
        // The snapshot has to go before the next case, whose Save would otherwise stop at its
        // first assertion.
        ReleaseHeld();
    }
}

TEST_F(SceneRoundTrip, APlainTextComesBackDrawnInTheFontItWasLaidOutIn) {
    Backdrop();
    Run("SetFont(\"IPAGothic\", 24, #FF8000, #0000FF, NORMAL);");
    Run("CreateText(\"t\", 3, 10, 10, 700, 100, \"ABCDEF<K>GH\");");
    SceneNode* node = Node("t");
    TextObject* t = node->TextObject;
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return t->CurrentGlyph == 6 && t->ClickWaitState[6] == 2; }))
        << "glyph " << t->CurrentGlyph;
    // Copied by value to compare with the restored node, whose text, render and activation entries
    // must lead to the same functions.
    const NodeSlots slots = node->NodeSlots;
    // The font is changed after the text was laid out.
    Run("SetFont(\"IPAGothic\", 12, #FFFFFF, #000000, NORMAL);");
    // Taken after the change of font, so both pictures are composed while the small white font is
    // the current one. A restored text that was drawn with the current settings instead of its own
    // would differ here.
    const Picture shown = Composed();
    Save();
    Load();
    node = Node("t");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->TextObject, nullptr);
    EXPECT_EQ(node->TextObject->CurrentGlyph, 6);
    EXPECT_EQ(node->TextObject->CurrentVoice, nullptr);
    EXPECT_EQ(node->NodeSlots.TextSlot, slots.TextSlot);
    EXPECT_EQ(node->NodeSlots.RenderSlot, slots.RenderSlot);
    EXPECT_EQ(node->NodeSlots.ActivateHook, slots.ActivateHook);
    const FrameDiff d = Compare(Composed(), shown);
    EXPECT_EQ(d.Count, 0) << "first difference at " << d.X << "," << d.Y;
}

TEST_F(SceneRoundTrip, PicturesChangedAtRunTimeComeBackFromTheirCacheFilesAndCodes) {
    WriteSquares("squares.png", 64, 48);
    const fixtures::Bytes stamp = fixtures::MakeSolidPng(8, 8, 0x00FFFF);
    testsupport::WriteFile(folder_ + "/stamp.png", std::string(stamp.begin(), stamp.end()));
    Backdrop();
    Run("LoadImage(\"src\", \"stamp.png\");");
    Run("CreateTexture(\"pasted\", 1, 20, 20, \"squares.png\");");
    // The pasted picture has new pixels that no source file holds, whereas the toned and the
    // shaded one can be made again from squares.png and a code.
    Run("SetComposite(\"pasted\", 10, 12, \"src\");");
    Run("CreateTexture(\"toned\", 1, 120, 20, \"squares.png\");");
    Run("SetTone(\"toned\", MONOCHROME);");
    Run("CreateTexture(\"shaded\", 1, 220, 20, \"squares.png\");");
    Run("SetShade(\"shaded\", MEDIUM);");
    const Picture shown = Composed();
    Save();
    // The pasted picture went to a cache file of the slot.
    int cached = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ + "/save/images"))
        cached += entry.path().filename().string().find("_0001.qmf") != std::string::npos;
    // Exactly one file shows that the pasted picture was written out and that the toned and shaded
    // ones were not.
    EXPECT_EQ(cached, 1);
    const int32_t tone = Node("toned")->Sprite->Picture->tone_code;
    const int32_t shade = Node("shaded")->Sprite->Picture->shade_code;
    // The codes must not be zero. Two pictures that had both lost their change would otherwise
    // compare as equal.
    ASSERT_NE(tone, 0);
    ASSERT_NE(shade, 0);
    Load();
    for (const char* name : {"pasted", "toned", "shaded"})
        ASSERT_NE(Node(name), nullptr) << name;
    // The picture made from the cache file belongs to the restored node, not to the deleted one it
    // was saved from.
    EXPECT_EQ(Node("pasted")->Sprite->Picture->owner, Node("pasted"));
    EXPECT_EQ(Node("toned")->Sprite->Picture->tone_code, tone);
    EXPECT_EQ(Node("shaded")->Sprite->Picture->shade_code, shade);
    const FrameDiff d = Compare(Composed(), shown);
    EXPECT_EQ(d.Count, 0) << "first difference at " << d.X << "," << d.Y;
}

TEST_F(SceneRoundTrip, AWindowWithACameraComesBackWithTheSameRegionAndView) {
    Backdrop();
    Run("CreateWindow(\"w\", 5, 100, 100, 300, 200, TRUE);");
    Run("CreateColor(\"w/big\", 1, 0, 0, 800, 600, #FF0000);");
    Run("CreateColor(\"w/small\", 2, 20, 30, 40, 40, #00FF00);");
    Run("CreateCamera(\"w/cam\", 0, 0, 1000);");
    Run("CreateColor(\"w/cam/far\", 3, 60, 40, 100, 100, #0000FF);");
    Run("Move(\"w\", 0, 150, 120, NULL, NULL);");
    Run("MoveCamera(\"w/cam\", 0, 10, 20, 300, NULL, NULL);");
    Run("Zoom(\"w\", 0, 1500, 1500, NULL, NULL);");
    Run("Rotate(\"w/cam\", 0, 0, 0, 20, NULL, NULL);");
    // Uneven factors show a swap of the two axes: the 40 by 40 square becomes 80 wide and 20 high.
    Run("Zoom(\"w/small\", 0, 2000, 500, NULL, NULL);");
    // One frame runs before the copies are taken, so they hold the values the scene was last drawn
    // with.
    Frame();
    const ViewRegion region = *Node("w")->ViewRegion;
    const CameraRecord camera = *Node("w/cam")->CameraRecord;
    const SpriteTransform far = *Node("w/cam/far")->Sprite->Transform;
    const Picture shown = Composed();
    Save();
    Load();
    SceneNode* w = Node("w");
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->ViewRegion, nullptr);
    EXPECT_EQ(w->ViewRegion->Owner, w);
    EXPECT_EQ(std::make_tuple(w->ViewRegion->X, w->ViewRegion->Y, w->ViewRegion->Width,
                              w->ViewRegion->Height),
              std::make_tuple(region.X, region.Y, region.Width, region.Height));
    // Goes through three rectangles of the region by pointers to members, so the same four values
    // are compared for each of them.
    for (auto rect : {&ViewRegion::Bounds, &ViewRegion::Visible, &ViewRegion::Clip}) {
        const RegionRect& a = w->ViewRegion->*rect;
        const RegionRect& b = region.*rect;
        EXPECT_EQ(std::make_tuple(a.X, a.Y, a.Width, a.Height),
                  std::make_tuple(b.X, b.Y, b.Width, b.Height));
    }
    SceneNode* cam = Node("w/cam");
    ASSERT_NE(cam, nullptr);
    ASSERT_NE(cam->CameraRecord, nullptr);
    EXPECT_EQ(std::make_tuple(cam->CameraRecord->X, cam->CameraRecord->Y, cam->CameraRecord->Z),
              std::make_tuple(camera.X, camera.Y, camera.Z));
    EXPECT_EQ(cam->CameraRecord->AngleZ, 20);
    EXPECT_EQ(std::make_tuple(cam->CameraRecord->BaseX, cam->CameraRecord->BaseY,
                              cam->CameraRecord->BaseZ),
              std::make_tuple(camera.BaseX, camera.BaseY, camera.BaseZ));
    ASSERT_NE(Node("w/cam/far"), nullptr);
    // This sprite is under both the window and the camera, so its corners change if the transform
    // of either is lost or applied twice.
    ExpectSameTransform(*Node("w/cam/far")->Sprite->Transform, far, "sprite under the camera");
    // The two other colours in the window have no field checks of their own. The whole picture
    // covers them, along with the clipping at the window's edge.
    const FrameDiff d = Compare(Composed(), shown);
    EXPECT_EQ(d.Count, 0) << "first difference at " << d.X << "," << d.Y;
}

} // namespace
} // namespace q2
