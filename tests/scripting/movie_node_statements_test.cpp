// Films inside nodes driven by statements: SetStream seeks a movie node, WaitPlay ends with a
// film played once and only by its limit for a looping one. Frames are drawn on this thread
// while a waiting statement runs on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/video.h"
#include "scenegraph/movie_player.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scripting/expression.h"
#include "tests/scripting/node_statement_fixture.h"
#include "tests/support/film_encoder.h"

namespace q2 {
namespace {

class MovieNodeStatements : public test::NodeStatementTest {
  protected:
    void SetUp() override { LoadContext("movie-node-stmt"); }
    // A 16 x 16 film of frames at 25 per second behind the current path.
    void WriteFilm(const char* name, int frames) {
        ASSERT_TRUE(testsupport::WriteFilm(folder_ + "/" + name, testsupport::CounterFilm(frames)));
    }
    MoviePlayer* Player(const char* path) {
        SceneNode* node = Node(path);
        return node ? node->MoviePlayer : nullptr;
    }
    // One whole-screen frame, all of it under SceneLock: the waiting statement switches the
    // actions on from its own thread, and may leave the render thread drawing after it.
    void LockedFrame() { test::DrawLockedFrame(); }
    // Runs the statement on a thread of its own and draws frames here until it returns (at
    // most 10 s); the ms it took.
    uint32_t RunWhileDrawing(const std::string& statement) {
        std::atomic<bool> done{false};
        const uint32_t start = plat::TimeMs();
        std::thread script([&] {
            Run(statement);
            done = true;
        });
        while (!done && plat::TimeMs() - start < 10000) {
            LockedFrame();
            plat::SleepMs(4);
        }
        script.join();
        return plat::TimeMs() - start;
    }
    int ShownRed() {
        LockScene();
        const uint32_t pixel = buffer_.At(2, 2);
        UnlockScene();
        return static_cast<int>((pixel >> 16) & 0xFF);
    }
    // The player's state and whether the node's movie step still runs, read under SceneLock.
    std::pair<int32_t, bool> Playing(const char* path) {
        LockScene();
        SceneNode* node = Node(path);
        const std::pair<int32_t, bool> result{node->MoviePlayer->State,
                                              node->NodeSlots.MovieSlot == StepMovie};
        UnlockScene();
        return result;
    }
};

TEST_F(MovieNodeStatements, SetStreamSeeksAMovieNodeWithinItsLength) {
    WriteFilm("ten.mkv", 10); // 400 ms
    Run("CreateMovie(\"m\", 1, 0, 0, FALSE, FALSE, \"ten.mkv\");");
    MoviePlayer* player = Player("m");
    ASSERT_NE(player, nullptr);
    Run("Request(\"m\", Pause);");
    ASSERT_EQ(player->State, MoviePaused);
    struct Case {
        const char* Statement;
        int32_t PositionMs;
        int Red; // frame shown, 20 per frame of 40 ms
    };
    const Case cases[] = {
        {"SetStream(\"m\", 200);", 200, 100},
        {"SetStream(\"m\", 1000);", 200, 100}, // past the end: left alone
        {"SetStream(\"m\", -40);", 200, 100},
        {"SetStream(\"*\", 80);", 80, 40},
        {"SetStream(\"m\", 320ms);", 320, 160},
    };
    for (const Case& c : cases) {
        Run(c.Statement);
        EXPECT_EQ(player->GetPosition(player), c.PositionMs) << c.Statement;
        plat::SleepMs(MovieConversionIntervalMs + 8); // the next conversion is due
        Frame();
        EXPECT_EQ(ShownRed(), c.Red) << c.Statement;
        EXPECT_EQ(player->State, MoviePaused) << c.Statement;
    }
}

// A texture made from a film node shows the film's frames as they come. Over a full-screen
// backdrop a frame draws only what changed, so the texture is drawn again only when a new film
// frame marks it.
TEST_F(MovieNodeStatements, ATextureOfAFilmNodeShowsEachNewFrameOfIt) {
    WriteFilm("ten.mkv", 10); // 400 ms
    Backdrop();
    Run("CreateMovie(\"m\", 1, 0, 0, FALSE, FALSE, \"ten.mkv\");");
    Run("Request(\"m\", Pause);");
    Run("CreateTexture(\"t\", 2, 400, 300, \"m\");");
    ASSERT_NE(Node("t"), nullptr);
    Frame();
    // Red 20 per frame, green 200, blue 10; the backdrop is 0x202020.
    const auto pixel = [this](int x, int y) {
        LockScene();
        const uint32_t p = buffer_.At(x, y) & 0xFFFFFF;
        UnlockScene();
        return p;
    };
    ASSERT_EQ(pixel(2, 2), 0x00C80Au);
    ASSERT_EQ(pixel(402, 302), 0x00C80Au);
    for (const int frame : {5, 2, 8}) {
        Run("SetStream(\"m\", " + std::to_string(frame * 40) + ");");
        plat::SleepMs(MovieConversionIntervalMs + 8); // the next conversion is due
        test::DrawLockedFrame(false);
        const uint32_t shown = static_cast<uint32_t>(20 * frame) << 16 | 0x00C80Au;
        EXPECT_EQ(pixel(2, 2), shown) << "the film at frame " << frame;
        EXPECT_EQ(pixel(402, 302), shown) << "its texture at frame " << frame;
    }
}

TEST_F(MovieNodeStatements, WaitPlayEndsAtTheFilmsEndOrByItsLimitWhenItLoops) {
    WriteFilm("ten.mkv", 10); // 400 ms
    Run("CreateMovie(\"once\", 1, 0, 0, FALSE, FALSE, \"ten.mkv\");");
    MoviePlayer* once = Player("once");
    ASSERT_NE(once, nullptr);
    const uint32_t played = RunWhileDrawing("WaitPlay(\"once\", 8000);");
    EXPECT_LT(played, 8000u) << "ended by the film, not the limit";
    EXPECT_GE(played, 200u) << "loosely: the film played out";
    EXPECT_EQ(Playing("once"), std::make_pair(MovieStopped, false));
    EXPECT_EQ(ShownRed(), 180) << "held on its last frame";

    Run("Delete(\"once\");");
    Run("CreateMovie(\"loop\", 1, 0, 0, TRUE, FALSE, \"ten.mkv\");");
    MoviePlayer* loop = Player("loop");
    ASSERT_NE(loop, nullptr);
    for (const char* statement : {"WaitPlay(\"loop\", 900);", "WaitPlay(\"l*\", 500ms);"}) {
        const uint32_t waited = RunWhileDrawing(statement);
        EXPECT_GE(waited, 500u) << statement;
        EXPECT_LT(waited, 8000u) << statement;
        EXPECT_EQ(Playing("loop"), std::make_pair(MoviePlaying, true)) << statement;
    }
}

// A node's film cut from stills, or of a variable rate, holds each frame as long as its stamps
// say: WaitPlay lasts as long as its pictures (within a generous bound for a loaded machine), not
// the sound beside them, which a node does not play, and leaves the last frame on the node.
TEST_F(MovieNodeStatements, WaitPlayOnAFilmWithHeldFramesLastsItsLength) {
    struct HeldCase {
        const char* File;
        testsupport::FilmPlan Plan;
    };
    const HeldCase cases[] = {
        {"held.mkv", testsupport::HeldFramesFilm("matroska")},
        {"variable.mp4", testsupport::VariableRateFilm("mp4")},
    };
    for (const HeldCase& c : cases) {
        ASSERT_TRUE(testsupport::WriteFilm(folder_ + "/" + c.File, c.Plan)) << c.File;
        Run(std::string("CreateMovie(\"film\", 1, 0, 0, FALSE, FALSE, \"") + c.File + "\");");
        ASSERT_NE(Player("film"), nullptr) << c.File;
        const uint32_t played = RunWhileDrawing("WaitPlay(\"film\", 9500);");
        const int lengthMs = testsupport::PicturesLengthMs(c.Plan);
        EXPECT_GE(played, static_cast<uint32_t>(lengthMs - 200)) << c.File;
        EXPECT_LT(played, 9500u) << c.File << ": ended by the limit, not the film";
        EXPECT_EQ(Playing("film"), std::make_pair(MovieStopped, false)) << c.File;
        const uint32_t last = c.Plan.Pixel(static_cast<int>(c.Plan.FrameMs.size()) - 1, 0, 0);
        EXPECT_NEAR(ShownRed(), static_cast<int>(last >> 16 & 0xFF), 8) << c.File;
        Run("Delete(\"film\");");
    }
}

// The clock the films of RemainTimeCountsFromTheFilmsTime are paced by.
std::atomic<uint32_t> g_film_clock{0};
uint32_t FilmClock() {
    return g_film_clock.load();
}

// RemainTime( of a film node is what its length leaves after the film's time, the clock its
// frames are paced by: within a still held from 1 to 4 s, paused there or sought there, between
// the pictures of a slide show, on a film that loops; 0 once the film has ended, also where its
// sound (which a node does not play) outlasts its pictures; and a program stream without sound
// lasts what its pictures do.
TEST_F(MovieNodeStatements, RemainTimeCountsFromTheFilmsTime) {
    MovieClock = FilmClock;
    struct RealClockAgain {
        ~RealClockAgain() { MovieClock = plat::TimeMs; }
    } realClockAgain;
    // Five pictures of a second each, each stating its second.
    testsupport::FilmPlan slides = testsupport::CounterFilm(5);
    slides.FramesPerSecond = 1;
    slides.FrameMs.assign(5, 1000);
    testsupport::FilmPlan longTone = testsupport::CounterFilm(50);
    longTone.ToneHz = 440;
    longTone.ToneMs = 3000;
    testsupport::FilmPlan stream = testsupport::CounterFilm(100);
    stream.Width = 64;
    stream.Height = 48;
    stream.Codec = "mpeg1video";
    stream.PixelFormat = "yuv420p";
    struct Film {
        const char* File;
        testsupport::FilmPlan Plan;
    };
    const Film films[] = {{"held.mkv", testsupport::HeldFramesFilm("matroska")},
                          {"slides.mkv", slides},
                          {"long-tone.mkv", longTone},
                          {"stream.mpg", stream}};
    for (const Film& f : films) {
        ASSERT_TRUE(testsupport::WriteFilm(folder_ + "/" + f.File, f.Plan)) << f.File;
    }
    const auto remain = [this] {
        return EvaluateExpression(nullptr, block_, "$r=RemainTime(\"m\")");
    };
    // Frames are drawn until the film holds its frame at heldMs, or it has ended. The render
    // thread may draw too, left running by the waits of the tests before.
    const auto runTo = [this](uint32_t ms, int64_t heldMs) {
        g_film_clock = 1000 + ms;
        plat::VideoPlayer* video = Player("m")->GrabRenderer->Video;
        const auto there = [&] {
            return heldMs < 0 ? Playing("m").first == MovieStopped
                              : plat::VideoPositionMs(video) == heldMs;
        };
        for (int i = 0; i < 2000 && !there(); ++i) {
            LockedFrame();
            plat::SleepMs(5);
            // The conversion of the film's last frame is due, after the end has come.
            if (heldMs < 0 && plat::VideoEnded(video))
                g_film_clock = 1000 + ms + MovieConversionIntervalMs;
        }
        return there();
    };
    struct Case {
        const char* What;
        const char* File;
        uint32_t AtMs;
        int64_t HeldMs;   // the frame held then; -1: the film has ended
        const char* Then; // a statement then, if any
        uint32_t LaterMs; // how far the clock goes on before RemainTime( is asked
        int Remain;
    };
    const Case cases[] = {
        {"at the start", "held.mkv", 0, 0, nullptr, 0, 5000},
        {"within a still", "held.mkv", 2500, 1000, nullptr, 0, 2500},
        {"paused within a still", "held.mkv", 2500, 1000, "Request(\"m\", Pause);", 300, 2500},
        {"sought into a still", "held.mkv", 0, 0, "SetStream(\"m\", 2500);", 0, 2500},
        {"sought into a still, 300 ms on", "held.mkv", 0, 0, "SetStream(\"m\", 2500);", 300, 2200},
        {"between two slides", "slides.mkv", 1500, 1000, nullptr, 0, 3500},
        {"a still, after the film's end", "held.mkv", 4040, -1, nullptr, 300, 0},
        {"sound outlasting the pictures, after the end", "long-tone.mkv", 2000, -1, nullptr, 300,
         0},
        {"a program stream without sound, near its end", "stream.mpg", 3800, 3800, nullptr, 0, 200},
        {"a program stream without sound, after its end", "stream.mpg", 4000, -1, nullptr, 300, 0},
    };
    for (const Case& c : cases) {
        g_film_clock = 1000;
        Run(std::string("CreateMovie(\"m\", 1, 0, 0, FALSE, FALSE, \"") + c.File + "\");");
        ASSERT_NE(Player("m"), nullptr) << c.What;
        LockedFrame();
        ASSERT_TRUE(runTo(c.AtMs, c.HeldMs)) << c.What;
        LockedFrame();
        if (c.Then)
            Run(c.Then);
        g_film_clock = g_film_clock + c.LaterMs;
        EXPECT_EQ(remain(), c.Remain) << c.What;
        Run("Delete(\"m\");");
    }
}

} // namespace
} // namespace q2
