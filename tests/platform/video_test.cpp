// The film player: opening any decodable film, pacing by timestamps under a
// clock the test drives, seeking, the end, the sound track, and closing while
// frames run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/video.h"
#include "tests/support/film_encoder.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

namespace {

std::atomic<uint32_t> g_now{0};
uint32_t TestClock() {
    return g_now.load();
}

// Frame i of the counter film is red 20 * i, green 255 - 20 * i, blue 40: one
// frame tells its own index.
uint32_t CounterPixel(int i, int, int) {
    return (static_cast<uint32_t>(20 * i) << 16) | (static_cast<uint32_t>(255 - 20 * i) << 8) | 40;
}

struct Held {
    int B, G, R;
    int64_t Ms;
    uint64_t Serial;
};

Held HeldPixel(plat::VideoPlayer* player, int x, int y, int bytesPerPixel = 3) {
    plat::VideoFrame f{};
    plat::VideoLockFrame(player, &f);
    Held h{-1, -1, -1, f.PositionMs, f.Serial};
    if (f.Pixels) {
        const uint8_t* p = f.Pixels + static_cast<size_t>(y) * f.Pitch + x * bytesPerPixel;
        h = Held{p[0], p[1], p[2], f.PositionMs, f.Serial};
    }
    plat::VideoUnlockFrame(player);
    return h;
}

// Waits on state, not time: up to ten seconds for the held frame to reach a
// serial.
bool WaitForSerial(plat::VideoPlayer* player, uint64_t serial) {
    for (int i = 0; i < 2000; ++i) {
        if (HeldPixel(player, 0, 0).Serial >= serial)
            return true;
        plat::SleepMs(5);
    }
    return false;
}

bool WaitForEnd(plat::VideoPlayer* player) {
    for (int i = 0; i < 2000 && !plat::VideoEnded(player); ++i)
        plat::SleepMs(5);
    return plat::VideoEnded(player) != 0;
}

class VideoPlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = folderGuard_.Make("video");
        ASSERT_FALSE(folder_.empty());
        g_now = 1000;
    }

    std::string Film(const std::string& name, const testsupport::FilmPlan& plan) {
        std::string path = folder_ + "/" + name;
        EXPECT_TRUE(testsupport::WriteFilm(path, plan)) << name;
        return path;
    }
    // On the driven clock; with sound, the player plays the film's sound too (into the mixer,
    // which no device drains here), as a film in the game window does.
    plat::VideoOptions Driven(int layout = plat::kVideoBgr24, int withSound = 0) {
        plat::VideoOptions o;
        o.Layout = layout;
        o.Clock = TestClock;
        o.WithSound = withSound;
        return o;
    }
    std::string folder_;
    testsupport::TempFolder folderGuard_;
};

struct FormatCase {
    const char* Codec;
    const char* PixelFormat;
    int Tolerance;
};

TEST_F(VideoPlayerTest, OpensFilmsOfEveryPixelFormatWithTheFirstFrameHeld) {
    const FormatCase cases[] = {
        {"ffv1", "bgr0", 0}, {"ffv1", "yuv444p", 3},   {"ffv1", "yuv420p", 3},
        {"ffv1", "gray", 3}, {"mpeg4", "yuv420p", 12},
    };
    for (const FormatCase& c : cases) {
        testsupport::FilmPlan plan;
        plan.Codec = c.Codec;
        plan.PixelFormat = c.PixelFormat;
        plan.Width = 48;
        plan.Height = 32;
        bool grey = std::string(c.PixelFormat) == "gray";
        plan.Pixel = [grey](int, int, int) { return grey ? 0x808080u : 0xC04010u; };
        std::string path = Film(std::string(c.Codec) + "-" + c.PixelFormat + ".film", plan);
        std::vector<uint8_t> bytes = testsupport::ReadBytes(path);
        for (int fromMemory = 0; fromMemory < 2; ++fromMemory) {
            plat::VideoPlayer* player =
                fromMemory ? plat::VideoOpenMemory(bytes.data(), bytes.size(), Driven())
                           : plat::VideoOpenFile(path.c_str(), Driven());
            ASSERT_NE(player, nullptr) << c.Codec << " " << c.PixelFormat << " " << fromMemory;
            EXPECT_EQ(plat::VideoWidth(player), 48);
            EXPECT_EQ(plat::VideoHeight(player), 32);
            // Ten frames of 40 ms: containers count the last frame's length or not.
            EXPECT_GE(plat::VideoDurationMs(player), 360);
            EXPECT_LE(plat::VideoDurationMs(player), 400);
            Held h = HeldPixel(player, 20, 17);
            EXPECT_EQ(h.Serial, 1u);
            EXPECT_EQ(h.Ms, 0);
            int b = grey ? 0x80 : 0x10, g = grey ? 0x80 : 0x40, r = grey ? 0x80 : 0xC0;
            EXPECT_NEAR(h.B, b, c.Tolerance) << c.Codec << " " << c.PixelFormat;
            EXPECT_NEAR(h.G, g, c.Tolerance) << c.Codec << " " << c.PixelFormat;
            EXPECT_NEAR(h.R, r, c.Tolerance) << c.Codec << " " << c.PixelFormat;
            plat::VideoClose(player);
        }
    }
}

TEST_F(VideoPlayerTest, FramesAdvanceInOrderAsTheClockReachesTheirTimestamps) {
    testsupport::FilmPlan plan;
    plan.Frames = 8;
    plan.Pixel = CounterPixel;
    std::string path = Film("counter.mkv", plan);
    plat::VideoPlayer* player = plat::VideoOpenFile(path.c_str(), Driven());
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(plat::VideoPlay(player), 1);
    // A clock that stands still shows no new frame however long it waits.
    plat::SleepMs(50);
    EXPECT_EQ(HeldPixel(player, 0, 0).Serial, 1u);
    for (int i = 1; i < 8; ++i) {
        g_now = 1000 + 40 * i;
        ASSERT_TRUE(WaitForSerial(player, static_cast<uint64_t>(i) + 1)) << i;
        Held h = HeldPixel(player, 5, 5);
        EXPECT_EQ(h.R, 20 * i) << i;
        EXPECT_EQ(h.G, 255 - 20 * i) << i;
        EXPECT_EQ(h.Ms, 40 * i);
        EXPECT_EQ(plat::VideoPositionMs(player), 40 * i);
    }
    g_now = 1000 + 40 * 8;
    EXPECT_TRUE(WaitForEnd(player));
    Held last = HeldPixel(player, 5, 5);
    EXPECT_EQ(last.R, 140);
    EXPECT_EQ(last.Serial, 8u);
    EXPECT_EQ(plat::IsSignalled(plat::VideoFrameEvent(player)), 1);
    plat::VideoClose(player);
}

TEST_F(VideoPlayerTest, ALateClockSkipsNoFrameButShowsTheNewestItReaches) {
    testsupport::FilmPlan plan;
    plan.Frames = 8;
    plan.Pixel = CounterPixel;
    plat::VideoPlayer* player = plat::VideoOpenFile(Film("late.mkv", plan).c_str(), Driven());
    ASSERT_NE(player, nullptr);
    plat::VideoPlay(player);
    g_now = 1000 + 40 * 5;
    // Every frame up to the clock is due at once; the last held is the one for
    // 200 ms.
    ASSERT_TRUE(WaitForSerial(player, 6));
    EXPECT_EQ(HeldPixel(player, 0, 0).R, 100);
    plat::VideoClose(player);
}

// Plays a film of frames frames on the driven clock, 40 ms a step: each frame
// comes at its step and no sooner, and the end once the last one has lasted its
// 40 ms.
void PlayAtFortyMsAFrame(plat::VideoPlayer* player, int frames) {
    ASSERT_EQ(plat::VideoPlay(player), 1);
    for (int i = 1; i < frames; ++i) {
        g_now = 1000 + 40 * static_cast<uint32_t>(i);
        ASSERT_TRUE(WaitForSerial(player, static_cast<uint64_t>(i) + 1))
            << "frame " << i << ", held at " << plat::VideoPositionMs(player) << " ms";
        EXPECT_EQ(HeldPixel(player, 0, 0).Serial, static_cast<uint64_t>(i) + 1)
            << "no frame comes before its time";
    }
    g_now = 1000 + 40 * static_cast<uint32_t>(frames);
    EXPECT_TRUE(WaitForEnd(player));
}

// Flipped bits in a film's time stamps put one frame some 93 s and another some
// 13 h after its neighbours. A frame after a damaged step comes when the one
// before has lasted, so the film keeps the pace of its frames, 40 ms each, and
// ends once the clock has gone its length; waiting for the stamps would take
// hours.
TEST_F(VideoPlayerTest, DamagedStampsNeverHoldTheFilmBackBeyondItsFramesLength) {
    std::vector<uint8_t> film =
        testsupport::ReadBytes(Film("damaged.mpg", testsupport::ProgramStreamFilm(25)));
    ASSERT_TRUE(testsupport::FlipStampBit(film, 10, 23));
    ASSERT_TRUE(testsupport::FlipStampBit(film, 18, 32));
    plat::VideoPlayer* player = plat::VideoOpenMemory(film.data(), film.size(), Driven());
    ASSERT_NE(player, nullptr);
    PlayAtFortyMsAFrame(player, 25);
    plat::VideoClose(player);
}

// Where each frame of a plan with stated frame lengths is stamped.
std::vector<int> FrameStamps(const testsupport::FilmPlan& plan) {
    std::vector<int> stamps;
    int at = 0;
    for (int ms : plan.FrameMs) {
        stamps.push_back(at);
        at += ms;
    }
    return stamps;
}

// Plays a film with stated frame lengths on the driven clock: each frame comes
// when the clock reaches its stamp and not before, and the film ends at endMs
// (within 100 ms), not before.
void PlayByStamps(plat::VideoPlayer* player, const testsupport::FilmPlan& plan, int endMs,
                  const char* name) {
    const std::vector<int> stamps = FrameStamps(plan);
    ASSERT_EQ(plat::VideoPlay(player), 1);
    for (size_t i = 1; i < stamps.size(); ++i) {
        g_now = 1000 + static_cast<uint32_t>(stamps[i]) - 20;
        plat::SleepMs(30);
        ASSERT_EQ(HeldPixel(player, 0, 0).Serial, i)
            << name << ": frame " << i << " came before its stamp " << stamps[i];
        g_now = 1000 + static_cast<uint32_t>(stamps[i]);
        ASSERT_TRUE(WaitForSerial(player, i + 1))
            << name << ": frame " << i << ", held at " << plat::VideoPositionMs(player) << " ms";
        Held h = HeldPixel(player, 8, 8);
        EXPECT_EQ(h.Ms, stamps[i]) << name << " " << i;
        const uint32_t c = plan.Pixel(static_cast<int>(i), 8, 8);
        EXPECT_NEAR(h.R, static_cast<int>(c >> 16 & 0xFF), 4) << name << " " << i;
        EXPECT_NEAR(h.G, static_cast<int>(c >> 8 & 0xFF), 4) << name << " " << i;
        EXPECT_NEAR(h.B, static_cast<int>(c & 0xFF), 4) << name << " " << i;
    }
    g_now = 1000 + static_cast<uint32_t>(endMs) - 100;
    plat::SleepMs(30);
    EXPECT_EQ(plat::VideoEnded(player), 0) << name << ": ended before its length";
    g_now = 1000 + static_cast<uint32_t>(endMs) + 100;
    EXPECT_TRUE(WaitForEnd(player)) << name;
    EXPECT_EQ(HeldPixel(player, 0, 0).Serial, stamps.size()) << name;
}

// Films cut from stills, or of a variable rate, state the nominal 40 ms on
// every packet while their stamps hold a frame for 300 ms or 3 s: the stamps
// fit the film's length and its sound, so each frame is shown for as long as
// they say. A player that plays the film's sound ends with it; one that does
// not (a film in a node) ends when its last picture has lasted what it states,
// however long the sound beside it goes on.
TEST_F(VideoPlayerTest, HeldAndVariableRateFramesLastAsLongAsTheirStampsSay) {
    testsupport::FilmPlan mpeg4 = testsupport::HeldFramesFilm("matroska");
    mpeg4.Codec = "mpeg4";
    mpeg4.Container = "matroska";
    // Two seconds of pictures and five of sound.
    testsupport::FilmPlan longTone = testsupport::CounterFilm(50);
    longTone.FrameMs.assign(50, 40);
    longTone.ToneHz = 440;
    longTone.ToneMs = 5000;
    struct HeldCase {
        const char* Name;
        testsupport::FilmPlan Plan;
        int SoundEndMs;
    };
    const HeldCase cases[] = {
        {"held.mp4", testsupport::HeldFramesFilm("mp4"), 5000},
        {"held.mkv", testsupport::HeldFramesFilm("matroska"), 5000},
        {"held-mpeg4.mkv", mpeg4, 5000},
        {"variable.mkv", testsupport::VariableRateFilm("matroska"), 6800},
        {"variable.mp4", testsupport::VariableRateFilm("mp4"), 6800},
        {"long-tone.mkv", longTone, 5000},
    };
    for (const HeldCase& c : cases) {
        const std::string path = Film(c.Name, c.Plan);
        for (int withSound = 0; withSound < 2; ++withSound) {
            const std::string name = std::string(c.Name) + (withSound ? ", sound played" : "");
            g_now = 1000;
            plat::VideoPlayer* player =
                plat::VideoOpenFile(path.c_str(), Driven(plat::kVideoBgr24, withSound));
            ASSERT_NE(player, nullptr) << name;
            PlayByStamps(player, c.Plan,
                         withSound ? c.SoundEndMs : testsupport::PicturesLengthMs(c.Plan),
                         name.c_str());
            plat::VideoClose(player);
        }
    }
}

// The sound that decides where a stamp fits may end long before the pictures: a
// still shown after it is held as long as its stamps say, and the film ends
// with its last picture.
TEST_F(VideoPlayerTest, AStillAfterTheSoundHasEndedIsHeldByItsStamps) {
    testsupport::FilmPlan plan = testsupport::HeldFramesFilm("mp4");
    plan.ToneMs = 500;
    plat::VideoPlayer* player = plat::VideoOpenFile(Film("short-tone.mp4", plan).c_str(), Driven());
    ASSERT_NE(player, nullptr);
    // Blue states 40 ms: the film ends 40 ms after its stamp.
    PlayByStamps(player, plan, 4040, "short-tone.mp4");
    plat::VideoClose(player);
}

// A stamp that a flipped bit put 2.9 s ahead still lies within this 4 s film,
// but far ahead of the sound laid beside it: the frame after it comes when it
// has lasted its 40 ms.
TEST_F(VideoPlayerTest, AStampFarAheadOfTheFilmsSoundIsNotWaitedFor) {
    testsupport::FilmPlan plan = testsupport::ProgramStreamFilm(100);
    plan.ToneHz = 440;
    std::vector<uint8_t> film = testsupport::ReadBytes(Film("ahead.mpg", plan));
    ASSERT_TRUE(testsupport::FlipStampBit(film, 10, 18));
    plat::VideoPlayer* player = plat::VideoOpenMemory(film.data(), film.size(), Driven());
    ASSERT_NE(player, nullptr);
    PlayAtFortyMsAFrame(player, 100);
    plat::VideoClose(player);
}

// Frame i of a film of frames frames at 25 a second is due at 40 * i.
std::vector<int> EveryFortyMs(int frames) {
    std::vector<int> due;
    for (int i = 0; i < frames; ++i)
        due.push_back(40 * i);
    return due;
}

// From the frame index held on: every later frame i comes when the driven clock
// reaches start + due[i] and not 20 ms before, and the film ends at start +
// endMs and not 20 ms before.
void RunsOnToTimes(plat::VideoPlayer* player, uint32_t start, const std::vector<int>& due,
                   size_t held, int endMs, const std::string& name) {
    const uint64_t serial = HeldPixel(player, 0, 0).Serial;
    for (size_t i = held + 1; i < due.size(); ++i) {
        const uint64_t expected = serial + (i - held);
        g_now = start + static_cast<uint32_t>(due[i]) - 20;
        plat::SleepMs(30);
        ASSERT_EQ(HeldPixel(player, 0, 0).Serial, expected - 1)
            << name << ": frame " << i << " came before " << due[i] << " ms";
        g_now = start + static_cast<uint32_t>(due[i]);
        ASSERT_TRUE(WaitForSerial(player, expected))
            << name << ": frame " << i << " did not come at " << due[i] << " ms, held at "
            << plat::VideoPositionMs(player) << " ms";
    }
    g_now = start + static_cast<uint32_t>(endMs) - 20;
    plat::SleepMs(30);
    EXPECT_EQ(plat::VideoEnded(player), 0) << name << ": ended before " << endMs << " ms";
    g_now = start + static_cast<uint32_t>(endMs);
    EXPECT_TRUE(WaitForEnd(player)) << name << ": not ended at " << endMs << " ms";
    EXPECT_EQ(HeldPixel(player, 0, 0).Serial, serial + (due.size() - 1 - held)) << name;
}

// A program stream states no length: the demuxer guesses one from the stamps it
// finds, damaged ones too (one a flipped bit put up to a minute ahead). Such a
// stamp is never waited for: the frames keep their 40 ms and the film ends
// after its second.
TEST_F(VideoPlayerTest, AStampAheadInAFilmThatStatesNoLengthIsNotWaitedFor) {
    const std::vector<uint8_t> healthy =
        testsupport::ReadBytes(Film("guessed.mpg", testsupport::ProgramStreamFilm(25)));
    struct Damage {
        int Packet, Bit;
    };
    const Damage cases[] = {{19, 19}, {19, 20}, {20, 21}, {20, 22}, {10, 20}, {18, 17}};
    for (const Damage& c : cases) {
        const std::string name =
            "packet " + std::to_string(c.Packet) + ", bit " + std::to_string(c.Bit);
        std::vector<uint8_t> film = healthy;
        ASSERT_TRUE(testsupport::FlipStampBit(film, c.Packet, c.Bit)) << name;
        g_now = 1000;
        plat::VideoPlayer* player = plat::VideoOpenMemory(film.data(), film.size(), Driven());
        ASSERT_NE(player, nullptr) << name;
        ASSERT_EQ(plat::VideoPlay(player), 1);
        RunsOnToTimes(player, 1000, EveryFortyMs(25), 0, 1000, name);
        plat::VideoClose(player);
    }
}

// A one-second Matroska film of 25 frames, each stamped and stating its 40 ms,
// with a tone of toneMs (none for 0): a container that states its length.
std::vector<uint8_t> StatedLengthFilm(const std::string& path, int toneMs) {
    testsupport::FilmPlan plan = testsupport::CounterFilm(25);
    plan.FrameMs.assign(25, 40);
    plan.ToneHz = toneMs > 0 ? 440 : 0;
    plan.ToneMs = toneMs;
    EXPECT_TRUE(testsupport::WriteFilm(path, plan)) << path;
    return testsupport::ReadBytes(path);
}

// In a film that states its length, a stamp moved by damage is waited for only
// where it still fits that length and the film's sound; a frame after a stamp
// moved back follows when that one has lasted, whatever the step from the moved
// stamp, and the end comes when the last frame has lasted or the sound has
// ended, on the clock the frames ran by.
TEST_F(VideoPlayerTest, AStampMovedInAFilmThatStatesItsLengthHoldsNoFrameBeyondItsPlace) {
    std::vector<int> within = EveryFortyMs(25);
    for (size_t i = 20; i < within.size(); ++i)
        within[i] += 150;
    struct MoveCase {
        const char* Name;
        int ToneMs; // 0: no sound; negative: a sound of that length the player does not play
        int Packet; // the first moved, -1: none
        int Ms;
        int Through; // the last moved
        std::vector<int> Due;
        int EndMs;
    };
    const MoveCase cases[] = {
        {"healthy", 0, -1, 0, -1, EveryFortyMs(25), 1000},
        {"healthy with sound", 1000, -1, 0, -1, EveryFortyMs(25), 1000},
        {"sound past the last picture", 1500, -1, 0, -1, EveryFortyMs(25), 1500},
        {"sound past the last picture, not played", -1500, -1, 0, -1, EveryFortyMs(25), 1000},
        {"a stamp moved past the length", 1000, 22, 20000, 22, EveryFortyMs(25), 1000},
        {"a stamp moved ahead within the length", 0, 20, 150, 20, within, 1150},
        {"a stamp moved back", 1000, 12, -300, 12, EveryFortyMs(25), 1000},
        {"a stamp moved back near the end", 1000, 23, -800, 23, EveryFortyMs(25), 1000},
        {"the last stamp moved back", 1000, 24, -800, 24, EveryFortyMs(25), 1000},
        {"the last stamp moved back, sound past it", 1500, 24, -800, 24, EveryFortyMs(25), 1500},
        {"the last stamp moved back, no sound", 0, 24, -800, 24, EveryFortyMs(25), 1000},
        {"the stamps from a frame on moved back", 1000, 12, -600, 24, EveryFortyMs(25), 1000},
        {"the stamps from a frame on moved past the length", 1000, 12, 20000, 24, EveryFortyMs(25),
         1000},
    };
    for (const MoveCase& c : cases) {
        const int toneMs = std::abs(c.ToneMs);
        std::vector<uint8_t> film =
            StatedLengthFilm(folder_ + "/stated-" + std::to_string(toneMs) + ".mkv", toneMs);
        for (int packet = c.Packet; packet >= 0 && packet <= c.Through; ++packet)
            ASSERT_TRUE(testsupport::ShiftMatroskaStamp(film, packet, c.Ms)) << c.Name;
        g_now = 1000;
        plat::VideoPlayer* player = plat::VideoOpenMemory(
            film.data(), film.size(), Driven(plat::kVideoBgr24, c.ToneMs > 0 ? 1 : 0));
        ASSERT_NE(player, nullptr) << c.Name;
        ASSERT_EQ(plat::VideoPlay(player), 1);
        RunsOnToTimes(player, 1000, c.Due, 0, c.EndMs, c.Name);
        plat::VideoClose(player);
    }
}

// A program stream with sound whose last stamp a flipped bit took back to 0
// states no length: its end comes when the last frame has lasted, as in the
// healthy film.
TEST_F(VideoPlayerTest, ALastStampTakenBackInAProgramStreamWithSoundEndsWithTheLastFrame) {
    testsupport::FilmPlan plan = testsupport::ProgramStreamFilm(25);
    plan.ToneHz = 440;
    const std::vector<uint8_t> healthy = testsupport::ReadBytes(Film("back.mpg", plan));
    for (int damaged = 0; damaged < 2; ++damaged) {
        std::vector<uint8_t> film = healthy;
        if (damaged) {
            ASSERT_TRUE(testsupport::FlipStampBit(film, 20, 17));
        }
        g_now = 1000;
        plat::VideoPlayer* player = plat::VideoOpenMemory(film.data(), film.size(), Driven());
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(plat::VideoPlay(player), 1);
        RunsOnToTimes(player, 1000, EveryFortyMs(25), 0, 1000, damaged ? "damaged" : "healthy");
        plat::VideoClose(player);
    }
}

// The films the pause and seek cases run: constant rate with and without sound,
// held stills with their sound played (a film in the game window) and not (a
// film in a node), damaged stamps in a program stream and in a film that states
// its length, and a slide show of one picture a second.
struct PacedFilm {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::vector<int> Due; // where each frame comes on the film's clock
    int EndMs;
    int WithSound = 0; // the player plays the film's sound
};

std::vector<PacedFilm> PacedFilms(const std::string& folder) {
    testsupport::FilmPlan counter = testsupport::CounterFilm(8);
    testsupport::FilmPlan toned = counter;
    toned.ToneHz = 440;
    auto write = [&](const char* name, const testsupport::FilmPlan& plan) {
        const std::string path = folder + "/" + name;
        EXPECT_TRUE(testsupport::WriteFilm(path, plan)) << name;
        return testsupport::ReadBytes(path);
    };
    std::vector<PacedFilm> films;
    films.push_back({"constant rate", write("counter.mkv", counter), EveryFortyMs(8), 320});
    films.push_back({"constant rate with sound", write("toned.mkv", toned), EveryFortyMs(8), 320});
    const std::vector<uint8_t> held = write("held.mkv", testsupport::HeldFramesFilm("matroska"));
    films.push_back({"held stills", held, {0, 1000, 4000}, 5000, 1});
    std::vector<uint8_t> stream = write("damaged.mpg", testsupport::ProgramStreamFilm(25));
    EXPECT_TRUE(testsupport::FlipStampBit(stream, 10, 23));
    films.push_back({"damaged program stream", stream, EveryFortyMs(25), 1000});
    std::vector<uint8_t> stated = StatedLengthFilm(folder + "/damaged.mkv", 1000);
    EXPECT_TRUE(testsupport::ShiftMatroskaStamp(stated, 10, 20000));
    films.push_back({"damaged film of a stated length", stated, EveryFortyMs(25), 1000});
    // The blue still states its 40 ms; the sound beside it is not played.
    films.push_back({"held stills, sound not played", held, {0, 1000, 4000}, 4040});
    testsupport::FilmPlan slides = testsupport::CounterFilm(5);
    slides.FramesPerSecond = 1;
    films.push_back(
        {"one picture a second", write("slides.mkv", slides), {0, 1000, 2000, 3000, 4000}, 5000});
    return films;
}

// The paced film opened from its bytes on the driven clock.
plat::VideoPlayer* OpenPaced(const PacedFilm& f) {
    plat::VideoOptions o;
    o.Clock = TestClock;
    o.WithSound = f.WithSound;
    return plat::VideoOpenMemory(f.Bytes.data(), f.Bytes.size(), o);
}

// A pause stops the film's clock: on play the held frame goes on for what it
// had left (a still paused 2.5 s into its 3 s has half a second left), so the
// pictures stay with the sound, which also resumes where it stopped. The same
// while the last frame waits for the end.
TEST_F(VideoPlayerTest, APauseLeavesTheHeldFrameWhatItHadLeftToLast) {
    const std::vector<PacedFilm> films = PacedFilms(folder_);
    struct PauseCase {
        size_t Film;
        int AtMs;
    };
    const PauseCase cases[] = {{0, 60},   {0, 40},   {1, 60},   {1, 300}, {2, 3500},
                               {2, 4500}, {3, 420},  {3, 60},   {4, 410}, {4, 990},
                               {5, 3500}, {5, 4020}, {6, 2500}, {6, 4500}};
    const uint32_t pauseMs = 700;
    for (const PauseCase& c : cases) {
        const PacedFilm& f = films[c.Film];
        const std::string name = std::string(f.Name) + ", paused at " + std::to_string(c.AtMs);
        g_now = 1000;
        plat::VideoPlayer* player = OpenPaced(f);
        ASSERT_NE(player, nullptr) << name;
        ASSERT_EQ(plat::VideoPlay(player), 1);
        size_t held = 0;
        while (held + 1 < f.Due.size() && f.Due[held + 1] <= c.AtMs) {
            ++held;
            g_now = 1000 + static_cast<uint32_t>(f.Due[held]);
            ASSERT_TRUE(WaitForSerial(player, held + 1)) << name << ": frame " << held;
        }
        g_now = 1000 + static_cast<uint32_t>(c.AtMs);
        plat::SleepMs(20);
        ASSERT_EQ(plat::VideoPause(player), 1);
        g_now = g_now + pauseMs;
        plat::SleepMs(30);
        EXPECT_EQ(HeldPixel(player, 0, 0).Serial, held + 1) << name;
        EXPECT_EQ(plat::VideoEnded(player), 0) << name;
        ASSERT_EQ(plat::VideoPlay(player), 1);
        RunsOnToTimes(player, 1000 + pauseMs, f.Due, held, f.EndMs, name);
        plat::VideoClose(player);
    }
}

TEST_F(VideoPlayerTest, PauseHoldsTheFrameAndResumeGoesOnWithoutJumping) {
    testsupport::FilmPlan plan;
    plan.Frames = 8;
    plan.Pixel = CounterPixel;
    plat::VideoPlayer* player = plat::VideoOpenFile(Film("pause.mkv", plan).c_str(), Driven());
    ASSERT_NE(player, nullptr);
    plat::VideoPlay(player);
    g_now = 1040;
    ASSERT_TRUE(WaitForSerial(player, 2));
    plat::VideoPause(player);
    EXPECT_EQ(plat::VideoIsPlaying(player), 0);
    g_now = 5000; // a long time paused
    plat::SleepMs(50);
    EXPECT_EQ(HeldPixel(player, 0, 0).Serial, 2u);
    plat::VideoPlay(player);
    // The frame after the held one is due 40 ms after the resume, not at once.
    plat::SleepMs(50);
    EXPECT_EQ(HeldPixel(player, 0, 0).Serial, 2u);
    g_now = 5040;
    ASSERT_TRUE(WaitForSerial(player, 3));
    EXPECT_EQ(HeldPixel(player, 0, 0).R, 40);
    plat::VideoClose(player);
}

// A seek holds the frame whose time holds the target: the last one stamped at
// or before it.
TEST_F(VideoPlayerTest, SeekHoldsTheFrameAtTheTargetAndRestartsAnEndedFilm) {
    testsupport::FilmPlan plan;
    plan.Frames = 8;
    plan.Pixel = CounterPixel;
    plat::VideoPlayer* player = plat::VideoOpenFile(Film("seek.mkv", plan).c_str(), Driven());
    ASSERT_NE(player, nullptr);
    struct SeekCase {
        int64_t Ms;
        int Frame;
    };
    const SeekCase cases[] = {{200, 5}, {0, 0},   {130, 3}, {159, 3}, {160, 4},
                              {39, 0},  {280, 7}, {-50, 0}, {9000, 7}};
    for (const SeekCase& c : cases) {
        ASSERT_EQ(plat::VideoSeek(player, c.Ms, 10000), 1) << c.Ms;
        Held h = HeldPixel(player, 3, 3);
        EXPECT_EQ(h.R, 20 * c.Frame) << c.Ms;
        EXPECT_EQ(plat::VideoPositionMs(player), 40 * c.Frame) << c.Ms;
    }
    EXPECT_EQ(plat::VideoEnded(player), 1); // sought past the end
    ASSERT_EQ(plat::VideoSeek(player, 0, 10000), 1);
    EXPECT_EQ(plat::VideoEnded(player), 0);
    plat::VideoPlay(player);
    g_now = g_now + 40;
    uint64_t serial = HeldPixel(player, 0, 0).Serial;
    ASSERT_TRUE(WaitForSerial(player, serial + 1));
    EXPECT_EQ(HeldPixel(player, 0, 0).R, 20);
    plat::VideoClose(player);
}

// A seek holds the frame whose time holds its target (the last one stamped at
// or before it), and the film runs on from the target: that frame lasts what it
// has left after the target, and the next one comes at its own stamp. Where the
// film ends before the target, its last frame stands in and the film ends once
// that frame has lasted (or its played sound has ended) as counted from the
// target; at once where that is by the target. Whether the film played or was
// paused when sought.
TEST_F(VideoPlayerTest, ASoughtFilmRunsOnFromItsTargetAndEndsWhenItsLastFrameHasLasted) {
    const std::vector<PacedFilm> films = PacedFilms(folder_);
    struct SeekCase {
        size_t Film;
        int TargetMs;
        size_t Frame; // held after the seek
        bool Paused;
    };
    const SeekCase cases[] = {
        {0, 130, 3, false},  {0, 120, 3, true},  {0, 300, 7, false},  {0, 290, 7, true},
        {1, 200, 5, false},  {1, 290, 7, false}, {2, 1000, 1, false}, {2, 4500, 2, false},
        {2, 4500, 2, true},  {4, 200, 5, false}, {4, 970, 24, false}, {4, 970, 24, true},
        {2, 2500, 1, false}, {2, 2500, 1, true}, {5, 2500, 1, false}, {5, 4020, 2, true},
        {6, 2500, 2, false}, {6, 2500, 2, true}, {6, 3000, 3, false}, {6, 999, 0, false},
        {0, 10, 0, false},
    };
    for (const SeekCase& c : cases) {
        const PacedFilm& f = films[c.Film];
        const std::string name = std::string(f.Name) + ", sought to " + std::to_string(c.TargetMs) +
                                 (c.Paused ? " while paused" : "");
        g_now = 1000;
        plat::VideoPlayer* player = OpenPaced(f);
        ASSERT_NE(player, nullptr) << name;
        if (!c.Paused) {
            ASSERT_EQ(plat::VideoPlay(player), 1);
        }
        ASSERT_EQ(plat::VideoSeek(player, c.TargetMs, 10000), 1) << name;
        EXPECT_EQ(plat::VideoPositionMs(player), f.Due[c.Frame]) << name;
        EXPECT_EQ(plat::VideoEnded(player), 0) << name;
        if (c.Paused) {
            g_now = g_now + 300;
            plat::SleepMs(30);
            EXPECT_EQ(plat::VideoEnded(player), 0) << name;
            ASSERT_EQ(plat::VideoPlay(player), 1);
        }
        const uint32_t start = g_now - static_cast<uint32_t>(std::max(f.Due[c.Frame], c.TargetMs));
        RunsOnToTimes(player, start, f.Due, c.Frame, f.EndMs, name);
        plat::VideoClose(player);
    }
    // By these targets the last frame has lasted (and the sound, where it runs
    // on, has ended).
    const std::pair<size_t, int> ended[] = {{0, 320},  {0, 9000}, {2, 5000},
                                            {2, 9000}, {5, 4040}, {5, 4500}};
    for (const auto& [film, target] : ended) {
        const PacedFilm& f = films[film];
        plat::VideoPlayer* player = OpenPaced(f);
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(plat::VideoSeek(player, target, 10000), 1);
        EXPECT_EQ(plat::VideoEnded(player), 1) << f.Name << ", sought to " << target;
        EXPECT_EQ(plat::VideoPositionMs(player), f.Due.back()) << f.Name << " " << target;
        plat::VideoClose(player);
    }
}

// The film's time is the clock its frames are paced by, not the stamp of the frame held: it
// runs between two frames (within a still, between slides, past a damaged stamp), stands while
// the film is paused, stands at a seek's target, runs on from there, and once the film has
// ended stands at its end: its length, or where its frames ended if that is later.
TEST_F(VideoPlayerTest, TheFilmsTimeIsTheClockItsFramesArePacedBy) {
    for (const PacedFilm& f : PacedFilms(folder_)) {
        g_now = 1000;
        plat::VideoPlayer* player = OpenPaced(f);
        ASSERT_NE(player, nullptr) << f.Name;
        EXPECT_EQ(plat::VideoTimeMs(player), 0) << f.Name << ", opened";
        g_now = 1500;
        EXPECT_EQ(plat::VideoTimeMs(player), 0) << f.Name << ", opened and not played";
        // Halfway through the second frame, which is held.
        const int next = f.Due.size() > 2 ? f.Due[2] : f.EndMs;
        const int within = (f.Due[1] + next) / 2;
        ASSERT_EQ(plat::VideoPlay(player), 1);
        g_now = 1500 + static_cast<uint32_t>(within);
        ASSERT_TRUE(WaitForSerial(player, 2)) << f.Name;
        EXPECT_EQ(plat::VideoPositionMs(player), f.Due[1]) << f.Name;
        EXPECT_EQ(plat::VideoTimeMs(player), within) << f.Name << ", playing";
        ASSERT_EQ(plat::VideoPause(player), 1);
        g_now = g_now + 700;
        EXPECT_EQ(plat::VideoTimeMs(player), within) << f.Name << ", paused";
        ASSERT_EQ(plat::VideoPlay(player), 1);
        g_now = g_now + 5;
        EXPECT_EQ(plat::VideoTimeMs(player), within + 5) << f.Name << ", played on";
        const int target = within - 1;
        ASSERT_EQ(plat::VideoSeek(player, target, 10000), 1) << f.Name;
        EXPECT_EQ(plat::VideoTimeMs(player), target) << f.Name << ", sought while playing";
        g_now = g_now + 5;
        EXPECT_EQ(plat::VideoTimeMs(player), target + 5) << f.Name << ", played on from the seek";
        // The end, and after it.
        g_now = g_now + static_cast<uint32_t>(f.EndMs - target - 5);
        ASSERT_TRUE(WaitForEnd(player)) << f.Name;
        const int64_t end = std::max<int64_t>(f.EndMs, plat::VideoDurationMs(player));
        EXPECT_EQ(plat::VideoTimeMs(player), end) << f.Name << ", ended";
        g_now = g_now + 700;
        EXPECT_EQ(plat::VideoTimeMs(player), end) << f.Name << ", ended a while ago";
        ASSERT_EQ(plat::VideoPause(player), 1);
        ASSERT_EQ(plat::VideoSeek(player, target, 10000), 1) << f.Name;
        EXPECT_EQ(plat::VideoTimeMs(player), target) << f.Name << ", sought back while paused";
        ASSERT_EQ(plat::VideoSeek(player, f.EndMs + 1000, 10000), 1) << f.Name;
        EXPECT_EQ(plat::VideoTimeMs(player), end) << f.Name << ", sought past its end";
        plat::VideoClose(player);
    }
}

// A program stream's demuxer finds a seek's place by estimate and lands a group
// of pictures late; the seek still holds the frame whose time holds its target,
// the film's first one included: a film played from its start, as a node's Play
// does, shows every frame and lasts its length.
TEST_F(VideoPlayerTest, ASeekInAProgramStreamHoldsTheFrameAtItsTarget) {
    const std::vector<uint8_t> film =
        testsupport::ReadBytes(Film("sought.mpg", testsupport::ProgramStreamFilm(50)));
    for (const int target : {0, 130, 1020, 1960}) {
        const std::string name = "sought to " + std::to_string(target);
        g_now = 10000;
        plat::VideoPlayer* player = plat::VideoOpenMemory(film.data(), film.size(), Driven());
        ASSERT_NE(player, nullptr) << name;
        ASSERT_EQ(plat::VideoSeek(player, target, 10000), 1) << name;
        const size_t frame = static_cast<size_t>(target / 40);
        EXPECT_EQ(plat::VideoPositionMs(player), static_cast<int64_t>(frame) * 40) << name;
        ASSERT_EQ(plat::VideoPlay(player), 1);
        RunsOnToTimes(player, g_now - static_cast<uint32_t>(target), EveryFortyMs(50), frame, 2000,
                      name);
        plat::VideoClose(player);
    }
}

TEST_F(VideoPlayerTest, BgraLayoutGivesOpaqueFourBytePixels) {
    testsupport::FilmPlan plan;
    plan.Width = 30; // a row of 90 bytes would need padding in three-byte layout
    plan.Pixel = [](int, int x, int) { return x < 15 ? 0x112233u : 0xAABBCCu; };
    plat::VideoPlayer* player =
        plat::VideoOpenFile(Film("bgra.mkv", plan).c_str(), Driven(plat::kVideoBgra));
    ASSERT_NE(player, nullptr);
    plat::VideoFrame f{};
    plat::VideoLockFrame(player, &f);
    ASSERT_NE(f.Pixels, nullptr);
    EXPECT_EQ(f.Pitch, 120);
    const uint8_t* row = f.Pixels + 7 * f.Pitch;
    EXPECT_EQ(row[0], 0x33);
    EXPECT_EQ(row[2], 0x11);
    EXPECT_EQ(row[3], 255);
    EXPECT_EQ(row[29 * 4], 0xCC);
    EXPECT_EQ(row[29 * 4 + 3], 255);
    plat::VideoUnlockFrame(player);
    plat::VideoClose(player);

    plat::VideoPlayer* packed = plat::VideoOpenFile(Film("bgr.mkv", plan).c_str(), Driven());
    ASSERT_NE(packed, nullptr);
    plat::VideoLockFrame(packed, &f);
    EXPECT_EQ(f.Pitch, 92); // 90 bytes padded to a multiple of 4
    EXPECT_EQ(f.Pixels[7 * f.Pitch + 29 * 3 + 2], 0xAA);
    plat::VideoUnlockFrame(packed);
    plat::VideoClose(packed);
}

TEST_F(VideoPlayerTest, UndecodableDataFailsToOpen) {
    testsupport::FilmPlan plan;
    plan.Pixel = CounterPixel;
    std::vector<uint8_t> film = testsupport::ReadBytes(Film("good.mkv", plan));
    std::vector<uint8_t> noise(4096);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint8_t>(i * 7919 >> 3);
    std::vector<uint8_t> headOnly(film.begin(), film.begin() + 64);
    std::string text = "just some text, not a film\n";
    struct BadCase {
        const char* Name;
        std::vector<uint8_t> Bytes;
    };
    const BadCase cases[] = {
        {"noise", noise},
        {"truncated header", headOnly},
        {"text", std::vector<uint8_t>(text.begin(), text.end())},
    };
    for (const BadCase& c : cases) {
        EXPECT_EQ(plat::VideoOpenMemory(c.Bytes.data(), c.Bytes.size(), Driven()), nullptr)
            << c.Name;
        std::string path = folder_ + "/bad.bin";
        testsupport::WriteFile(path, std::string(c.Bytes.begin(), c.Bytes.end()));
        EXPECT_EQ(plat::VideoOpenFile(path.c_str(), Driven()), nullptr) << c.Name;
    }
    EXPECT_EQ(plat::VideoOpenMemory(film.data(), 0, Driven()), nullptr);
    EXPECT_EQ(plat::VideoOpenFile((folder_ + "/missing.mkv").c_str(), Driven()), nullptr);
    EXPECT_EQ(plat::VideoOpenFile("", Driven()), nullptr);
}

TEST_F(VideoPlayerTest, SoundTrackPlaysThroughTheMixerWhileTheFilmRuns) {
    testsupport::FilmPlan plan;
    plan.Frames = 25;
    plan.ToneHz = 440;
    plan.Pixel = CounterPixel;
    std::string path = Film("tone.mkv", plan);
    plat::VideoOptions options; // the real clock: the mixer is driven by hand below
    options.WithSound = 1;
    plat::VideoPlayer* player = plat::VideoOpenFile(path.c_str(), options);
    ASSERT_NE(player, nullptr);
    plat::VideoPlay(player);
    // Mix until the tone shows up (the decode thread writes it ahead of the
    // cursor).
    int peak = 0;
    std::vector<int16_t> out(2 * 512);
    for (int i = 0; i < 400 && peak < 4000; ++i) {
        plat::RenderAudioFrames(out.data(), 512);
        for (int16_t s : out)
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        plat::SleepMs(5);
    }
    EXPECT_GE(peak, 4000);
    EXPECT_LE(peak, 8200);
    plat::VideoClose(player);
    plat::RenderAudioFrames(out.data(), 512);
    for (int16_t s : out)
        EXPECT_EQ(s, 0); // the film's buffer went with it
}

TEST_F(VideoPlayerTest, ClosingWhileFramesRunEndsTheDecodeThreadCleanly) {
    testsupport::FilmPlan plan;
    plan.Frames = 30;
    plan.FramesPerSecond = 100;
    plan.Pixel = CounterPixel;
    std::vector<uint8_t> film = testsupport::ReadBytes(Film("close.mkv", plan));
    plat::VideoOptions realClock;
    for (int round = 0; round < 20; ++round) {
        plat::VideoPlayer* player = plat::VideoOpenMemory(film.data(), film.size(), realClock);
        ASSERT_NE(player, nullptr);
        plat::VideoPlay(player);
        if (round % 4 == 1)
            plat::VideoSeek(player, 100, 10000);
        if (round % 4 == 2)
            plat::SleepMs(static_cast<uint32_t>(round));
        HeldPixel(player, 1, 1);
        plat::VideoClose(player);
    }
}

} // namespace
