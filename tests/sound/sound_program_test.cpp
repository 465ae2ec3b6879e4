// Sound in scripts on the real program, headless: with SDL's dummy audio driver, a sound effect
// from a data archive entry waited for with WaitPlay, and a looping piece of music that only the
// wait's limit ends (the script reports the times through debug messages); with SDL's disk audio
// driver, which writes what the mixer puts out to a file, the loudness of a sound effect played
// after the effects' volume was changed, and of one faded out as it plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/scripting/state_statements_support.h"
#include "tests/sound/sound_support.h"
#include "tools/qma_writer.h"

namespace {

constexpr int kRunLimitMs = 90000;

std::string Script(const std::vector<std::string>& lines) {
    std::string text = "chapter main\r\n{\r\nbegin:\r\n";
    for (const std::string& line : lines)
        text += "\t" + line + "\r\n";
    return text + "\tExit();\r\n}\r\n";
}

std::string Check(const std::string& tag, const std::string& condition) {
    return "if (" + condition + ") { debugmessage PASS_" + tag + "; } else { debugmessage FAIL_" +
           tag + "; }";
}

TEST(SoundProgram, AnArchivedEffectIsWaitedForAndALoopEndsByTheLimit) {
    testsupport::GameFolder folder = testsupport::MakeGameFolder("sound-run");
    // 600 ms of mono 16-bit sound at 22050 Hz, only inside the archive.
    soundtest::WavSpec spec;
    // A short stretch repeated: the sound compresses well.
    std::string pcm;
    while (pcm.size() < 22050 * 2 * 6 / 10)
        pcm += soundtest::PcmPattern(200);
    pcm.resize(22050 * 2 * 6 / 10);
    const std::string wav = soundtest::MakeWav(spec, pcm);
    // The sound is streamed from a compressed, scrambled entry; it compresses well, so its stored
    // bytes are far from the sound itself.
    const std::string archive = q2tools::BuildQmaArchive({{"blip.wav", wav}}, {});
    ASSERT_FALSE(archive.empty());
    ASSERT_LT(archive.size(), wav.size() / 2);
    testsupport::WriteFile(folder.root + "/data.qma", archive);
    testsupport::WriteFile(folder.root + "/loop.wav", wav);
    const std::string script = Script({
        "CreateSound(\"se\", SE, \"blip\");",
        "Request(\"se\", Play);",
        "$t0 = MilliTime();",
        "WaitPlay(\"se\");",
        "$t1 = MilliTime();",
        "$se = $t1 - $t0;",
        // Loosely: the wait lasted about the sound's 600 ms.
        Check("se_played", "$se >= 400"),
        Check("se_ended", "$se < 20000"),
        "CreateSound(\"bgm\", BGM, \"loop\");",
        "SetLoop(\"bgm\", TRUE);",
        "Request(\"bgm\", Play);",
        "$t2 = MilliTime();",
        "WaitPlay(\"bgm\", 1500);",
        "$t3 = MilliTime();",
        "$bgm = $t3 - $t2;",
        // The loop ran on to the limit.
        Check("bgm_limit", "$bgm >= 1500"),
        "Request(\"bgm\", Stop);",
        "debugmessage done;",
    });
    testsupport::WriteFile(folder.root + "/script/start.txt", "// sound\r\n" + script);
    testsupport::ProgramResult result =
        testsupport::RunProgram(testsupport::GameProgramOptions(folder, kRunLimitMs));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> messages = state_run::DebugMessages(result.err);
    const std::vector<std::string> expected = {"PASS_se_played", "PASS_se_ended", "PASS_bgm_limit",
                                               "done"};
    EXPECT_EQ(messages, expected) << result.err;
}

// A steady stereo sine at the output's own format (44100 Hz, 16 bits), so that the mixer passes
// it through unchanged but for its volume.
constexpr uint32_t OutputRate = 44100;
constexpr double ToneAmplitude = 12000;

std::string StereoTone(uint32_t frames) {
    std::string pcm;
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(ToneAmplitude * std::sin(i * 0.07));
        for (int side = 0; side < 2; ++side)
            soundtest::PutU16(pcm, static_cast<uint16_t>(v));
    }
    return pcm;
}

// What the mixer put out, as SDL's disk audio driver wrote it: signed 16-bit stereo frames.
std::vector<int16_t> Recorded(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return samples;
}

// The frame where the tone first sounds (a sample well above the noise floor); -1 for none.
long Onset(const std::vector<int16_t>& samples) {
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 100)
            return static_cast<long>(i / 2);
    return -1;
}

// The RMS of the left side over [fromMs, toMs) after the onset, as a share of the tone's own.
double ShareOf(const std::vector<int16_t>& samples, long onset, int fromMs, int toMs) {
    const long first = onset + static_cast<long>(OutputRate) * fromMs / 1000;
    const long last = onset + static_cast<long>(OutputRate) * toMs / 1000;
    double sum = 0;
    long n = 0;
    for (long f = first; f < last && 2 * f < static_cast<long>(samples.size()); ++f, ++n)
        sum += static_cast<double>(samples[2 * f]) * samples[2 * f];
    return n ? std::sqrt(sum / n) / (ToneAmplitude / std::sqrt(2.0)) : 0;
}

// One run of the program with the disk audio driver: the script's lines between making the
// effect (800 ms of the tone, made at once and played later) and playing it, and after playing
// it; what the mixer put out.
std::vector<int16_t> PlayRecorded(const std::string& beforePlay, const std::string& afterPlay) {
    testsupport::GameFolder folder = testsupport::MakeGameFolder("sound-volume");
    soundtest::WavSpec spec;
    spec.Channels = 2;
    spec.Rate = OutputRate;
    testsupport::WriteFile(folder.root + "/tone.wav",
                           soundtest::MakeWav(spec, StereoTone(OutputRate * 8 / 10)));
    const std::string script = Script({
        "CreateSound(\"se\", SE, \"tone\");",
        "Wait(300);",
        beforePlay,
        "Wait(300);",
        "Request(\"se\", Play);",
        afterPlay,
        "WaitPlay(\"se\");",
        "Wait(300);",
        "debugmessage done;",
    });
    testsupport::WriteFile(folder.root + "/script/start.txt", "// volume\r\n" + script);
    const std::string recording = folder.runtime + "/mixer.raw";
    testsupport::ProgramOptions options = testsupport::GameProgramOptions(folder, kRunLimitMs);
    options.environment.push_back("SDL_AUDIODRIVER=disk");
    options.environment.push_back("SDL_DISKAUDIOFILE=" + recording);
    const testsupport::ProgramResult result = testsupport::RunProgram(options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(state_run::DebugMessages(result.err), std::vector<std::string>{"done"}) << result.err;
    return Recorded(recording);
}

// The effects' volume (or the effects switched off) set between making the effect and playing
// it: the effect is heard at the new volume from its first frame to its last, as the volume law
// gives it. Left alone, it plays at its full level.
TEST(SoundProgram, AnEffectPlaysAtTheEffectsVolumeThatStandsWhenItStarts) {
    struct Case {
        const char* Name;
        const char* Setting;
        double Share; // of the tone's own RMS
    };
    const double half = std::pow(10.0, -1000 / 2000.0); // 3322 x log10(0.5): -10 dB
    const Case cases[] = {
        {"left at full", "", 1.0},
        {"turned to half", "#SYSTEM_sound_volume_se = 500;", half},
        {"turned down to nothing", "#SYSTEM_sound_volume_se = 0;", 0.0},
        {"switched off", "#SYSTEM_sound_se = 0;", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<int16_t> samples = PlayRecorded(c.Setting, "");
        ASSERT_GT(samples.size(), 2u * OutputRate) << "no recording of a second";
        const long onset = Onset(samples);
        if (c.Share == 0.0) {
            int loudest = 0;
            for (int16_t s : samples)
                loudest = std::max(loudest, std::abs(static_cast<int>(s)));
            EXPECT_EQ(onset, -1) << "the effect was heard, up to " << loudest;
            continue;
        }
        ASSERT_GE(onset, 0) << "the effect was not heard";
        // Its first 100 ms (the buffer's first half), the next 100 ms and a stretch later on.
        EXPECT_NEAR(ShareOf(samples, onset, 0, 100), c.Share, 0.03);
        EXPECT_NEAR(ShareOf(samples, onset, 100, 200), c.Share, 0.03);
        EXPECT_NEAR(ShareOf(samples, onset, 400, 700), c.Share, 0.03);
    }
}

// A fade to nothing started as the effect plays is heard going down, step by step, to silence.
TEST(SoundProgram, AnEffectFadedOutAsItPlaysGoesDownToSilence) {
    const std::vector<int16_t> samples = PlayRecorded("", "SetVolume(\"se\", 500, 0, NULL);");
    const long onset = Onset(samples);
    ASSERT_GE(onset, 0) << "the effect was not heard";
    const double start = ShareOf(samples, onset, 0, 50);
    const double middle = ShareOf(samples, onset, 200, 250);
    const double late = ShareOf(samples, onset, 400, 450);
    EXPECT_GT(start, 0.5);
    EXPECT_LT(middle, start);
    EXPECT_LT(late, middle);
    EXPECT_LT(ShareOf(samples, onset, 600, 800), 0.001) << "the fade did not end in silence";
}

} // namespace
