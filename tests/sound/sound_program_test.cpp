// Sound in scripts on the real program, headless with SDL's dummy audio driver: a sound effect
// from a data archive entry waited for with WaitPlay, and a looping piece of music that only the
// wait's limit ends. The script reports the times through debug messages.
#include <gtest/gtest.h>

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

} // namespace
