// Movie and cube nodes: what their creators attach and the slots they set, the failures that
// leave no node, the media request words on a movie, deleting a playing movie node, and a cube
// drawn through its render slot into the back buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/locks.h"
#include "platform/clock.h"
#include "platform/video.h"
#include "scene_support.h"
#include "scenegraph/action_wait.h"
#include "scenegraph/cube_node.h"
#include "scenegraph/movie_player.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/node_slots.h"
#include "tests/support/film_encoder.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

namespace q2 {
namespace {

// Creates movie and cube nodes and checks the links, slots and player states they end up with. The
// scene runs without frames, so the tests call the step, render and request functions themselves
// and hold the scene lock while stepping, rendering or deleting. Each test gets its own node tree
// and a freshly encoded film. A movie node takes over the player it is given, even when its
// creation fails, whereas cube faces remain the test's to destroy.
constexpr int32_t Key = 9;

// Coordinates are passed as text, as a script would write them, so a word that is no position can
// make a creation fail. The cube tests pass null for both.
NodeCreateArgs Args(const char* path, const char* x = "0", const char* y = "0", int32_t z = 5) {
    return NodeCreateArgs{Key, path, "", "CreateMovie(\"m\",5,0,0,TRUE,FALSE,\"f\");", z, x, y};
}

// Looks the node up anew at each call and gives null when the path is not there, which the tests
// use to prove a deletion or a failed creation.
SceneNode* Find(const char* path) {
    return FindNodeByPath(FindTreeFirstNode(Key), path);
}

// Walks the draw list rather than the test's tree, so callers compare a count from before with one
// from after instead of expecting a fixed number.
int CountNodes() {
    int n = 0;
    for (DrawListEntry* e = FirstDrawEntry(); e; e = e->Next)
        ++n;
    return n;
}

class MediaNodesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test::StartSceneWithoutFrames()); }
    static void TearDownTestSuite() { test::StopEngineForScene(); }
    void SetUp() override {
        ASSERT_EQ(AddNodeTree(Key), 1);
        folder_ = folderGuard_.Make("media-nodes");
        ASSERT_FALSE(folder_.empty());
        testsupport::FilmPlan plan;
        plan.Width = 64;
        plan.Height = 48;
        plan.Frames = 20;
        // Twenty pictures at 50 per second last 400 ms, which leaves room for a seek to the
        // middle.
        plan.FramesPerSecond = 50;
        // Each picture has its own red value, 0x10 plus its index: picture 0 is 0x103050 and
        // picture 19 is 0x233050, so the sum never leaves the red byte.
        plan.Pixel = [](int i, int, int) { return 0x103050u + (static_cast<uint32_t>(i) << 16); };
        film_ = folder_ + "/film.mkv";
        ASSERT_TRUE(testsupport::WriteFilm(film_, plan));
    }
    void TearDown() override { RemoveNodeTree(Key); }
    // Opens a new player on the test's film. It belongs to the caller until it is handed to
    // CreateMovieNode.
    MoviePlayer* Player(int loop = 0) {
        return OpenMoviePlayer(("file:" + film_).c_str(), loop, 0);
    }
    testsupport::TempFolder folderGuard_;
    std::string folder_, film_;
};

TEST_F(MediaNodesTest, AMovieNodeShowsItsPlayersFrameSpriteAndStepsIt) {
    MoviePlayer* player = Player();
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(CreateMovieNode(player, Args("movie", "100", "40")), 1);
    SceneNode* node = Find("movie");
    ASSERT_NE(node, nullptr);
    // Node and player point at each other, and the node shows the player's own frame sprite rather
    // than a copy, so a picture the player puts there is the node's picture too.
    EXPECT_EQ(node->MoviePlayer, player);
    EXPECT_EQ(player->Owner, node);
    EXPECT_EQ(node->Sprite, player->FrameSprite);
    EXPECT_EQ(node->Sprite->Owner, node);
    EXPECT_EQ(node->Sprite->Picture->owner, node);
    EXPECT_EQ(node->Sprite->X, 100);
    EXPECT_EQ(node->Sprite->Y, 40);
    EXPECT_EQ(node->ZOrder, 5);
    EXPECT_EQ(node->NodeSlots.MovieSlot, &StepMovie);
    EXPECT_EQ(node->NodeSlots.RequestHandler, &MediaRequestHandler);
    EXPECT_EQ(node->NodeSlots.ActivateHook, &ActivateNode);
    EXPECT_EQ(node->NodeSlots.RenderSlot, &RenderSprite);
    EXPECT_EQ(SlotToId(node->NodeSlots.MovieSlot), SlotIdStepMovie);
}

// RemainTime( and DurationTime( of a film node: its duration less its position, and its duration.
TEST_F(MediaNodesTest, AFilmNodesTimesAreItsDurationAndWhatIsLeftOfIt) {
    MoviePlayer* player = Player();
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(CreateMovieNode(player, Args("timed")), 1);
    // Paused first, so that the position cannot move on between reading it here and the time-left
    // query below.
    ASSERT_EQ(player->Pause(player), 1);
    // The seek counts in units of 100 ns, 10,000 to the millisecond.
    ASSERT_EQ(player->Seek(player, 2000000), 1); // 200 ms
    // The position is read back and not taken to be 200, because a seek need not land on the exact
    // time asked for.
    const int32_t position = player->GetPosition(player);
    EXPECT_GT(position, 0);
    const int64_t duration = player->DurationMs; // the length the container gives
    EXPECT_GT(duration, position);
    EXPECT_EQ(ActionTotalTime("timed"), duration);
    EXPECT_EQ(ActionTimeLeft("timed"), duration - position);
}

TEST_F(MediaNodesTest, AFailedMovieNodeLeavesNoNodeAndFreesThePlayer) {
    const int before = CountNodes();
    // Under ASan a player or sprite left behind shows as a leak.
    EXPECT_EQ(CreateMovieNode(Player(), Args("bad", "SIDEWAYS", "0")), 0);
    // An empty path names no node. As in the call above, no pointer to the player is kept here, so
    // the failing creation has to free it.
    EXPECT_EQ(CreateMovieNode(Player(), Args("")), 0);
    EXPECT_EQ(CreateMovieNode(nullptr, Args("none")), 0);
    EXPECT_EQ(Find("bad"), nullptr);
    EXPECT_EQ(Find("none"), nullptr);
    EXPECT_EQ(CountNodes(), before);
}

TEST_F(MediaNodesTest, MediaWordsDriveTheMovieAndItsStep) {
    MoviePlayer* player = Player();
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(CreateMovieNode(player, Args("words")), 1);
    SceneNode* node = Find("words");
    ASSERT_NE(node, nullptr);
    struct WordCase {
        const char* Word;
        int Result;
        int32_t State;
    };
    // The rows build on each other, each starting from the state the last one left. Pause and
    // Resume return 0 when there is nothing to change, while Stop returns 1 even on a stopped
    // film.
    const WordCase cases[] = {
        {"Pause now", 1, MoviePaused}, // a blank and more text after the word
        {"Pause", 0, MoviePaused},
        {"Resume\tnow", 1, MoviePlaying},
        {"Resume", 0, MoviePlaying},
        {"CompulsorySuspend", 0, MoviePlaying}, // the suspend flag belongs to sound channels
        {"EntrustSuspend", 0, MoviePlaying},
        {"Stop", 1, MovieStopped},
        {"Stop", 1, MovieStopped},
        {"Play", 1, MoviePlaying},
    };
    for (const WordCase& c : cases) {
        EXPECT_EQ(MediaRequestHandler(node, c.Word), c.Result) << c.Word;
        EXPECT_EQ(player->State, c.State) << c.Word;
    }
    node->NodeSlots.MovieSlot = SlotIdle; // as after the end of a film played once
    EXPECT_EQ(MediaRequestHandler(node, "Play"), 1);
    // Play does more than set the state: it puts the step function back into the idle slot,
    // without which the film would never advance.
    EXPECT_EQ(node->NodeSlots.MovieSlot, &StepMovie);
}

TEST_F(MediaNodesTest, ASystemScreenSuspendsPlayingMoviesAndTheClockResetResumesThem) {
    MoviePlayer* playing = Player();
    MoviePlayer* paused = Player();
    ASSERT_EQ(CreateMovieNode(playing, Args("playing")), 1);
    ASSERT_EQ(CreateMovieNode(paused, Args("paused")), 1);
    ASSERT_EQ(paused->Pause(paused), 1);
    // Suspending touches only the playing film and gives it a state of its own, distinct from
    // paused. That is how the clock reset can tell which films to resume.
    EXPECT_EQ(SuspendMediaForOverlay(), 1);
    EXPECT_EQ(playing->State, MovieSuspended);
    EXPECT_EQ(paused->State, MoviePaused);
    EXPECT_EQ(ResetNodeClocks(), 1);
    EXPECT_EQ(playing->State, MoviePlaying);
    EXPECT_EQ(paused->State, MoviePaused); // paused by the script, it stays so
}

TEST_F(MediaNodesTest, DeletingAPlayingMovieNodeEndsItsPlayer) {
    // Each round steps the film once more than the last, so the deletion falls at different points
    // of playback: at once in round 0, after five steps and at least 35 ms in round 5.
    for (int round = 0; round < 6; ++round) {
        MoviePlayer* player = Player(1);
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(CreateMovieNode(player, Args("busy")), 1);
        SceneNode* node = Find("busy");
        ASSERT_NE(node, nullptr);
        for (int i = 0; i < round; ++i) {
            // The lock is held for the step alone and released during the sleep, so the film is
            // not held up by the test.
            LockScene();
            StepMovie(node);
            UnlockScene();
            plat::SleepMs(7);
        }
        LockScene();
        EXPECT_EQ(DeleteNode(node, Key), 1);
        UnlockScene();
        EXPECT_EQ(Find("busy"), nullptr);
    }
}

// Reads the red byte at the centre of the cube's own picture, not of the back buffer, so it shows
// what was rendered even when nothing reached the screen.
int RedOfCubePicture(const SceneNode* node) {
    return static_cast<int>((ImagePixel(node->CubeObject->Sprite->Picture, 400, 300) >> 16) & 0xFF);
}

// Six solid faces of side size: face f is red 40 * f + 10.
struct CubeFaces {
    Image* Images[CubeFaceCount] = {};
    // With the default of -1 no index matches oddOne and all faces are square. Otherwise that one
    // face gets oddWidth and keeps the common height.
    explicit CubeFaces(int size, int oddOne = -1, int oddWidth = 0) {
        for (int f = 0; f < CubeFaceCount; ++f) {
            const int w = f == oddOne ? oddWidth : size;
            // The shift binds tighter than the bitwise or, so face 0 is 0x0A0030 and face 3, with
            // red 130, is 0x820030. The largest red, 210 for face 5, still fits its byte.
            Images[f] = CreateImage(w, size, static_cast<uint32_t>(40 * f + 10) << 16 | 0x30, 255);
        }
    }
    ~CubeFaces() {
        for (Image*& image : Images)
            DestroyImage(&image);
    }
};

TEST_F(MediaNodesTest, ACubeNodeDrawsItsFaceIntoTheBackBuffer) {
    test::BackBuffer screen;
    CubeFaces faces(32);
    ASSERT_EQ(CreateCubeNode(faces.Images, Args("cube", nullptr, nullptr, 3)), 1);
    SceneNode* node = Find("cube");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->CubeObject, nullptr);
    EXPECT_EQ(node->Sprite, node->CubeObject->Sprite);
    EXPECT_EQ(node->Sprite->Owner, nullptr); // the cube's, freed with it
    EXPECT_EQ(node->ZOrder, 3);
    EXPECT_EQ(node->NodeSlots.RenderSlot, &RenderCube);
    EXPECT_EQ(SlotToId(node->NodeSlots.RenderSlot), SlotIdRenderCube);
    // Set by hand, because no frame or script activates the node here.
    node->Active = 1;
    LockScene();
    AddDirtyRect(0, 0, 800, 600);
    EXPECT_EQ(RenderCube(node), 1);
    UnlockScene();
    EXPECT_EQ(screen.At(400, 300), 0x0A0030u); // face 0 straight ahead
    // A point near the lower left corner: face 0 fills the view to the edges, not just its middle.
    EXPECT_EQ(screen.At(10, 590), 0x0A0030u);
    // Faded out: the cube is still rendered but nothing reaches the screen.
    node->Sprite->Opacity = 0;
    // The angle takes effect through the matrices, so they are rebuilt before the next render. A
    // turn of 90 brings face 3 to the centre, whose red is 3 * 40 + 10 = 130.
    node->CubeObject->AngleY = 90;
    BuildCubeMatrices(node->CubeObject);
    LockScene();
    AddDirtyRect(0, 0, 800, 600);
    RenderCube(node);
    UnlockScene();
    EXPECT_EQ(screen.At(400, 300), 0x0A0030u); // still the old picture
    EXPECT_EQ(RedOfCubePicture(node), 3 * 40 + 10);
    EXPECT_EQ(node->Shown, 0);
}

// SetImage passes over film and cube nodes, whose pictures are their player's and their cube's;
// a sprite node takes the picture, and its size is what the image queries report.
TEST_F(MediaNodesTest, SetImageLeavesFilmAndCubeNodesTheirOwnPictures) {
    MoviePlayer* player = Player();
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(CreateMovieNode(player, Args("film")), 1);
    CubeFaces faces(16);
    ASSERT_EQ(CreateCubeNode(faces.Images, Args("cube", nullptr, nullptr)), 1);
    ASSERT_EQ(CreateSpriteNode(CreateBlankSprite(8, 8, 0, 255), Args("flat")), 1);
    // The pointers are kept to compare identity: the nodes must hold the very same pictures
    // afterwards, not just equal ones.
    const Image* filmPicture = Find("film")->Sprite->Picture;
    const Image* cubePicture = Find("cube")->Sprite->Picture;
    for (const char* pattern : {"film", "cube", "flat"})
        SetNodeImage(pattern, Key, CreateImage(16, 24, 0x112233, 255));
    EXPECT_EQ(Find("film")->Sprite->Picture, filmPicture);
    EXPECT_EQ(Find("film")->MoviePlayer, player);
    EXPECT_EQ(Find("cube")->Sprite->Picture, cubePicture);
    // Starting at -1 shows that the query writes both values. For an unknown name it returns 0 and
    // sets both to 0, so a caller never reads sizes left from an earlier query.
    int32_t width = -1, height = -1;
    LockScene();
    EXPECT_EQ(NodeImageSize("flat", Key, &width, &height), 1);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 24);
    EXPECT_EQ(NodeImageSize("nothing", Key, &width, &height), 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    UnlockScene();
}

TEST_F(MediaNodesTest, SetFovChangesOnlyTheCubeNodesItNames) {
    CubeFaces faces(16);
    ASSERT_EQ(CreateCubeNode(faces.Images, Args("one", nullptr, nullptr)), 1);
    ASSERT_EQ(CreateCubeNode(faces.Images, Args("two", nullptr, nullptr)), 1);
    ASSERT_EQ(CreateSpriteNode(CreateBlankSprite(8, 8, 0, 255), Args("flat")), 1);
    struct FovCase {
        const char* Pattern;
        int32_t Degrees;
        int Result;
        int32_t One, Two;
    };
    // The fields of view carry over from row to row. The first row shows 60 as the value a new
    // cube starts with; 500 is cut to 179 and 0 is raised to 1. A sprite node, an unknown name and
    // an empty pattern give 0 and change neither cube.
    const FovCase cases[] = {
        {"two", 30, 1, 60, 30}, {"one", 500, 1, 179, 30},  {"one", 0, 1, 1, 30},
        {"flat", 40, 0, 1, 30}, {"nothing", 40, 0, 1, 30}, {"", 40, 0, 1, 30},
    };
    for (const FovCase& c : cases) {
        EXPECT_EQ(SetNodeFov(c.Pattern, Key, c.Degrees), c.Result) << c.Pattern << c.Degrees;
        EXPECT_EQ(Find("one")->CubeObject->Fov, c.One) << c.Pattern << c.Degrees;
        EXPECT_EQ(Find("two")->CubeObject->Fov, c.Two) << c.Pattern << c.Degrees;
    }
}

TEST_F(MediaNodesTest, CubeNodesFailForBadFacesAndBelowACamera) {
    const int before = CountNodes();
    // Face 2 is twice as wide as it is high and differs from the other five, so the whole cube is
    // refused.
    CubeFaces wide(128, 2, 256); // one 256 x 128 face
    EXPECT_EQ(CreateCubeNode(wide.Images, Args("wide", nullptr, nullptr)), 0);
    CubeFaces good(16);
    ASSERT_EQ(CreateCameraNode("0", Args("cam")), 1);
    // The faces are good, so it is the camera as parent that makes this fail; the last line of the
    // test creates a cube from the same faces outside the camera.
    EXPECT_EQ(CreateCubeNode(good.Images, Args("cam/cube", nullptr, nullptr)), 0);
    EXPECT_EQ(Find("wide"), nullptr);
    EXPECT_EQ(Find("cam/cube"), nullptr);
    EXPECT_EQ(CountNodes(), before + 1); // the camera alone
    EXPECT_EQ(CreateCubeNode(good.Images, Args("free", nullptr, nullptr)), 1);
}

} // namespace
} // namespace q2
