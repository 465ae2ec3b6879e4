// Films inside nodes: the first frame at open, conversions at most every 32 ms of the movie
// clock with only the newest frame kept, loop and end, the alpha half, the slots' results, and
// destroying a playing player.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/system_settings.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "platform/clock.h"
#include "platform/video.h"
#include "scenegraph/movie_player.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/scene_node.h"
#include "tests/support/film_encoder.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

namespace q2 {
namespace {

std::atomic<uint32_t> g_now{0};
uint32_t TestClock() {
    return g_now.load();
}

// Frame i: red 20 * i, green 200, blue 10.
uint32_t CounterPixel(int i, int, int) {
    return (static_cast<uint32_t>(20 * i) << 16) | 0x00C80Au;
}

// Red byte of the frame image at (x, y): the index of the frame it shows, times 20.
int ShownRed(const MoviePlayer* player, int x = 2, int y = 2) {
    return static_cast<int>((ImagePixel(player->FrameSprite->Picture, x, y) >> 16) & 0xFF);
}

// Waits on state: up to ten seconds for the decode thread to hold the frame at ms.
bool WaitForHeld(MoviePlayer* player, int64_t ms) {
    for (int i = 0; i < 2000; ++i) {
        if (plat::VideoPositionMs(player->GrabRenderer->Video) == ms)
            return true;
        plat::SleepMs(5);
    }
    return false;
}

class MoviePlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = folderGuard_.Make("movie");
        ASSERT_FALSE(folder_.empty());
        MovieClock = TestClock;
        g_now = 1000;
        node_ = SceneNode{};
        node_.NodeSlots.MovieSlot = StepMovie;
    }
    void TearDown() override {
        Close();
        MovieClock = plat::TimeMs;
    }
    // Frees the node's player and its frame sprite; the node steps the next film opened.
    void Close() {
        if (node_.MoviePlayer) {
            Sprite* sprite = node_.MoviePlayer->FrameSprite;
            DestroyMoviePlayer(&node_.MoviePlayer);
            DestroySprite(&sprite);
        }
        node_.NodeSlots.MovieSlot = StepMovie;
    }
    std::string Film(const std::string& name, const testsupport::FilmPlan& plan) {
        std::string path = folder_ + "/" + name;
        EXPECT_TRUE(testsupport::WriteFilm(path, plan));
        return path;
    }
    MoviePlayer* Open(const std::string& path, int loop = 0, int alpha = 0) {
        MoviePlayer* player = OpenMoviePlayer(("file:" + path).c_str(), loop, alpha);
        if (player) {
            node_.MoviePlayer = player;
            player->Owner = &node_;
        }
        return player;
    }
    testsupport::FilmPlan Counter(int frames, int fps) {
        testsupport::FilmPlan plan;
        plan.Width = 16;
        plan.Height = 16;
        plan.Frames = frames;
        plan.FramesPerSecond = fps;
        plan.Pixel = CounterPixel;
        return plan;
    }
    // Two seconds of the counter's pictures beside toneMs of tone.
    testsupport::FilmPlan TwoSecondsBeside(int toneMs) {
        testsupport::FilmPlan plan = Counter(50, 25);
        plan.ToneHz = 440;
        plan.ToneMs = toneMs;
        return plan;
    }
    std::string folder_;
    testsupport::TempFolder folderGuard_;
    SceneNode node_{};
};

struct NamedFilm {
    const char* Name;
    testsupport::FilmPlan Plan;
};

TEST_F(MoviePlayerTest, OpenShowsTheFirstFrameInAnOpaqueMovieImage) {
    testsupport::FilmPlan plan = Counter(5, 25);
    plan.Width = 30;
    plan.Height = 20;
    MoviePlayer* player = Open(Film("first.mkv", plan));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->State, MoviePlaying);
    EXPECT_GE(player->DurationMs, 160);
    EXPECT_LE(player->DurationMs, 200);
    const Image* image = player->FrameSprite->Picture;
    EXPECT_EQ(image->format, ImageFormatMovie);
    // Blank images are made a multiple of 4 pixels wide; the columns past the film stay black.
    EXPECT_EQ(image->original_width, 32);
    EXPECT_EQ(image->original_height, 20);
    EXPECT_EQ(ImagePixel(image, 0, 0), 0xFF00C80Au);
    EXPECT_EQ(ImagePixel(image, 29, 19), 0xFF00C80Au);
    EXPECT_EQ(ImagePixel(image, 30, 19), 0xFF000000u);
    EXPECT_EQ(player->GetPosition(player), 0);
}

TEST_F(MoviePlayerTest, ConversionsComeAtMostEvery32MsAndShowTheNewestFrame) {
    // 50 frames a second: a frame every 20 ms, faster than conversions may follow.
    MoviePlayer* player = Open(Film("fast.mkv", Counter(10, 50)));
    ASSERT_NE(player, nullptr);
    struct Step {
        uint32_t Clock;
        int64_t HeldMs; // the frame the decode thread holds at that clock
        int Result;     // of the movie step
        int Shown;      // frame index in the image afterwards
    };
    const Step steps[] = {
        {1020, 20, 1, 0}, // the frame converted at open is reported by the first step;
                          // frame 1 is held, but only 20 ms after that conversion
        {1020, 20, 0, 0},
        {1032, 20, 1, 1}, // 32 ms: converted
        {1040, 40, 0, 1}, // 8 ms later: not yet
        {1064, 60, 1, 3}, // frame 2 never converted: frame 3 is the newest
        {1064, 60, 0, 3}, // nothing new
        {1100, 100, 1, 5},
    };
    for (const Step& s : steps) {
        g_now = s.Clock;
        ASSERT_TRUE(WaitForHeld(player, s.HeldMs)) << s.Clock;
        EXPECT_EQ(StepMovie(&node_), s.Result) << s.Clock;
        EXPECT_EQ(ShownRed(player), 20 * s.Shown) << s.Clock;
        // The position is the film's time, however far the frame held is behind it.
        EXPECT_EQ(player->Position, (s.Clock - 1000) * MovieUnitsPerMs) << s.Clock;
    }
    EXPECT_EQ(player->GetPosition(player), 100);
}

TEST_F(MoviePlayerTest, AFilmPlayedOnceStopsOnItsLastFrameAndItsStepGoesIdle) {
    MoviePlayer* player = Open(Film("once.mkv", Counter(4, 25)));
    ASSERT_NE(player, nullptr);
    g_now = 1000 + 40 * 3;
    ASSERT_TRUE(WaitForHeld(player, 120));
    // The last frame lasts its 40 ms like every other: the film is not over while it is shown.
    for (int i = 0; i < 6; ++i) {
        StepMovie(&node_);
        plat::SleepMs(5);
    }
    EXPECT_EQ(player->State, MoviePlaying);
    g_now = 1000 + 40 * 4;
    for (int i = 0; i < 2000 && player->State == MoviePlaying; ++i) {
        StepMovie(&node_);
        plat::SleepMs(5);
    }
    EXPECT_EQ(player->State, MovieStopped);
    EXPECT_EQ(node_.NodeSlots.MovieSlot, &SlotIdle);
    EXPECT_EQ(ShownRed(player), 60);
    // Play starts it again from its first frame.
    node_.NodeSlots.MovieSlot = StepMovie;
    ASSERT_EQ(player->Play(player), 1);
    EXPECT_EQ(player->State, MoviePlaying);
    StepMovie(&node_);
    EXPECT_EQ(ShownRed(player), 0);
}

TEST_F(MoviePlayerTest, ALoopingFilmRestartsAtItsStartWithoutStopping) {
    MoviePlayer* player = Open(Film("loop.mkv", Counter(4, 25)), 1);
    ASSERT_NE(player, nullptr);
    g_now = 1000 + 40 * 3;
    ASSERT_TRUE(WaitForHeld(player, 120));
    g_now = 1000 + 40 * 4; // the last frame has lasted
    bool restarted = false;
    for (int i = 0; i < 2000 && !restarted; ++i) {
        StepMovie(&node_);
        restarted = player->Position == 0 && ShownRed(player) == 0;
        EXPECT_EQ(player->State, MoviePlaying);
        plat::SleepMs(5);
    }
    EXPECT_TRUE(restarted);
    EXPECT_EQ(node_.NodeSlots.MovieSlot, &StepMovie);
    // And it runs on from the start.
    g_now = g_now + 40;
    ASSERT_TRUE(WaitForHeld(player, 40));
    StepMovie(&node_);
    EXPECT_EQ(ShownRed(player), 20);
}

// SetStream into the time of the last frame: the film shows that frame for what is left of it,
// and only then starts again.
TEST_F(MoviePlayerTest, ALoopingFilmSoughtIntoItsLastFrameRestartsOnceThatFrameHasLasted) {
    // Four frames of 200 ms; the last from 600 to 800.
    MoviePlayer* player = Open(Film("sought.mkv", Counter(4, 5)), 1);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->Seek(player, 700 * MovieUnitsPerMs), 1);
    EXPECT_EQ(player->Position, 700 * MovieUnitsPerMs);
    EXPECT_EQ(plat::VideoPositionMs(player->GrabRenderer->Video), 600);
    g_now = 1000 + 50; // conversions are due again; 50 ms of the 100 left have gone
    for (int i = 0; i < 6; ++i) {
        StepMovie(&node_);
        plat::SleepMs(5);
    }
    EXPECT_EQ(player->Position, 750 * MovieUnitsPerMs) << "restarted before the frame had lasted";
    EXPECT_EQ(ShownRed(player), 60);
    g_now = 1000 + 100;
    bool restarted = false;
    for (int i = 0; i < 2000 && !restarted; ++i) {
        StepMovie(&node_);
        restarted = player->Position == 0;
        plat::SleepMs(5);
    }
    EXPECT_TRUE(restarted);
    EXPECT_EQ(player->State, MoviePlaying);
}

TEST_F(MoviePlayerTest, AlphaModeTakesOpacityFromTheLowerHalfOfEachFrame) {
    struct SizeCase {
        int Width, Height;
    };
    for (SizeCase c : {SizeCase{32, 48}, SizeCase{320, 480}}) {
        testsupport::FilmPlan plan;
        plan.Width = c.Width;
        plan.Height = c.Height;
        plan.Frames = 2;
        const int half = c.Height / 2;
        // Upper half: colour from the column; lower half: a grey whose level follows the row.
        plan.Pixel = [half](int, int x, int y) -> uint32_t {
            if (y < half)
                return 0x100000u * (x % 16) + 0x3000u + 0x40u;
            uint32_t level = static_cast<uint32_t>((y - half) * 255 / (half - 1));
            return level * 0x010101u;
        };
        MoviePlayer* player = Open(Film("alpha.mkv", plan), 0, 1);
        ASSERT_NE(player, nullptr) << c.Width;
        const Image* image = player->FrameSprite->Picture;
        EXPECT_EQ(image->format, ImageFormatMovieAlpha);
        EXPECT_EQ(image->original_width, c.Width);
        EXPECT_EQ(image->original_height, half);
        const int ys[] = {0, 1, half / 2, half - 1};
        for (int y : ys) {
            for (int x : {0, 5, c.Width - 1}) {
                uint32_t level = static_cast<uint32_t>(y * 255 / (half - 1));
                uint32_t expected = (level << 24) | (0x100000u * (x % 16) + 0x3040u);
                EXPECT_EQ(ImagePixel(image, x, y), expected) << c.Width << " " << x << "," << y;
            }
        }
        Close();
    }
}

TEST_F(MoviePlayerTest, SlotsAnswerForTheStateTheyFind) {
    MoviePlayer* player = Open(Film("slots.mkv", Counter(10, 25)));
    ASSERT_NE(player, nullptr);
    struct SlotCase {
        const char* Name;
        int (*Call)(MoviePlayer*);
        int Result;
        int32_t State;
    };
    const SlotCase cases[] = {
        {"resume while playing", MoviePlayerResume, 0, MoviePlaying},
        {"pause while playing", MoviePlayerPause, 1, MoviePaused},
        {"pause while paused", MoviePlayerPause, 0, MoviePaused},
        {"resume while paused", MoviePlayerResume, 1, MoviePlaying},
        {"suspend while playing", SuspendMovieForOverlay, 1, MovieSuspended},
        {"pause while suspended", MoviePlayerPause, 0, MovieSuspended},
        {"resume after the screen", ResumeMovieAfterOverlay, 1, MoviePlaying},
        {"stop while playing", MoviePlayerStop, 1, MovieStopped},
        {"stop while stopped", MoviePlayerStop, 1, MovieStopped},
        {"pause while stopped", MoviePlayerPause, 0, MovieStopped},
        {"resume while stopped", MoviePlayerResume, 0, MovieStopped},
        {"suspend while stopped", SuspendMovieForOverlay, 0, MovieStopped},
        {"play while stopped", MoviePlayerPlay, 1, MoviePlaying},
    };
    for (const SlotCase& c : cases) {
        EXPECT_EQ(c.Call(player), c.Result) << c.Name;
        EXPECT_EQ(player->State, c.State) << c.Name;
    }
}

// A film in a node plays no sound: it ends when its last picture has lasted, however long the
// sound beside the pictures goes on. So from its open as from Play, which seeks back to its start
// (where a program stream's demuxer lands a group of pictures late).
TEST_F(MoviePlayerTest, AFilmNodeEndsWhenItsPicturesHaveLasted) {
    const NamedFilm cases[] = {{"long-tone.mkv", TwoSecondsBeside(5000)},
                               {"stream.mpg", testsupport::ProgramStreamFilm(50)}};
    for (const NamedFilm& c : cases) {
        const std::string path = Film(c.Name, c.Plan);
        const int endMs = testsupport::PicturesLengthMs(c.Plan);
        for (const bool played : {false, true}) {
            const std::string name = std::string(c.Name) + (played ? " from Play" : "");
            g_now = 1000;
            MoviePlayer* player = Open(path);
            ASSERT_NE(player, nullptr) << name;
            if (played) {
                ASSERT_EQ(player->Play(player), 1) << name;
            }
            EXPECT_EQ(plat::VideoPositionMs(player->GrabRenderer->Video), 0) << name;
            g_now = 1000 + static_cast<uint32_t>(endMs) - 20;
            ASSERT_TRUE(WaitForHeld(player, endMs - 40)) << name << ": the last frame never came";
            for (int i = 0; i < 6; ++i) {
                StepMovie(&node_);
                plat::SleepMs(5);
            }
            EXPECT_EQ(player->State, MoviePlaying) << name << ": ended before its last frame";
            g_now = 1000 + static_cast<uint32_t>(endMs);
            for (int i = 0; i < 2000 && player->State == MoviePlaying; ++i) {
                StepMovie(&node_);
                plat::SleepMs(5);
            }
            EXPECT_EQ(player->State, MovieStopped) << name << ": still playing at " << endMs;
            Close();
        }
    }
}

// A pause, or the suspension under a system screen, stops the film's time: on resuming, the
// frame shown goes on for what it had left, as the film's sound does.
TEST_F(MoviePlayerTest, APausedOrSuspendedFilmGoesOnWithWhatItsFrameHadLeft) {
    const std::string film = Film("paused.mkv", Counter(4, 25));
    struct StopCase {
        const char* Name;
        int (*Stop)(MoviePlayer*);
        int (*Resume)(MoviePlayer*);
    };
    const StopCase cases[] = {{"paused", MoviePlayerPause, MoviePlayerResume},
                              {"suspended", SuspendMovieForOverlay, ResumeMovieAfterOverlay}};
    for (const StopCase& c : cases) {
        g_now = 1000;
        MoviePlayer* player = Open(film);
        ASSERT_NE(player, nullptr) << c.Name;
        g_now = 1020; // halfway through the first frame
        plat::SleepMs(20);
        ASSERT_EQ(c.Stop(player), 1) << c.Name;
        g_now = 1520;
        plat::SleepMs(30);
        ASSERT_EQ(c.Resume(player), 1) << c.Name;
        g_now = 1530;
        plat::SleepMs(30);
        EXPECT_EQ(plat::VideoPositionMs(player->GrabRenderer->Video), 0) << c.Name;
        g_now = 1540;
        EXPECT_TRUE(WaitForHeld(player, 40)) << c.Name;
        Close();
    }
}

TEST_F(MoviePlayerTest, SeekMovesToTheFrameAtAMediaTimeAndStopReturnsToTheStart) {
    MoviePlayer* player = Open(Film("seek.mkv", Counter(10, 25)));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetPosition(player), 0);
    ASSERT_EQ(player->Seek(player, 200 * MovieUnitsPerMs), 1);
    EXPECT_EQ(player->State, MoviePlaying);
    EXPECT_EQ(player->Position, 200 * MovieUnitsPerMs);
    EXPECT_EQ(player->GetPosition(player), 200);
    g_now = g_now + 40; // conversions are due again
    StepMovie(&node_);
    EXPECT_EQ(ShownRed(player), 100);
    ASSERT_EQ(player->Pause(player), 1);
    ASSERT_EQ(player->Seek(player, 120 * MovieUnitsPerMs), 1);
    EXPECT_EQ(player->State, MoviePaused);
    EXPECT_EQ(player->GetPosition(player), 120);
    ASSERT_EQ(player->Stop(player), 1);
    EXPECT_EQ(player->GetPosition(player), 0);
    StepMovie(&node_);
    EXPECT_EQ(ShownRed(player), 0);
}

// The position of a film in a node is the film's time, the clock its frames are paced by, not
// the stamp of the frame it shows: within a still held from 1 to 4 s, between the pictures of a
// slide show of one a second, while paused, after a seek, on a film that loops. At a frame the
// two agree.
TEST_F(MoviePlayerTest, APositionIsTheFilmsTimeWhateverFrameItShows) {
    const std::string held = Film("held.mkv", testsupport::HeldFramesFilm("matroska"));
    testsupport::FilmPlan slides = Counter(5, 1);
    const std::string slideShow = Film("slides.mkv", slides);
    const std::string counter = Film("counter.mkv", Counter(8, 25));
    struct PositionCase {
        const char* Name;
        const std::string& Path;
        int Loop;
        // Run with the clock at 1000 when the film opened; leaves it where the position is read.
        void (*Run)(MoviePlayer* player);
        int32_t PositionMs;
    };
    // The clock at ms of the film's time, with the frame for it held (the decode thread keeps
    // up with the clock).
    static auto at = [](MoviePlayer* player, uint32_t ms, int64_t heldMs) {
        g_now = 1000 + ms;
        ASSERT_TRUE(WaitForHeld(player, heldMs)) << ms;
    };
    const PositionCase cases[] = {
        {"at a frame", counter, 0, [](MoviePlayer* p) { at(p, 120, 120); }, 120},
        {"within a still", held, 0, [](MoviePlayer* p) { at(p, 2500, 1000); }, 2500},
        {"between two slides", slideShow, 0, [](MoviePlayer* p) { at(p, 1500, 1000); }, 1500},
        {"paused within a still", held, 0,
         [](MoviePlayer* p) {
             at(p, 2500, 1000);
             ASSERT_EQ(p->Pause(p), 1);
             g_now = g_now + 700;
         },
         2500},
        {"sought into a still while paused", held, 0,
         [](MoviePlayer* p) {
             ASSERT_EQ(p->Pause(p), 1);
             ASSERT_EQ(p->Seek(p, 2500 * MovieUnitsPerMs), 1);
             g_now = g_now + 700;
         },
         2500},
        {"sought into a still while playing, 300 ms on", held, 0,
         [](MoviePlayer* p) {
             ASSERT_EQ(p->Seek(p, 2500 * MovieUnitsPerMs), 1);
             g_now = g_now + 300;
         },
         2800},
        {"looping, 6.5 s after its start", held, 1,
         [](MoviePlayer* p) {
             // The node's film ends when its last still has lasted its 40 ms, and starts again.
             at(p, 4000, 4000);
             g_now = 1000 + 4040;
             for (int i = 0; i < 2000 && plat::VideoPositionMs(p->GrabRenderer->Video) != 0; ++i) {
                 StepMovie(p->Owner);
                 plat::SleepMs(5);
             }
             ASSERT_EQ(plat::VideoPositionMs(p->GrabRenderer->Video), 0) << "never restarted";
             at(p, 6500, 1000);
         },
         2460},
    };
    for (const PositionCase& c : cases) {
        g_now = 1000;
        MoviePlayer* player = Open(c.Path, c.Loop);
        ASSERT_NE(player, nullptr) << c.Name;
        c.Run(player);
        StepMovie(&node_);
        EXPECT_EQ(player->GetPosition(player), c.PositionMs) << c.Name;
        EXPECT_EQ(player->Position, int64_t{c.PositionMs} * MovieUnitsPerMs) << c.Name;
        Close();
    }
}

// A film that has ended has no time left: its position is its length, however long the sound
// beside its pictures (which a node does not play) goes on, and where its last frame lasts
// longer than a frame of the film's rate. Stop takes it back to its start, with all its time
// left.
TEST_F(MoviePlayerTest, AFilmThatHasEndedHasNoTimeLeft) {
    const NamedFilm cases[] = {
        {"counter.mkv", Counter(8, 25)},
        {"held.mkv", testsupport::HeldFramesFilm("matroska")},
        {"long-tone.mkv", TwoSecondsBeside(3000)},
        {"stream.mpg", testsupport::ProgramStreamFilm(50)},
    };
    for (const NamedFilm& c : cases) {
        g_now = 1000;
        MoviePlayer* player = Open(Film(c.Name, c.Plan));
        ASSERT_NE(player, nullptr) << c.Name;
        g_now = 1000 + static_cast<uint32_t>(testsupport::PicturesLengthMs(c.Plan));
        for (int i = 0; i < 2000 && !plat::VideoEnded(player->GrabRenderer->Video); ++i)
            plat::SleepMs(5);
        g_now = g_now + MovieConversionIntervalMs; // the last frame's conversion is due
        for (int i = 0; i < 2000 && player->State == MoviePlaying; ++i) {
            StepMovie(&node_);
            plat::SleepMs(5);
        }
        ASSERT_EQ(player->State, MovieStopped) << c.Name;
        // What RemainTime( reads: what is left, or 0.
        const auto timeLeft = [player] {
            return std::max<int64_t>(0, player->DurationMs - player->GetPosition(player));
        };
        EXPECT_EQ(timeLeft(), 0) << c.Name;
        g_now = g_now + 1000;
        EXPECT_EQ(timeLeft(), 0) << c.Name << ", later";
        ASSERT_EQ(player->Play(player), 1);
        ASSERT_EQ(player->Stop(player), 1);
        EXPECT_EQ(player->GetPosition(player), 0) << c.Name << ", stopped";
        Close();
    }
}

// A program stream states no length; where its pictures share packets, only some carry a stamp,
// and the demuxer's guess from the last stamps falls short of the film. Without sound, and with
// pictures reordered or not, the film lasts what its pictures do; with sound, what that does.
TEST_F(MoviePlayerTest, AProgramStreamLastsWhatItsPicturesDo) {
    testsupport::FilmPlan flat = Counter(100, 25);
    flat.Width = 64;
    flat.Height = 48;
    flat.Codec = "mpeg1video";
    flat.PixelFormat = "yuv420p";
    testsupport::FilmPlan reordered = flat;
    reordered.BFrames = 2;
    testsupport::FilmPlan toned = reordered;
    toned.ToneHz = 440;
    const NamedFilm cases[] = {
        {"flat.mpg", flat},
        {"reordered.mpg", reordered},
        {"noise.mpg", testsupport::ProgramStreamFilm(100)},
        {"toned.mpg", toned},
    };
    for (const NamedFilm& c : cases) {
        g_now = 1000;
        MoviePlayer* player = Open(Film(c.Name, c.Plan));
        ASSERT_NE(player, nullptr) << c.Name;
        EXPECT_NEAR(player->DurationMs, 4000, 5) << c.Name;
        // 200 ms before the end, 200 ms are left.
        g_now = 1000 + 3800;
        ASSERT_TRUE(WaitForHeld(player, 3800)) << c.Name;
        StepMovie(&node_);
        EXPECT_NEAR(player->DurationMs - player->GetPosition(player), 200, 5) << c.Name;
        Close();
    }
}

TEST_F(MoviePlayerTest, AFilmThatCannotBeDecodedMakesNoPlayer) {
    std::string junk = folder_ + "/junk.mpg";
    testsupport::WriteFile(junk, std::string(3000, 'x'));
    EXPECT_EQ(Open(junk), nullptr);
    EXPECT_EQ(Open(folder_ + "/missing.mkv"), nullptr);
    EXPECT_EQ(OpenMoviePlayer("", 0, 0), nullptr);
    EXPECT_EQ(OpenMoviePlayer(nullptr, 0, 0), nullptr);
    // An alpha film needs two rows at least.
    testsupport::FilmPlan plan = Counter(2, 25);
    plan.Height = 1;
    plan.PixelFormat = "bgr0";
    EXPECT_EQ(Open(Film("flat.mkv", plan), 0, 1), nullptr);
}

TEST_F(MoviePlayerTest, ANameWithoutPrefixIsReadBehindTheCurrentPath) {
    Film("named.mkv", Counter(3, 25));
    char saved[sizeof Settings.CurrentPath];
    std::memcpy(saved, Settings.CurrentPath, sizeof saved);
    std::snprintf(Settings.CurrentPath, sizeof Settings.CurrentPath, "%s/", folder_.c_str());
    MoviePlayer* player = OpenMoviePlayer("named.mkv", 0, 0);
    MoviePlayer* prefixed = OpenMoviePlayer("file:named.mkv", 0, 0); // taken literally
    std::memcpy(Settings.CurrentPath, saved, sizeof saved);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(prefixed, nullptr);
    node_.MoviePlayer = player;
}

TEST_F(MoviePlayerTest, DestroyingAPlayingPlayerEndsItsThreadAndClearsThePointer) {
    MovieClock = plat::TimeMs; // frames run in real time while the steps go on
    std::vector<uint8_t> film = testsupport::ReadBytes(Film("busy.mkv", Counter(40, 100)));
    for (int round = 0; round < 10; ++round) {
        MoviePlayer* player = OpenMoviePlayerFromBytes(film.data(), film.size(), 1, round % 2);
        ASSERT_NE(player, nullptr);
        node_.MoviePlayer = player;
        for (int i = 0; i < round; ++i) {
            StepMovie(&node_);
            plat::SleepMs(3);
        }
        Sprite* sprite = player->FrameSprite;
        EXPECT_EQ(player->Destroy(&node_.MoviePlayer), 1);
        EXPECT_EQ(node_.MoviePlayer, nullptr);
        DestroySprite(&sprite);
    }
    EXPECT_EQ(DestroyMoviePlayer(&node_.MoviePlayer), 0);
}

} // namespace
} // namespace q2
