// Sound channels on real threads: the device, kind words, the volume law, streaming to the end,
// loop passes, pause and stop, settings and fades.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/audio.h"
#include "scripting/script_variable.h"
#include "sound/channel_fades.h"
#include "sound/sound_channel.h"
#include "sound/sound_device.h"
#include "tests/sound/sound_support.h"

using namespace q2;

namespace {

// Creates channels on a short WAV, drives them through play, pause, stop, settings and fades, and
// reads the results from the channel record and from the platform buffer. Each fixture test starts
// with a prepared engine, an open device and a fresh se.wav, and shuts the sound down afterwards.
// Streams and fades run on their own threads, so their results are polled for, while values set by
// the call itself are checked directly. The two plain tests cover the volume law and the kind
// words and need no device.
class SoundChannels : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = soundtest::PrepareEngine(folderGuard, "channels");
        ASSERT_EQ(InitSound(), 1);
        soundtest::WavSpec spec;
        spec.Rate = 22050;
        // 300 ms of sound: three SE halves of 100 ms.
        testsupport::WriteFile(folder + "/se.wav",
                               soundtest::MakeWav(spec, soundtest::PcmPattern(22050 * 2 * 3 / 10)));
    }
    void TearDown() override { ShutdownSound(); }
    testsupport::TempFolder folderGuard;
    std::string folder;
};

// The expected values fit 3322 times the base-ten logarithm of factor times volume over 1000, cut
// toward zero and held at -10000. Factor 0.8 with volume 900 gives 0.72, so -473.9 becomes -473.
// Halving either input costs the same 1000, and a zero in either gives the floor.
TEST(SoundVolumeLaw, AttenuationTable) {
    struct Case {
        float Factor;
        int32_t Volume;
        int32_t Db;
    };
    const Case cases[] = {{1.0f, 1000, 0},      {1.0f, 500, -1000}, {0.5f, 1000, -1000},
                          {1.0f, 100, -3322},   {1.0f, 1, -9966},   {0.1f, 1, -10000},
                          {0.0f, 1000, -10000}, {1.0f, 0, -10000},  {0.8f, 900, -473}};
    for (Case c : cases)
        EXPECT_EQ(ChannelAttenuation(c.Factor, c.Volume), c.Db) << c.Factor << " " << c.Volume;
}

TEST(SoundKindWords, ExactWordOrWordAndDigit) {
    struct Case {
        const char* Word;
        uint32_t Kind;
    };
    // Case matters, and what follows the kind word must start with a digit: SE10 is still SE,
    // while SEX and bgm are no kind.
    const Case cases[] = {{"BGM", SoundKindBgm},     {"BGM2", SoundKindBgm},
                          {"SE", SoundKindSe},       {"SE10", SoundKindSe},
                          {"VOICE", SoundKindVoice}, {"SILENT", SoundKindSilent},
                          {"bgm", SoundKindNone},    {"SEX", SoundKindNone},
                          {"BG", SoundKindNone},     {"", SoundKindNone}};
    for (Case c : cases)
        EXPECT_EQ(SoundKindFromWord(c.Word), c.Kind) << c.Word;
}

TEST_F(SoundChannels, DeviceKeepsASilentChannelPlaying) {
    EXPECT_EQ(IsSoundInitialised(), 1);
    // Initialising again while the device is already up also reports success.
    EXPECT_EQ(InitSound(), 1);
    ASSERT_NE(SilentChannel(), nullptr);
    EXPECT_EQ(SilentChannel()->State, ChannelPlaying);
    EXPECT_EQ(SoundPrimaryFormat().SamplesPerSec, 44100u);
    EXPECT_EQ(SoundPrimaryFormat().Channels, 2);
}

// Counts the seeks to the data start: one per pass.
std::atomic<int> g_starts{0};
// The channel's own seek function, saved before the slot is replaced so that CountingSeek can
// still do the real seek.
SoundSeekFn g_seek = nullptr;
int CountingSeek(SoundChannel* channel, uint32_t position) {
    if (position == channel->DataStart)
        ++g_starts;
    return g_seek(channel, position);
}

TEST_F(SoundChannels, LoopCountsGiveTheirPassesAndTheStreamEnds) {
    struct Case {
        const char* Loop;
        int Passes;
    };
    // Loop texts 0 and 1 both mean a single pass; 2 is the first that makes the stream seek back
    // to the start.
    for (Case c : {Case{"0", 1}, Case{"1", 1}, Case{"2", 2}}) {
        SoundChannel* channel = CreateSoundChannel("SE", "se");
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->Duration, 300u);
        // 22050 Hz in 16-bit mono is 44.1 bytes a millisecond, cut to 44, times 100 ms.
        EXPECT_EQ(channel->HalfBufferSize, 4400u);
        EXPECT_EQ(ChannelTimeLeft(channel), 300u); // the prefill holds exactly one buffer
        ASSERT_EQ(SetChannelLoop(c.Loop, channel), 1);
        g_starts = 0;
        g_seek = channel->SeekSlot;
        // The slot is swapped after creation, so the prefill is not counted, and before play, so
        // that every later seek is.
        channel->SeekSlot = CountingSeek;
        ASSERT_EQ(PlayChannel(channel), 1);
        EXPECT_EQ(IsChannelPlaying(channel), 1);
        EXPECT_TRUE(testsupport::PollUntil([&] { return channel->State == ChannelStopped; }))
            << c.Loop;
        EXPECT_EQ(g_starts, c.Passes - 1) << c.Loop; // the first pass was filled at creation
        EXPECT_EQ(channel->ReadPosition, channel->DataSize);
        EXPECT_EQ(ChannelTimeLeft(channel), 0u);
        // Played again from stopped: a new stream from the start.
        channel->SeekSlot = g_seek;
        ASSERT_EQ(PlayChannel(channel), 1);
        EXPECT_TRUE(testsupport::PollUntil([&] { return channel->State == ChannelStopped; }));
        EXPECT_EQ(DestroyChannel(&channel), 1);
    }
}

// The end event of the stream that finished is still set when a new one starts; destroying the
// channel at once must still wait for the new stream and release everything.
TEST_F(SoundChannels, DestroyRightAfterARestartReleasesTheBuffer) {
    for (int round = 0; round < 5; ++round) {
        SoundChannel* channel = CreateSoundChannel("SE", "se");
        ASSERT_NE(channel, nullptr);
        ASSERT_EQ(PlayChannel(channel), 1);
        // Waits for the event rather than the stopped state, so that the old signal is certain to
        // be set when the channel restarts.
        ASSERT_TRUE(
            testsupport::PollUntil([&] { return plat::IsSignalled(channel->EndEvent) == 1; }));
        ASSERT_EQ(PlayChannel(channel), 1) << round;
        // Keeps the buffer handle, because DestroyChannel clears the channel pointer and the
        // handle is needed afterwards to show that the buffer is gone.
        int32_t buffer = channel->Buffer;
        uint32_t play = 0;
        ASSERT_EQ(plat::AudioBufferGetPosition(buffer, &play, nullptr), 1);
        EXPECT_EQ(DestroyChannel(&channel), 1);
        EXPECT_EQ(channel, nullptr);
        EXPECT_EQ(plat::AudioBufferGetPosition(buffer, &play, nullptr), 0) << round;
    }
}

TEST_F(SoundChannels, PauseResumeAndStop) {
    SoundChannel* ready = CreateSoundChannel("BGM", "se");
    ASSERT_NE(ready, nullptr);
    // A channel that has not been played cannot be paused, though it can be stopped, once.
    EXPECT_EQ(PauseChannel(ready), 0);
    EXPECT_EQ(StopChannel(ready), 1); // the suspended thread ends
    EXPECT_TRUE(testsupport::PollUntil([&] { return plat::IsSignalled(ready->EndEvent) == 1; }));
    EXPECT_EQ(StopChannel(ready), 0);
    DestroyChannel(&ready);

    SoundChannel* channel = CreateSoundChannel("BGM", "se");
    ASSERT_NE(channel, nullptr);
    // Endless looping keeps the 300 ms sound from ending by itself between the checks.
    SetChannelLoop("TRUE", channel);
    EXPECT_EQ(channel->LoopCount, -1);
    ASSERT_EQ(PlayChannel(channel), 1);
    EXPECT_EQ(PlayChannel(channel), 0);
    ASSERT_EQ(PauseChannel(channel), 1);
    EXPECT_EQ(channel->State, ChannelPaused);
    EXPECT_TRUE(
        testsupport::PollUntil([&] { return plat::AudioBufferIsPlaying(channel->Buffer) == 0; }));
    ASSERT_EQ(ResumeChannel(channel), 1);
    EXPECT_TRUE(
        testsupport::PollUntil([&] { return plat::AudioBufferIsPlaying(channel->Buffer) == 1; }));
    ASSERT_EQ(StopChannel(channel), 1);
    EXPECT_TRUE(testsupport::PollUntil([&] { return plat::IsSignalled(channel->EndEvent) == 1; }));
    EXPECT_EQ(channel->State, ChannelStopped);
    EXPECT_EQ(DestroyChannel(&channel), 1);
    // The first destroy set the pointer to null, and destroying a null channel reports 0.
    EXPECT_EQ(DestroyChannel(&channel), 0);
}

TEST_F(SoundChannels, VolumePanAndFrequencySettings) {
    SoundChannel* channel = CreateSoundChannel("SE", "se");
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(SetChannelVolume("900", channel, 0, nullptr), 1);
    // The @ prefix makes the value relative: 900 + 200 is 1100, held at the maximum of 1000.
    ASSERT_EQ(SetChannelVolume("@200", channel, 0, nullptr), 1);
    EXPECT_EQ(channel->Volume, 1000);
    SetNumberVariable("$drop", -300.7);
    // The fraction is dropped before adding: -300.7 counts as -300, which leaves 700.
    ASSERT_EQ(SetChannelVolume("@$drop", channel, 0, nullptr), 1);
    EXPECT_EQ(channel->Volume, 700);
    EXPECT_EQ(plat::AudioBufferGetVolume(channel->Buffer), ChannelAttenuation(1.0f, 700));
    // A missing variable counts as a change of 0, so the call succeeds and the volume stays.
    EXPECT_EQ(SetChannelVolume("@$missing", channel, 0, nullptr), 1);
    EXPECT_EQ(channel->Volume, 700);
    EXPECT_EQ(SetChannelVolume("5", nullptr, 0, nullptr), 0);

    SetChannelPan("50", channel, 0, nullptr);
    // The buffer's pan is ten times the script's value.
    EXPECT_EQ(plat::AudioBufferGetPan(channel->Buffer), 500);
    SetChannelPan("2000", channel, 0, nullptr);
    EXPECT_EQ(plat::AudioBufferGetPan(channel->Buffer), 10000);
    // The step starts from the limited pan, not from the 2000 asked for: 1000 - 1500 is -500, so
    // the buffer gets -5000.
    SetChannelPan("@-1500", channel, 0, nullptr);
    EXPECT_EQ(plat::AudioBufferGetPan(channel->Buffer), -5000);

    SetChannelFrequency("500", channel, 0, nullptr);
    EXPECT_EQ(plat::AudioBufferGetFrequency(channel->Buffer), 11025u);
    // Frequencies are per mille of the file's own rate, so this adds a full 22050 Hz to the 11025
    // Hz already set.
    SetChannelFrequency("@1000", channel, 0, nullptr);
    EXPECT_EQ(plat::AudioBufferGetFrequency(channel->Buffer), 33075u);
    SetNumberVariable("$faster", 100.9); // 100.9 per mille of 22050 Hz: 2224.8 Hz
    SetChannelFrequency("@$faster", channel, 0, nullptr);
    // Unlike the volume, the per mille value keeps its fraction, and only the resulting hertz are
    // cut. A value cut to 100 would have added just 2205.
    EXPECT_EQ(plat::AudioBufferGetFrequency(channel->Buffer), 33075u + 2224u);

    struct LoopCase {
        const char* Text;
        int32_t Count;
    };
    SetNumberVariable("#loops", 3.9);
    SetTextVariable("$loopText", "4");
    // TRUE and FALSE match in upper or lower case, but only as whole words. Numbers may come from
    // either kind of variable, with 3.9 cut to 3, and text that is no number gives 0.
    for (LoopCase c :
         {LoopCase{"true", -1}, LoopCase{"FaLsE", 0}, LoopCase{"", 0}, LoopCase{"7", 7},
          LoopCase{"#loops", 3}, LoopCase{"$loopText", 4}, LoopCase{"TRUEX", 0}}) {
        EXPECT_EQ(SetChannelLoop(c.Text, channel), 1) << c.Text;
        EXPECT_EQ(channel->LoopCount, c.Count) << c.Text;
    }
    // A fade over 0 ms is set at once.
    SetChannelVolume("0", channel, 0, "");
    // A thread of -1 shows that no fade was started.
    EXPECT_EQ(channel->VolumeFade.Thread, -1);
    EXPECT_EQ(channel->Volume, 0);
    DestroyChannel(&channel);
}

TEST_F(SoundChannels, FadesReachTheirEndValues) {
    SoundChannel* channel = CreateSoundChannel("BGM", "se");
    ASSERT_NE(channel, nullptr);
    // The loop keeps the channel playing for longer than the fades, so a stop seen later comes
    // from the fade to 0.
    SetChannelLoop("TRUE", channel);
    ASSERT_EQ(PlayChannel(channel), 1);
    ASSERT_EQ(SetChannelPan("-30", channel, 200, "linear"), 1);
    ASSERT_EQ(SetChannelFrequency("1500", channel, 200, ""), 1);
    // The relative target is taken from the full volume of 1000, so the fade ends at 400. The
    // easing word is given here with its quotes.
    ASSERT_EQ(SetChannelVolume("@-600", channel, 200, "\"InQuad\""), 1);
    EXPECT_NE(channel->VolumeFade.Thread, -1);
    EXPECT_TRUE(testsupport::PollUntil([&] { return channel->Volume == 400; }));
    EXPECT_TRUE(
        testsupport::PollUntil([&] { return plat::AudioBufferGetPan(channel->Buffer) == -300; }));
    EXPECT_TRUE(testsupport::PollUntil(
        [&] { return plat::AudioBufferGetFrequency(channel->Buffer) == 33075u; }));
    // The flag is set when the fade is over, so the buffer is read only after the last step.
    EXPECT_TRUE(testsupport::PollUntil([&] { return channel->VolumeFade.StopFlag.load() == 1; }));
    EXPECT_EQ(plat::AudioBufferGetVolume(channel->Buffer), ChannelAttenuation(1.0f, 400));
    EXPECT_EQ(channel->State, ChannelPlaying);
    // A fade to 0 stops the channel at its end.
    ASSERT_EQ(SetChannelVolume("0", channel, 150, nullptr), 1);
    EXPECT_TRUE(testsupport::PollUntil([&] { return channel->State == ChannelStopped; }));
    EXPECT_EQ(channel->Volume, 0);
    EXPECT_EQ(DestroyChannel(&channel), 1);
}

TEST_F(SoundChannels, TypeVolumesReachPlayingChannels) {
    SoundChannel* channel = CreateSoundChannel("BGM", "se");
    ASSERT_NE(channel, nullptr);
    SetChannelLoop("TRUE", channel);
    ASSERT_EQ(PlayChannel(channel), 1);
    Settings.SoundVolume[SoundSettingBgm] = 500;
    // Turns the settings into the factors that channels use; 500 becomes 0.5, and the other kinds
    // keep theirs.
    ASSERT_EQ(UpdateTypeVolumes(), 1);
    EXPECT_FLOAT_EQ(TypeVolumeFactor(SoundKindBgm), 0.5f);
    EXPECT_FLOAT_EQ(TypeVolumeFactor(SoundKindSe), 1.0f);
    // The channel's own volume stays at 1000 and the kind's factor is applied on top of it, from
    // another thread, hence the poll.
    EXPECT_TRUE(testsupport::PollUntil([&] {
        return plat::AudioBufferGetVolume(channel->Buffer) == ChannelAttenuation(0.5f, 1000);
    }));
    // Switching the kind off silences it even though its volume setting is still 500.
    Settings.SoundEnable[SoundSettingBgm] = 0;
    UpdateTypeVolumes();
    EXPECT_TRUE(testsupport::PollUntil(
        [&] { return plat::AudioBufferGetVolume(channel->Buffer) == -10000; }));
    EXPECT_EQ(DestroyChannel(&channel), 1);
}

TEST_F(SoundChannels, AFadeStartedDuringASlotLoadBeginsAfterIt) {
    SoundChannel* channel = CreateSoundChannel("VOICE", "se");
    ASSERT_NE(channel, nullptr);
    Core.EngineState = StateLoading;
    ASSERT_EQ(SetChannelVolume("200", channel, 100, nullptr), 1);
    // Well over the fade's 100 ms, so a fade that ignored the loading state would already have
    // reached 200.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(channel->Volume, 1000); // held however long the load takes
    Core.EngineState = StateRunning;
    EXPECT_TRUE(testsupport::PollUntil([&] { return channel->Volume == 200; }));
    // The channel was never played, and a fade changes its volume without starting it.
    EXPECT_EQ(channel->State, ChannelReady);
    EXPECT_EQ(DestroyChannel(&channel), 1);
}

} // namespace
