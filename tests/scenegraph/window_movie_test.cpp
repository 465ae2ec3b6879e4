// The window movie: it blocks its script thread until the film ends, shows the film over the
// whole picture, can be stopped by a click when that is allowed, plays one at a time, and lets
// go when the program quits.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/window_procs.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "scene_support.h"
#include "scenegraph/window_movie.h"
#include "tests/support/film_encoder.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

namespace q2 {
namespace {

// Frame i is a solid red of 10 * i (blue 50): the picture tells the frame.
testsupport::FilmPlan CounterFilm(int frames, int fps) {
    testsupport::FilmPlan plan;
    plan.Width = 40;
    plan.Height = 30;
    plan.Frames = frames;
    plan.FramesPerSecond = fps;
    plan.Pixel = [](int i, int, int) { return static_cast<uint32_t>(10 * i) << 16 | 50u; };
    return plan;
}

int ShownFrame(const test::BackBuffer& screen) {
    return static_cast<int>((screen.At(400, 300) >> 16) & 0xFF) / 10;
}

struct Playing {
    std::string Name;
    int32_t Breakable = 0;
    int Result = -1;
};

uint32_t PlayOnThread(void* argument) {
    auto* p = static_cast<Playing*>(argument);
    p->Result = PlayWindowMovie(p->Name.c_str(), p->Breakable);
    return 0;
}

// The centre pixel of the last frame presented, read on the thread that presents it: the test
// reads it while the film plays without touching the picture being written.
std::atomic<uint32_t> g_presented{0};
ScreenPresentFn g_present = nullptr;
void PresentAndNote() {
    int32_t w = 0, h = 0;
    uint32_t* pixels = nullptr;
    LockBackBuffer(&w, &h, &pixels, nullptr);
    if (pixels && w > 400 && h > 300)
        g_presented = pixels[static_cast<size_t>(300) * w + 400] & 0xFFFFFFu;
    UnlockBackBuffer();
    if (g_present)
        g_present();
}

// Waits on state: up to ten seconds for the film to be on screen.
bool WaitUntilShowing(const test::BackBuffer& screen) {
    for (int i = 0; i < 2000; ++i) {
        if (WindowMovieState() == WindowMovieRunning && screen.presents() > 0)
            return true;
        plat::SleepMs(5);
    }
    return false;
}

class WindowMovieTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(test::StartEngineForScene());
        folder_ = folderGuard_.Make("window-movie");
        ASSERT_FALSE(folder_.empty());
        short_ = folder_ + "/short.mkv";
        long_ = folder_ + "/long.mkv";
        ASSERT_TRUE(testsupport::WriteFilm(short_, CounterFilm(10, 50)));
        ASSERT_TRUE(testsupport::WriteFilm(long_, CounterFilm(25, 5))); // five seconds
        SetWindowMode(WindowModeGame);
    }
    void TearDown() override {
        unsetenv("Q2_MESSAGE_BOX_ANSWER");
        Core.BreakPlayMovie = 0;
        test::StopEngineForScene();
    }
    plat::Handle Start(Playing* playing) {
        plat::Handle thread = plat::CreateThread(PlayOnThread, playing, 1, nullptr);
        EXPECT_NE(thread, plat::kNoHandle);
        return thread;
    }
    static void Finish(plat::Handle thread) {
        EXPECT_EQ(plat::JoinThread(thread, 10000), 1);
        plat::CloseHandle(thread);
    }
    testsupport::TempFolder folderGuard_;
    std::string folder_, short_, long_;
    test::BackBuffer screen_;
};

TEST_F(WindowMovieTest, PlayBlocksUntilTheLastFrameWasShown) {
    EXPECT_EQ(PlayWindowMovie(short_.c_str(), 0), 1);
    // The film was scaled over the whole picture, and its last frame is what stays.
    EXPECT_EQ(ShownFrame(screen_), 9);
    EXPECT_EQ(screen_.At(0, 0), screen_.At(799, 599));
    EXPECT_GE(screen_.presents(), 1);
    EXPECT_EQ(WindowMovieState(), WindowMovieNone);
    EXPECT_EQ(CurrentGameWindowProc(), &GameWindowProc);
    EXPECT_EQ(StopWindowMovie(), 0); // nothing left to stop
}

// A one-second film whose time stamps flipped bits put 93 s and 13 h ahead in two places ends
// about when its frames have run, not when its stamps say: it is over well within thirty times
// its length (a generous bound for a loaded machine; waiting for the stamps takes 93 s).
TEST_F(WindowMovieTest, AFilmWithDamagedStampsEndsAboutWhenItsFramesHaveRun) {
    const std::string damaged = folder_ + "/damaged.mpg";
    ASSERT_TRUE(testsupport::WriteFilm(damaged, testsupport::ProgramStreamFilm(25)));
    std::vector<uint8_t> film = testsupport::ReadBytes(damaged);
    ASSERT_TRUE(testsupport::FlipStampBit(film, 10, 23));
    ASSERT_TRUE(testsupport::FlipStampBit(film, 18, 32));
    testsupport::WriteFile(damaged, std::string(film.begin(), film.end()));
    Playing playing{damaged, 0};
    plat::Handle thread = Start(&playing);
    const bool ended = plat::JoinThread(thread, 30000) == 1;
    EXPECT_TRUE(ended) << "MoviePlay still waits after thirty times the film's length";
    if (!ended) {
        StopWindowMovie();
        EXPECT_EQ(plat::JoinThread(thread, 10000), 1);
    }
    plat::CloseHandle(thread);
    EXPECT_EQ(playing.Result, 1);
    EXPECT_EQ(CurrentGameWindowProc(), &GameWindowProc);
}

// Films cut from stills, or of a variable rate, state 40 ms or less for every frame while their
// stamps hold one for 300 ms or 3 s: each plays for the length of its stamps and its sound
// (within a generous bound for a loaded machine), the held still on screen in the middle of
// its hold and the last frame left when it ends.
TEST_F(WindowMovieTest, FilmsWithHeldFramesPlayForTheirLength) {
    struct HeldCase {
        const char* Name;
        testsupport::FilmPlan Plan;
        uint32_t SampleMs; // after the first frame is shown: the held still's colour there
        uint32_t Sample;
    };
    const HeldCase cases[] = {
        {"held.mp4", testsupport::HeldFramesFilm("mp4"), 2500, 0x00FF00},
        {"held.mkv", testsupport::HeldFramesFilm("matroska"), 2500, 0x00FF00},
        {"variable.mkv", testsupport::VariableRateFilm("matroska"), 0, 0},
    };
    g_present = Screen().slots.ScreenPresentSlot;
    Screen().slots.ScreenPresentSlot = PresentAndNote;
    for (const HeldCase& c : cases) {
        const std::string path = folder_ + "/" + c.Name;
        ASSERT_TRUE(testsupport::WriteFilm(path, c.Plan)) << c.Name;
        const uint32_t lengthMs = static_cast<uint32_t>(testsupport::FilmLengthMs(c.Plan));
        Playing playing{path, 0};
        const uint32_t start = plat::TimeMs();
        plat::Handle thread = Start(&playing);
        ASSERT_TRUE(WaitUntilShowing(screen_)) << c.Name;
        if (c.SampleMs > 0) {
            plat::SleepMs(c.SampleMs);
            const uint32_t pixel = g_presented.load();
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(static_cast<int>(pixel >> shift & 0xFF),
                            static_cast<int>(c.Sample >> shift & 0xFF), 8)
                    << c.Name << " " << std::hex << pixel;
        }
        EXPECT_EQ(plat::JoinThread(thread, lengthMs + 10000), 1) << c.Name;
        plat::CloseHandle(thread);
        const uint32_t playedMs = plat::TimeMs() - start;
        EXPECT_EQ(playing.Result, 1) << c.Name;
        EXPECT_GE(playedMs, lengthMs - 200) << c.Name;
        EXPECT_LE(playedMs, lengthMs + 5000) << c.Name;
        const uint32_t last = c.Plan.Pixel(static_cast<int>(c.Plan.FrameMs.size()) - 1, 0, 0);
        const uint32_t shown = screen_.At(400, 300);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(static_cast<int>(shown >> shift & 0xFF),
                        static_cast<int>(last >> shift & 0xFF), 8)
                << c.Name << " " << std::hex << shown;
    }
}

TEST_F(WindowMovieTest, AClickStopsTheFilmOnlyWhereThatIsAllowed) {
    struct ClickCase {
        const char* Name;
        int32_t Breakable;
        int32_t BreakPlayMovie;
        const char* Answer;
        bool Stops;
    };
    const ClickCase cases[] = {
        {"breakable, yes", 1, 0, "Yes", true},
        {"system setting, yes", 0, 1, "Yes", true},
        {"breakable, no", 1, 0, "No", false},
        {"not breakable", 0, 0, "Yes", false},
    };
    for (const ClickCase& c : cases) {
        setenv("Q2_MESSAGE_BOX_ANSWER", c.Answer, 1);
        Core.BreakPlayMovie = c.BreakPlayMovie;
        // The film that must run on is the short one, so its end comes soon.
        Playing playing{c.Stops ? long_ : short_, c.Breakable};
        plat::Handle thread = Start(&playing);
        ASSERT_TRUE(WaitUntilShowing(screen_)) << c.Name;
        EXPECT_EQ(WindowMovieIsBreakable(), c.Breakable) << c.Name;
        EXPECT_EQ(CurrentGameWindowProc(), &MovieWindowProc) << c.Name;
        MovieWindowProc(nullptr, plat::MsgLButtonDown, 0, 0);
        Finish(thread);
        EXPECT_EQ(playing.Result, 1) << c.Name;
        if (c.Stops)
            EXPECT_LT(ShownFrame(screen_), 24) << c.Name; // stopped well before its end
        else
            EXPECT_EQ(ShownFrame(screen_), 9) << c.Name; // ran to its last frame
        EXPECT_EQ(CurrentGameWindowProc(), &GameWindowProc) << c.Name;
    }
}

TEST_F(WindowMovieTest, ASecondFilmWhileOnePlaysReturnsZeroAtOnce) {
    Playing first{long_, 0};
    plat::Handle thread = Start(&first);
    ASSERT_TRUE(WaitUntilShowing(screen_));
    EXPECT_EQ(PlayWindowMovie(short_.c_str(), 0), 0);
    EXPECT_EQ(WindowMovieState(), WindowMovieRunning); // the first plays on
    EXPECT_EQ(PauseWindowMovie(), 1);
    EXPECT_EQ(RunWindowMovie(), 1);
    EXPECT_EQ(StopWindowMovie(), 1);
    Finish(thread);
    EXPECT_EQ(first.Result, 1);
    EXPECT_LT(ShownFrame(screen_), 24);
}

TEST_F(WindowMovieTest, AFilmThatCannotBeOpenedReturnsZeroAndRestoresTheWindow) {
    std::string junk = folder_ + "/junk.avi";
    testsupport::WriteFile(junk, std::string(2048, 'j'));
    EXPECT_EQ(PlayWindowMovie(junk.c_str(), 1), 0);
    EXPECT_EQ(PlayWindowMovie((folder_ + "/missing.avi").c_str(), 1), 0);
    EXPECT_EQ(PlayWindowMovie("", 1), 0);
    EXPECT_EQ(screen_.presents(), 0);
    EXPECT_EQ(CurrentGameWindowProc(), &GameWindowProc);
    EXPECT_EQ(WindowMovieIsBreakable(), 0);
    // And the next film plays.
    EXPECT_EQ(PlayWindowMovie(short_.c_str(), 0), 1);
}

TEST_F(WindowMovieTest, QuittingWakesThePlayingFilm) {
    Playing playing{long_, 0};
    plat::Handle thread = Start(&playing);
    ASSERT_TRUE(WaitUntilShowing(screen_));
    RequestQuit();
    Finish(thread);
    EXPECT_EQ(playing.Result, 1);
    EXPECT_LT(ShownFrame(screen_), 24);
    EXPECT_EQ(WindowMovieState(), WindowMovieNone);
}

} // namespace
} // namespace q2
