// Sound nodes driven by their statements in a loaded context: the creator and its kind words and
// file names, the request words, the settings by pattern, seeking, WaitPlay with its limit, a
// system screen suspending and returning sounds, and freeing a playing node.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/audio.h"
#include "platform/clock.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/sound_node.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "scripting/statement_dispatcher.h"
#include "sound/sound_channel.h"
#include "sound/sound_device.h"
#include "tests/scenegraph/scene_support.h"
#include "tests/sound/sound_support.h"
#include "tests/support/temp_folder.h"

namespace q2 {
namespace {

// 300 ms of mono 16-bit sound at 22050 Hz.
constexpr uint32_t Rate = 22050;
// Multiplying before dividing keeps the integer result exact: 22050 * 2 * 3 / 10 = 13230 bytes, or
// 6615 frames.
constexpr uint32_t SoundBytes = Rate * 2 * 3 / 10;

// The scene engine is started once for the whole suite, while each test gets its own folder, sound
// device and script context. Tests act through script statements or request words and then look at
// the channel behind the node.
class SoundNodes : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test::StartSceneWithoutFrames()); }
    static void TearDownTestSuite() { test::StopEngineForScene(); }
    void SetUp() override {
        // Settings is global and outlives a test, so the sound values are put back to neutral each
        // time: 1000 leaves volume and frequency unscaled and a pan of 0 is the centre. The
        // expected numbers in the tests count on this.
        for (int i = 0; i < 3; ++i) {
            Settings.SoundEnable[i] = 1;
            Settings.SoundVolume[i] = 1000;
            Settings.SoundPan[i] = 0;
            Settings.SoundFrequency[i] = 1000;
        }
        SetEngineState(StateRunning);
        folder_ = folderGuard_.Make("sound-nodes");
        ASSERT_FALSE(folder_.empty());
        // The channel paths expected below start with "./", so the files have to lie in the
        // working directory.
        std::filesystem::current_path(folder_);
        ASSERT_EQ(InitSound(), 1);
        std::snprintf(Settings.CurrentPath, sizeof Settings.CurrentPath, "%s/", folder_.c_str());
        soundtest::WavSpec spec;
        spec.Rate = Rate;
        wav_ = soundtest::MakeWav(spec, soundtest::PcmPattern(SoundBytes));
        Write("se.wav", wav_);
        Write("se.ogg", soundtest::MakeOgg(1, 22050, 2205));
        Write("only.ogg", soundtest::MakeOgg(1, 22050, 2205));
        // An empty chapter is enough: it yields a context and an entry block for Run to dispatch
        // against, without any statements of its own.
        Write("s.txt", "// fixture\nchapter main\n{\n}\n");
        context_ = LoadScriptContext("s.txt", "main", nullptr);
        ASSERT_NE(context_, nullptr);
        block_ = context_->EntryBlock;
        ASSERT_NE(block_, nullptr);
    }
    void TearDown() override {
        // Torn down in the reverse order of SetUp, with the context and what it holds going while
        // the sound device is still up.
        FreeContext(context_);
        ShutdownSound();
        Settings.CurrentPath[0] = 0;
    }
    void Write(const std::string& name, const std::string& bytes) {
        testsupport::WriteFile(folder_ + "/" + name, bytes);
    }
    // Dispatches a single statement as the script would. The result must be 1 even for a statement
    // that creates or changes nothing, so tests of refused arguments look at the nodes instead.
    // The cursor is a local copy because the dispatcher takes its address.
    void Run(const std::string& statement) {
        const char* cursor = statement.c_str();
        ASSERT_EQ(DispatchKeywordOnly(block_, context_, &cursor), 1) << statement;
    }
    SceneNode* Node(const char* path) {
        return FindNodeByPath(FindTreeFirstNode(context_->Id), path);
    }
    // Null means either that there is no such node or that the node has no sound.
    SoundChannel* Channel(const char* path) {
        SceneNode* node = Node(path);
        return node ? node->SoundChannel : nullptr;
    }
    // Returns the handler's own answer, 1 when the word took effect and 0 when it did not. The -1
    // for a missing node or handler cannot be mistaken for either.
    int Request(const char* path, const char* word) {
        SceneNode* node = Node(path);
        if (!node || !node->NodeSlots.RequestHandler)
            return -1;
        // The request handler is called with the scene locked, and the result is kept in a local
        // so that the lock is released before returning.
        LockScene();
        int result = node->NodeSlots.RequestHandler(node, word);
        UnlockScene();
        return result;
    }
    std::string folder_;
    testsupport::TempFolder folderGuard_;
    std::string wav_;
    ScriptContext* context_ = nullptr;
    ScriptBlock* block_ = nullptr;
};

TEST_F(SoundNodes, CreateSoundTakesKindWordsAndFindsFilesInOrder) {
    struct Case {
        const char* Statement;
        const char* Path; // the file found, or null: no node
        uint32_t Kind;
    };
    // A digit after the kind word is accepted and does not change the kind, so BGM2 is music and
    // SE3 an effect. Case counts, and a letter in the digit's place is refused. Since se.wav and
    // se.ogg both exist, the bare name shows which one is preferred.
    const Case cases[] = {
        {"CreateSound(\"a\", SE, \"se\");", "./se.wav", SoundKindSe},
        {"CreateSound(\"a\", BGM2, \"se\");", "./se.wav", SoundKindBgm},
        {"CreateSound(\"a\", VOICE, \"se.ogg\");", "./se.ogg", SoundKindVoice},
        {"CreateSound(\"a\", SE3, \"only\");", "./only.ogg", SoundKindSe},
        {"CreateSound(\"a\", se, \"se\");", nullptr, 0},
        {"CreateSound(\"a\", SEX, \"se\");", nullptr, 0},
        {"CreateSound(\"a\", Bgm, \"se\");", nullptr, 0},
        {"CreateSound(\"a\", SE, \"missing\");", nullptr, 0},
        {"CreateSound(\"\", SE, \"se\");", nullptr, 0},
    };
    for (const Case& c : cases) {
        Run(c.Statement);
        SceneNode* node = Node("a");
        // The node of the previous row was deleted at the end of its round, so a null here is the
        // work of this statement.
        if (!c.Path) {
            EXPECT_EQ(node, nullptr) << c.Statement;
            continue;
        }
        ASSERT_NE(node, nullptr) << c.Statement;
        SoundChannel* channel = node->SoundChannel;
        ASSERT_NE(channel, nullptr);
        EXPECT_STREQ(channel->Path, c.Path) << c.Statement;
        EXPECT_EQ(channel->Kind, c.Kind) << c.Statement;
        // Node and channel point at each other, and both directions are checked.
        EXPECT_EQ(channel->Owner, node);
        EXPECT_EQ(node->Shown, 1);
        EXPECT_EQ(node->NodeSlots.RequestHandler, &SoundRequestHandler);
        EXPECT_EQ(node->NodeSlots.RenderSlot, &SlotIdle);
        // Silent until asked to play.
        EXPECT_EQ(channel->State, ChannelReady) << c.Statement;
        // The creator statement is kept without the blanks between arguments.
        std::string kept = c.Statement;
        // Erases the character after each comma, which turns CreateSound("a", SE, "se"); into
        // CreateSound("a",SE,"se");.
        for (size_t at; (at = kept.find(", ")) != std::string::npos;)
            kept.erase(at + 1, 1);
        EXPECT_EQ(node->CreatorStatement, kept);
        DeleteNodes("a", context_->Id);
    }
}

TEST_F(SoundNodes, RequestWordsDriveTheChannelThroughItsStates) {
    Run("CreateSound(\"s\", BGM, \"se\");");
    // Looping keeps the 300 ms sound from ending by itself between two steps, so every change of
    // state comes from a request word.
    Run("SetLoop(\"s\", TRUE);");
    SoundChannel* channel = Channel("s");
    ASSERT_NE(channel, nullptr);
    struct Step {
        const char* Word;
        int Result;
        uint8_t State;
    };
    // Each step starts from the state the one before it left, so the order of rows is part of the
    // test. A result of 0 goes with an unchanged state, as when a ready channel is paused or a
    // stopped one is stopped again.
    const Step steps[] = {
        {"Pause", 0, ChannelReady},
        {"Resume", 0, ChannelReady},
        {"Play", 1, ChannelPlaying},
        {"Play", 0, ChannelPlaying},
        {"Pause", 1, ChannelPaused},
        {"Pause", 0, ChannelPaused},
        {"Resume", 1, ChannelPlaying},
        {"Resume", 0, ChannelPlaying},
        {"Stop", 1, ChannelStopped},
        {"Stop", 0, ChannelStopped},
        {"Play", 1, ChannelPlaying},
        {"Stop", 1, ChannelStopped},
        // A word followed by a blank or a tab and more text is the word.
        {"Play now", 1, ChannelPlaying},
        {"Pause\tnow", 1, ChannelPaused},
        {"Stop it", 1, ChannelStopped},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(Request("s", s.Word), s.Result) << s.Word;
        EXPECT_EQ(channel->State, s.State) << s.Word;
        // The state changes with the request, while the end event may follow a little later, so it
        // is polled. Waiting here also means that the next Play starts only after the previous run
        // has ended.
        if (s.State == ChannelStopped) {
            EXPECT_TRUE(
                testsupport::PollUntil([&] { return plat::IsSignalled(channel->EndEvent) == 1; }));
        }
    }
    // The two words set and clear a flag that a system screen reads later; they do not need the
    // sound to be playing.
    EXPECT_EQ(Request("s", "CompulsorySuspend"), 1);
    EXPECT_EQ(channel->SuspendFlag, 1);
    EXPECT_EQ(Request("s", "EntrustSuspend"), 1);
    EXPECT_EQ(channel->SuspendFlag, 0);
    // Media words on a node without a channel do nothing.
    Run("CreateName(\"g\");");
    SceneNode* group = Node("g");
    ASSERT_NE(group, nullptr);
    // The handler is called directly, because Request would go through the group node's own slot
    // and might never reach the sound handler.
    for (const char* word : {"Play", "Stop", "Pause", "Resume", "CompulsorySuspend"})
        EXPECT_EQ(SoundRequestHandler(group, word), 0) << word;
}

TEST_F(SoundNodes, StoppingAReadyChannelEndsItsSuspendedThread) {
    Run("CreateSound(\"s\", SE, \"se\");");
    SoundChannel* channel = Channel("s");
    ASSERT_NE(channel, nullptr);
    // Nothing was played yet, but the stop still has to bring up the end event, or whoever waits
    // for that event would wait for ever.
    EXPECT_EQ(Request("s", "Stop"), 1);
    EXPECT_EQ(channel->State, ChannelStopped);
    EXPECT_TRUE(testsupport::PollUntil([&] { return plat::IsSignalled(channel->EndEvent) == 1; }));
    // And it plays again from the start afterwards.
    EXPECT_EQ(Request("s", "Play"), 1);
    // Without a loop the sound runs out by itself, and a read position equal to DataSize shows
    // that it was read to its last byte.
    EXPECT_TRUE(testsupport::PollUntil([&] { return channel->State == ChannelStopped; }));
    EXPECT_EQ(channel->ReadPosition, channel->DataSize);
}

TEST_F(SoundNodes, SettingStatementsChangeTheMatchingSoundNodes) {
    Run("CreateSound(\"s1\", SE, \"se\");");
    Run("CreateSound(\"s2\", SE, \"se\");");
    Run("CreateSound(\"other\", SE, \"se\");");
    SoundChannel* s1 = Channel("s1");
    SoundChannel* s2 = Channel("s2");
    SoundChannel* other = Channel("other");
    ASSERT_TRUE(s1 && s2 && other);
    struct Case {
        const char* Statement;
        int32_t Volume;
        int32_t Pan;
        uint32_t Hz;
        int32_t Loop;
    };
    // The rows build on each other, and each lists the full state expected after it. An @ value is
    // relative to the current one and the result is clamped: volume 900 + 200 stops at 1000, then
    // 1000 - 300 = 700. A time of 1.5 or x leaves the volume alone. Pan is scaled by ten, so 50
    // gives 500 and 2000 is held at 10000. Frequency is in thousandths of the file's rate: 500
    // halves it, and @500 restores it.
    const Case cases[] = {
        {"SetVolume(\"s*\", 0, 900, );", 900, 0, Rate, 0},
        {"SetVolume(\"s*\", 0, @200, );", 1000, 0, Rate, 0},
        {"SetVolume(\"s*\", 0, @-300, );", 700, 0, Rate, 0},
        {"SetVolume(\"s*\", 1.5, 100, );", 700, 0, Rate, 0},
        {"SetVolume(\"s*\", x, 100, );", 700, 0, Rate, 0},
        {"SetPan(\"s*\", 0, 50, );", 700, 500, Rate, 0},
        {"SetPan(\"s*\", 0, @-20, );", 700, 300, Rate, 0},
        {"SetPan(\"s*\", 0, 2000, );", 700, 10000, Rate, 0},
        {"SetPan(\"s*\", 0, -2000, );", 700, -10000, Rate, 0},
        {"SetFrequency(\"s*\", 0, 500, );", 700, -10000, Rate / 2, 0},
        {"SetFrequency(\"s*\", 0, @500, );", 700, -10000, Rate, 0},
        {"SetLoop(\"s*\", TRUE);", 700, -10000, Rate, -1},
        {"SetLoop(\"s*\", false);", 700, -10000, Rate, 0},
        {"SetLoop(\"s*\", 3);", 700, -10000, Rate, 3},
        {"SetLoop(\"s*\", );", 700, -10000, Rate, 0},
    };
    for (const Case& c : cases) {
        Run(c.Statement);
        for (SoundChannel* channel : {s1, s2}) {
            EXPECT_EQ(channel->Volume, c.Volume) << c.Statement;
            // The buffer holds an attenuation rather than the script's volume, so the expected
            // value is computed with the same function; the check is that the new volume reached
            // the device buffer.
            EXPECT_EQ(plat::AudioBufferGetVolume(channel->Buffer),
                      ChannelAttenuation(1.0f, c.Volume))
                << c.Statement;
            EXPECT_EQ(plat::AudioBufferGetPan(channel->Buffer), c.Pan) << c.Statement;
            EXPECT_EQ(plat::AudioBufferGetFrequency(channel->Buffer), c.Hz) << c.Statement;
            EXPECT_EQ(channel->LoopCount, c.Loop) << c.Statement;
        }
    }
    // The node outside the pattern kept its defaults.
    EXPECT_EQ(other->Volume, 1000);
    // Pan and loop are read where the sound uses them, on the buffer and on the channel, to show
    // that the pattern s* did not reach this node.
    EXPECT_EQ(plat::AudioBufferGetPan(other->Buffer), 0);
    EXPECT_EQ(other->LoopCount, 0);
}

TEST_F(SoundNodes, AVolumeFadeToZeroStopsThePlayingSound) {
    Run("CreateSound(\"s\", BGM, \"se\");");
    // With an endless loop, only the fade can bring the sound to a stop.
    Run("SetLoop(\"s\", TRUE);");
    SoundChannel* channel = Channel("s");
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(Request("s", "Play"), 1);
    // Fades to 0 over 200 ms; the statement itself does not wait, hence the polling that follows.
    Run("SetVolume(\"s\", 200, 0, );");
    EXPECT_TRUE(testsupport::PollUntil([&] { return channel->State == ChannelStopped; }));
    EXPECT_EQ(channel->Volume, 0);
    // The buffer ends at -10000, the attenuation at which the mixer's gain is 0.
    EXPECT_EQ(plat::AudioBufferGetVolume(channel->Buffer), -10000);
    // It stays stopped until played again.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(channel->State, ChannelStopped);
}

TEST_F(SoundNodes, SetStreamSeeksInsideTheSoundOnly) {
    Run("CreateSound(\"s\", SE, \"se\");");
    SoundChannel* channel = Channel("s");
    ASSERT_NE(channel, nullptr);
    // Duration is in milliseconds: 13230 bytes at 44100 bytes a second make 300. The limits in the
    // table below depend on it.
    ASSERT_EQ(channel->Duration, 300u);
    struct Case {
        const char* Statement;
        uint32_t ReadPosition; // bytes: frames of 2 bytes at 22050 Hz
    };
    // The sound is never played, so the position moves only by these statements. 100 ms is 2205
    // frames, or 4410 bytes. A time equal to the duration counts as outside, so 300 leaves the
    // position alone, while 299 gives 6592.95 frames, cut to 6592. Rows that are refused expect
    // the position of the row before.
    const Case cases[] = {
        {"SetStream(\"s\", 100);", 2205 * 2},
        {"SetStream(\"s\", 1050ms);", 2205 * 2}, // past the end: left alone
        {"SetStream(\"s\", 300);", 2205 * 2},
        {"SetStream(\"s\", 299);", 6592 * 2}, // trunc(0.299 * 22050) frames
        {"SetStream(\"s\", 0);", 0},
        {"SetStream(\"s\", -5);", 0},
    };
    for (const Case& c : cases) {
        Run(c.Statement);
        EXPECT_EQ(channel->ReadPosition, c.ReadPosition) << c.Statement;
    }
}

TEST_F(SoundNodes, WaitPlayEndsWithTheSoundOrByItsLimit) {
    Run("CreateSound(\"se\", SE, \"se\");");
    SoundChannel* se = Channel("se");
    ASSERT_NE(se, nullptr);
    ASSERT_EQ(Request("se", "Play"), 1);
    const uint32_t start = plat::TimeMs();
    // No limit is given, so this returns only when the sound has ended.
    Run("WaitPlay(\"se\");");
    EXPECT_EQ(se->State, ChannelStopped);
    EXPECT_GE(plat::TimeMs() - start, 150u); // loosely: the 300 ms sound played out

    // A looping sound ends the wait only by its limit.
    Run("CreateSound(\"bgm\", BGM, \"se\");");
    // An endless loop never satisfies the wait by itself, so each statement on this sound needs a
    // limit to return.
    Run("SetLoop(\"bgm\", TRUE);");
    SoundChannel* bgm = Channel("bgm");
    ASSERT_NE(bgm, nullptr);
    ASSERT_EQ(Request("bgm", "Play"), 1);
    struct Case {
        const char* Statement;
        uint32_t AtLeastMs;
    };
    // Only the shortest time is checked, so a slow machine cannot fail the test. The limit may
    // carry an ms suffix, it also applies to a pattern, and a limit of 0 returns without stopping
    // the sound.
    for (Case c : {Case{"WaitPlay(\"bgm\", 400);", 400}, Case{"WaitPlay(\"b*\", 250ms);", 250},
                   Case{"WaitPlay(\"bgm\", 0);", 0}}) {
        const uint32_t t = plat::TimeMs();
        Run(c.Statement);
        EXPECT_GE(plat::TimeMs() - t, c.AtLeastMs) << c.Statement;
        // Reaching the limit ends the wait and leaves the sound playing.
        EXPECT_EQ(bgm->State, ChannelPlaying) << c.Statement;
    }
    // No name, or a pattern without playing nodes, waits for nothing.
    Run("WaitPlay(\"\", TRUE);");
    // The node exists but has already stopped, so there is nothing to wait for even though the
    // other sound is still playing.
    Run("WaitPlay(\"se\", NULL);");
    EXPECT_EQ(bgm->State, ChannelPlaying);
}

TEST_F(SoundNodes, ASystemScreenSuspendsEffectsAndAskedMusicAndReturnsThem) {
    struct Row {
        const char* Name;
        const char* Kind;
        bool Compulsory;
        uint8_t Under; // state under the screen
    };
    // Effects and voices are suspended without being asked. Music plays on under the screen unless
    // CompulsorySuspend was requested for it, which is the only difference between the first two
    // rows.
    const Row rows[] = {{"bgm", "BGM", false, ChannelPlaying},
                        {"held", "BGM1", true, ChannelSuspended},
                        {"se", "SE", false, ChannelSuspended},
                        {"voice", "VOICE", false, ChannelSuspended}};
    for (const Row& r : rows) {
        Run(std::string("CreateSound(\"") + r.Name + "\", " + r.Kind + ", \"se\");");
        Run(std::string("SetLoop(\"") + r.Name + "\", TRUE);");
        // The request is made before Play, so the flag has to survive the start of the sound.
        if (r.Compulsory) {
            ASSERT_EQ(Request(r.Name, "CompulsorySuspend"), 1);
        }
        ASSERT_EQ(Request(r.Name, "Play"), 1);
    }
    // Several rounds on the same channels show that suspending and returning leaves them able to
    // go through it again.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(SuspendMediaForOverlay(), 1);
        for (const Row& r : rows)
            EXPECT_EQ(Channel(r.Name)->State, r.Under) << r.Name;
        // A suspended stream does not move on.
        const uint32_t held = Channel("se")->ReadPosition;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_EQ(Channel("se")->ReadPosition, held);
        // This call ends the screen's hold: every suspended sound is expected to be playing again
        // when it returns.
        ASSERT_EQ(ResetNodeClocks(), 1);
        for (const Row& r : rows)
            EXPECT_EQ(Channel(r.Name)->State, ChannelPlaying) << r.Name;
        // The sounds loop, so the position may wrap to a lower value; the test asks for a
        // different position, not a greater one.
        EXPECT_TRUE(testsupport::PollUntil([&] { return Channel("se")->ReadPosition != held; }));
    }
    // A suspended sound answers Resume at once.
    ASSERT_EQ(SuspendMediaForOverlay(), 1);
    // Here the screen is still up: Resume brings back this one sound, and the ResetNodeClocks
    // below returns the others.
    EXPECT_EQ(Request("se", "Resume"), 1);
    EXPECT_EQ(Channel("se")->State, ChannelPlaying);
    ResetNodeClocks();
}

TEST_F(SoundNodes, FreeingPlayingNodesReleasesTheirChannels) {
    for (int round = 0; round < 4; ++round) {
        Run("CreateSound(\"s\", SE, \"se\");");
        Run("SetLoop(\"s\", TRUE);");
        SoundChannel* channel = Channel("s");
        ASSERT_NE(channel, nullptr);
        // The handle is copied because the channel is gone once its node is deleted, and the
        // handle is then the only way to ask about the buffer.
        const int32_t buffer = channel->Buffer;
        ASSERT_EQ(Request("s", "Play"), 1);
        // Rounds 1 and 3 delete the node with a 1000 ms fade just begun, so the release also has
        // to cope with a fade that still refers to the channel.
        if (round % 2) {
            Run("SetVolume(\"s\", 1000, 0, );"); // with a fade running
        }
        // The same name again replaces the node, and its channel goes with it.
        if (round == 3) {
            // In the last round the playing node is first replaced by a new one of the same name,
            // and the delete below then removes the replacement.
            Run("CreateSound(\"s\", SE, \"se\");");
        }
        DeleteNodes("s", context_->Id);
        uint32_t play = 0;
        // A result of 0 means that the handle no longer names a buffer, so the channel has
        // released it.
        EXPECT_EQ(plat::AudioBufferGetPosition(buffer, &play, nullptr), 0) << round;
        EXPECT_EQ(Node("s"), nullptr);
    }
}

TEST_F(SoundNodes, FindNodeSoundQualifiesWithTheFolder) {
    Run("CreateSound(\"s\", SE, \"se\");");
    SoundChannel* channel = Channel("s");
    ASSERT_NE(channel, nullptr);
    // The lookups run with the scene locked, as the request handler does.
    LockScene();
    EXPECT_EQ(FindNodeSound("s", "", context_->Id), channel);
    // The name alone is not enough: a wrong folder, an empty name or the id of another context
    // each give null.
    EXPECT_EQ(FindNodeSound("s", "elsewhere", context_->Id), nullptr);
    EXPECT_EQ(FindNodeSound("", "", context_->Id), nullptr);
    EXPECT_EQ(FindNodeSound("s", "", context_->Id + 1000), nullptr);
    UnlockScene();
    Run("CreateName(\"g\");");
    LockScene();
    // The node is found by name but carries no channel, so the answer is null as well.
    EXPECT_EQ(FindNodeSound("g", "", context_->Id), nullptr);
    UnlockScene();
}

// A file whose sound is cut short plays what it holds and ends, so its wait ends too.
TEST_F(SoundNodes, ATruncatedWavPlaysWhatItHoldsAndEnds) {
    // The 44-byte header and 4411 bytes of the sound: 2205 whole frames, 100 ms.
    Write("cut.wav", wav_.substr(0, 44 + 4411));
    Run("CreateSound(\"c\", SE, \"cut\");");
    SoundChannel* channel = Channel("c");
    ASSERT_NE(channel, nullptr);
    // The odd last byte is dropped, 4411 to 4410, and 4410 / 44100 of a second is 100 ms. Size and
    // duration follow the bytes present, not the 13230 the header still states.
    EXPECT_EQ(channel->DataSize, 4410u);
    EXPECT_EQ(channel->Duration, 100u);
    ASSERT_EQ(Request("c", "Play"), 1);
    // The wait has no limit, so the test would hang here if the cut sound never reported its end.
    Run("WaitPlay(\"c\");");
    EXPECT_EQ(channel->State, ChannelStopped);
    EXPECT_EQ(channel->ReadPosition, channel->DataSize);
}

} // namespace
} // namespace q2
