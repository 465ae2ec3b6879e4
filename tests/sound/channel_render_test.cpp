// Sound channels heard through the mixer with no device open: the test renders the output
// frames itself, so what comes out is exact. A WAV at the output's own format passes bit for
// bit; own volume and pan scale the sides by the volume law and the pan law (RMS); a new BGM
// volume set through its system variable reaches a playing channel at its next half-buffer; a
// kind's volume set while a channel waits to play (made, or paused) is heard from its first
// frame; a volume fade is heard step by step.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "platform/audio.h"
#include "scripting/script_variable.h"
#include "scripting/system_variables.h"
#include "sound/channel_fades.h"
#include "sound/sound_channel.h"
#include "sound/sound_device.h"
#include "tests/sound/sound_support.h"

using namespace q2;

namespace {

constexpr uint32_t Rate = 44100;

std::vector<int16_t> Render(uint32_t frames) {
    std::vector<int16_t> out(frames * 2);
    plat::RenderAudioFrames(out.data(), frames);
    return out;
}

// Stereo 16-bit frames of a sine on both sides.
std::string StereoSine(uint32_t frames, double amplitude) {
    std::string pcm;
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(amplitude * std::sin(i * 0.07));
        for (int side = 0; side < 2; ++side) {
            pcm.push_back(static_cast<char>(v & 0xFF));
            pcm.push_back(static_cast<char>((v >> 8) & 0xFF));
        }
    }
    return pcm;
}

double Rms(const std::vector<int16_t>& out, int side, uint32_t frames) {
    double sum = 0;
    for (uint32_t i = 0; i < frames; ++i)
        sum += static_cast<double>(out[2 * i + side]) * out[2 * i + side];
    return std::sqrt(sum / frames);
}

class ChannelRender : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = soundtest::PrepareEngine(folderGuard, "render");
        ASSERT_EQ(plat::AudioDeviceIsOpen(), 0);
        ASSERT_EQ(plat::AudioSetPrimaryFormat(Rate, 2, 16), 1);
        ASSERT_EQ(UpdateTypeVolumes(), 1);
    }
    // A channel of the kind on the file, playing, its stream thread past its start.
    SoundChannel* Playing(const char* kind, const char* name) {
        SoundChannel* channel = CreateSoundChannel(kind, name);
        EXPECT_NE(channel, nullptr);
        if (!channel)
            return nullptr;
        EXPECT_EQ(PlayChannel(channel), 1);
        EXPECT_TRUE(
            testsupport::PollUntil([&] { return plat::AudioBufferIsPlaying(channel->Buffer); }));
        return channel;
    }
    // A playing channel of the kind on a stereo sine of the frames at 12000, as "<name>.wav".
    SoundChannel* PlayingSine(const char* kind, const std::string& name, uint32_t frames) {
        soundtest::WavSpec spec;
        spec.Channels = 2;
        spec.Rate = Rate;
        testsupport::WriteFile(folder + "/" + name + ".wav",
                               soundtest::MakeWav(spec, StereoSine(frames, 12000)));
        return Playing(kind, name.c_str());
    }
    testsupport::TempFolder folderGuard;
    std::string folder;
};

TEST_F(ChannelRender, AWavInTheOutputFormatComesOutBitForBitAndThenSilence) {
    soundtest::WavSpec spec;
    spec.Channels = 2;
    spec.Rate = Rate;
    // 150 ms: shorter than the SE buffer's two halves of 100 ms, so the prefill holds it all.
    const uint32_t frames = Rate * 15 / 100;
    const std::string pcm = soundtest::PcmPattern(frames * 4);
    testsupport::WriteFile(folder + "/exact.wav", soundtest::MakeWav(spec, pcm));
    SoundChannel* channel = Playing("SE", "exact");
    ASSERT_NE(channel, nullptr);
    // Once round the ring of two halves (4400 frames each: 176 whole bytes a millisecond).
    ASSERT_EQ(channel->BufferSize, 2u * 176 * 100);
    const std::vector<int16_t> out = Render(channel->BufferSize / 4);
    EXPECT_EQ(std::memcmp(out.data(), pcm.data(), pcm.size()), 0);
    size_t silent = frames * 2;
    while (silent < out.size() && out[silent] == 0)
        ++silent;
    EXPECT_EQ(silent, out.size());
    EXPECT_EQ(DestroyChannel(&channel), 1);
}

// Renders in steps of 10 ms, about as fast as a device would, until the channel has stopped and
// a whole buffer more; returns the frames that are not silent (stereo 16-bit samples).
std::vector<int16_t> HeardUntilStopped(SoundChannel* channel, uint32_t capFrames) {
    std::vector<int16_t> heard;
    const uint32_t step = Rate / 100;
    uint32_t rendered = 0, after = 0;
    while (rendered < capFrames && after < channel->BufferSize / 4) {
        const std::vector<int16_t> out = Render(step);
        for (uint32_t i = 0; i < step; ++i)
            if (out[2 * i] != 0 || out[2 * i + 1] != 0)
                heard.insert(heard.end(), {out[2 * i], out[2 * i + 1]});
        rendered += step;
        if (channel->State == ChannelStopped)
            after += step;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return heard;
}

// Each pass is heard whole, to its last frame, and nothing else is: lengths inside the first
// half, exactly one half, inside the second half, exactly the ring, and longer than the ring.
TEST_F(ChannelRender, EveryPassPlaysToItsLastFrame) {
    soundtest::WavSpec spec;
    spec.Channels = 2;
    spec.Rate = Rate;
    struct Loop {
        const char* Text;
        int Passes;
    };
    for (uint32_t frames : {1000u, 4400u, 6000u, 8800u, 12000u}) {
        const std::string pcm = soundtest::PcmPattern(frames * 4, frames);
        testsupport::WriteFile(folder + "/pass.wav", soundtest::MakeWav(spec, pcm));
        for (Loop loop : {Loop{"0", 1}, Loop{"1", 1}, Loop{"2", 2}}) {
            SoundChannel* channel = CreateSoundChannel("SE", "pass");
            ASSERT_NE(channel, nullptr);
            ASSERT_EQ(SetChannelLoop(loop.Text, channel), 1);
            ASSERT_EQ(PlayChannel(channel), 1);
            ASSERT_TRUE(testsupport::PollUntil(
                [&] { return plat::AudioBufferIsPlaying(channel->Buffer); }));
            const std::vector<int16_t> heard =
                HeardUntilStopped(channel, frames * 3 + 20 * channel->BufferSize / 4);
            EXPECT_EQ(channel->State, ChannelStopped);
            std::string expected;
            for (int p = 0; p < loop.Passes; ++p)
                expected += pcm;
            ASSERT_EQ(heard.size() * 2, expected.size()) << frames << " loop " << loop.Text;
            EXPECT_EQ(std::memcmp(heard.data(), expected.data(), expected.size()), 0)
                << frames << " loop " << loop.Text;
            EXPECT_EQ(DestroyChannel(&channel), 1);
        }
    }
}

// vorbisfile's own decode of the bytes, from memory, as stereo 16-bit frames that are not silent.
std::vector<int16_t> VorbisfileFrames(const std::string& bytes) {
    FILE* memory = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    std::vector<int16_t> frames;
    OggVorbis_File vf;
    if (!memory || ov_open(memory, &vf, nullptr, 0) != 0)
        return frames;
    std::vector<int16_t> piece(2048);
    int section = 0;
    long got;
    while ((got = ov_read(&vf, reinterpret_cast<char*>(piece.data()), 4096, 0, 2, 1, &section)) > 0)
        for (long i = 0; i + 1 < got / 2; i += 2)
            if (piece[i] != 0 || piece[i + 1] != 0)
                frames.insert(frames.end(), {piece[i], piece[i + 1]});
    ov_clear(&vf); // closes the memory stream
    return frames;
}

TEST_F(ChannelRender, AnOggStreamIsHeardAsVorbisfileDecodesIt) {
    // 300 ms of stereo at the output rate: longer than the ring, so it streams through refills.
    const std::string ogg = soundtest::MakeOgg(2, Rate, Rate * 3 / 10);
    testsupport::WriteFile(folder + "/stream.ogg", ogg);
    const std::vector<int16_t> expected = VorbisfileFrames(ogg);
    ASSERT_GT(expected.size(), 2u * 8800); // more frames than the ring holds
    SoundChannel* channel = Playing("SE", "stream");
    ASSERT_NE(channel, nullptr);
    const std::vector<int16_t> heard = HeardUntilStopped(channel, Rate * 3);
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(DestroyChannel(&channel), 1);
}

TEST_F(ChannelRender, OwnVolumeAndPanFollowTheirLaws) {
    soundtest::WavSpec spec;
    spec.Channels = 2;
    spec.Rate = Rate;
    const uint32_t frames = Rate / 10;
    testsupport::WriteFile(folder + "/sine.wav",
                           soundtest::MakeWav(spec, StereoSine(frames, 12000)));
    const double full = 12000 / std::sqrt(2.0);
    struct Case {
        const char* Volume;
        const char* Pan;
        double Left; // expected share of the full RMS
        double Right;
    };
    const Case cases[] = {
        {"1000", "0", 1.0, 1.0},
        {"500", "0", std::pow(10.0, -1000 / 2000.0), std::pow(10.0, -1000 / 2000.0)},
        {"100", "0", std::pow(10.0, -3322 / 2000.0), std::pow(10.0, -3322 / 2000.0)},
        {"1000", "50", std::pow(10.0, -500 / 2000.0), 1.0},
        {"1000", "-200", 1.0, std::pow(10.0, -2000 / 2000.0)},
        {"1000", "-1000", 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SoundChannel* channel = CreateSoundChannel("SE", "sine");
        ASSERT_NE(channel, nullptr);
        ASSERT_EQ(SetChannelVolume(c.Volume, channel, 0, ""), 1);
        ASSERT_EQ(SetChannelPan(c.Pan, channel, 0, ""), 1);
        ASSERT_EQ(PlayChannel(channel), 1);
        ASSERT_TRUE(
            testsupport::PollUntil([&] { return plat::AudioBufferIsPlaying(channel->Buffer); }));
        const std::vector<int16_t> out = Render(frames);
        EXPECT_NEAR(Rms(out, 0, frames) / full, c.Left, 0.01) << c.Volume << " " << c.Pan;
        EXPECT_NEAR(Rms(out, 1, frames) / full, c.Right, 0.01) << c.Volume << " " << c.Pan;
        EXPECT_EQ(DestroyChannel(&channel), 1);
    }
}

// A volume fade steps the attenuation the mixer applies: every short window rendered while the
// fade holds one step is heard at that step's level by the volume law, the steps lie between the
// start and the end, and the end level is heard once the fade is over.
TEST_F(ChannelRender, AVolumeFadeIsHeardStepByStepByTheVolumeLaw) {
    const double full = 12000 / std::sqrt(2.0);
    SoundChannel* channel = PlayingSine("SE", "long", Rate * 10);
    ASSERT_NE(channel, nullptr);
    const int32_t start = plat::AudioBufferGetVolume(channel->Buffer);
    const int32_t end = ChannelAttenuation(1.0f, 100);
    ASSERT_LT(end, start);
    ASSERT_EQ(SetChannelVolume("100", channel, 1000, ""), 1);
    constexpr uint32_t Window = Rate / 100; // 10 ms
    std::vector<int32_t> heard;             // the distinct levels checked midway
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        const int32_t before = plat::AudioBufferGetVolume(channel->Buffer);
        const std::vector<int16_t> out = Render(Window);
        const int32_t after = plat::AudioBufferGetVolume(channel->Buffer);
        if (before == end && after == end)
            break;
        if (before == after && before < start && before > end) {
            const double expected = std::pow(10.0, before / 2000.0);
            EXPECT_NEAR(Rms(out, 0, Window) / full, expected, 0.02) << before;
            EXPECT_NEAR(Rms(out, 1, Window) / full, expected, 0.02) << before;
            if (heard.empty() || heard.back() != before) {
                if (!heard.empty()) {
                    EXPECT_LT(before, heard.back()) << "a fade down only goes down";
                }
                heard.push_back(before);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    EXPECT_GE(heard.size(), 3u) << "levels heard between the start and the end";
    ASSERT_TRUE(
        testsupport::PollUntil([&] { return plat::AudioBufferGetVolume(channel->Buffer) == end; }));
    const std::vector<int16_t> out = Render(Window);
    EXPECT_NEAR(Rms(out, 0, Window) / full, std::pow(10.0, end / 2000.0), 0.01);
    EXPECT_EQ(DestroyChannel(&channel), 1);
}

TEST_F(ChannelRender, ABgmVolumeChangeReachesThePlayingChannelAtItsNextHalf) {
    SoundChannel* channel = PlayingSine("BGM", "music", Rate * 3);
    ASSERT_NE(channel, nullptr);
    const uint32_t half = channel->HalfBufferSize / 4;
    ASSERT_EQ(half, 176u * 500 / 4); // 500 ms at the whole bytes of one millisecond
    Render(half / 2);
    // Through the system variable, as a script sets it.
    ASSERT_EQ(SetNumberVariable("#SYSTEM_sound_volume_bgm", 250), 1);
    ApplySystemVariable("#SYSTEM_sound_volume_bgm");
    ASSERT_EQ(Settings.SoundVolume[SoundSettingBgm], 250);
    // The rest of the playing half, then the start of the next: the stream thread, woken at
    // the boundary, takes the new factor before it refills.
    Render(half / 2 + half / 10);
    EXPECT_TRUE(testsupport::PollUntil([&] {
        return plat::AudioBufferGetVolume(channel->Buffer) == ChannelAttenuation(0.25f, 1000);
    }));
    const std::vector<int16_t> out = Render(half / 4);
    EXPECT_NEAR(Rms(out, 0, half / 4) / (12000 / std::sqrt(2.0)), std::pow(10.0, -2000 / 2000.0),
                0.01);
    Settings.SoundVolume[SoundSettingBgm] = 1000;
    UpdateTypeVolumes();
    EXPECT_EQ(DestroyChannel(&channel), 1);
}

// The effects' volume set through its system variable while a channel waits to play, made and
// not yet played or paused (as a system screen pauses the game's sounds): from the first frame it
// plays the channel is heard at the volume that stands then.
TEST_F(ChannelRender, AChannelPlaysAtTheKindVolumeThatStandsWhenItStarts) {
    soundtest::WavSpec spec;
    spec.Channels = 2;
    spec.Rate = Rate;
    testsupport::WriteFile(folder + "/tone.wav", soundtest::MakeWav(spec, StereoSine(Rate, 12000)));
    const double full = 12000 / std::sqrt(2.0);
    struct Case {
        const char* Name;
        bool Paused; // played, heard and paused before the change; else made and never played
        int32_t Volume;
    };
    const Case cases[] = {
        {"made, left at full", false, 1000},         {"made, turned to half", false, 500},
        {"made, turned down to nothing", false, 0},  {"paused, turned to half", true, 500},
        {"paused, turned down to nothing", true, 0},
    };
    // The buffer's first half: 100 ms.
    constexpr uint32_t Window = Rate / 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SoundChannel* channel = CreateSoundChannel("SE", "tone");
        ASSERT_NE(channel, nullptr);
        if (c.Paused) {
            ASSERT_EQ(PlayChannel(channel), 1);
            ASSERT_TRUE(testsupport::PollUntil(
                [&] { return plat::AudioBufferIsPlaying(channel->Buffer); }));
            EXPECT_NEAR(Rms(Render(Window / 2), 0, Window / 2) / full, 1.0, 0.01);
            ASSERT_EQ(PauseChannel(channel), 1);
            ASSERT_TRUE(testsupport::PollUntil(
                [&] { return !plat::AudioBufferIsPlaying(channel->Buffer); }));
        }
        ASSERT_EQ(SetNumberVariable("#SYSTEM_sound_volume_se", c.Volume), 1);
        ApplySystemVariable("#SYSTEM_sound_volume_se");
        ASSERT_EQ(c.Paused ? ResumeChannel(channel) : PlayChannel(channel), 1);
        ASSERT_TRUE(
            testsupport::PollUntil([&] { return plat::AudioBufferIsPlaying(channel->Buffer); }));
        const std::vector<int16_t> out = Render(Window);
        const double expected =
            c.Volume == 0 ? 0.0
                          : std::pow(10.0, ChannelAttenuation(c.Volume / 1000.0f, 1000) / 2000.0);
        EXPECT_NEAR(Rms(out, 0, Window) / full, expected, 0.01);
        EXPECT_NEAR(Rms(out, 1, Window) / full, expected, 0.01);
        EXPECT_EQ(DestroyChannel(&channel), 1);
        Settings.SoundVolume[SoundSettingSe] = 1000;
        UpdateTypeVolumes();
    }
}

} // namespace
