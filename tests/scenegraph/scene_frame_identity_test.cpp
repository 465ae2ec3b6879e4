// A scene saved mid-action comes back in a fresh process frame for frame: a 1,000 ms move at 40%
// with an afterimage trail, a fade, a rule transition, a message waiting at a click wait on glyph
// 40 (its wait icon shown) and a paused sound are saved; the original steps on; a fresh process
// (this test program run again) restores the frames record, steps the same time on the same
// injected clock, and its 800x600 back buffers are byte for byte the original's mid-action and
// after the end, but for the wait icon's square while the restored icon fades in. The
// restored paused sound is playing during the relink and paused after it, and once resumed the
// mixer plays it. A line saved in the middle of its reveal comes back showing the glyphs it had
// shown and goes on revealing at its pace from there, frame for frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "core/heap.h"
#include "core/system_settings.h"
#include "core/wait_icon_frames.h"
#include "graphics/sprite.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "scenegraph/afterimage_trail.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_snapshot.h"
#include "sound/sound_channel.h"
#include "tests/scenegraph/restore_support.h"
#include "tests/scripting/statement_scene.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "text/text_object.h"
#include "text/wait_icon.h"

namespace q2 {
namespace {

constexpr const char* FolderVariable = "Q2_FRAME_IDENTITY_FOLDER";
constexpr uint32_t FrameMs = 16;
constexpr uint32_t SavedAtMs = 400;
// The frames compared after the save: the first ones, mid-action (the move ends 38 frames on),
// after everything ended and the trail's copies caught up, and after the wait icon's fade-in.
constexpr int ComparedFrames[] = {1, 2, 10, 25, 45, 80, 121, 140};
// The click-wait icon: two frames of one 16x16 picture. An icon attached afresh fades in by 16 at
// each frame change, one change every eight frames from the first: opaque from the 121st frame.
constexpr int IconSide = 16;
constexpr int IconOpaqueFrame = 121;
// The line saved mid-reveal: a glyph every 32 ms, two frames, saved on the frame that showed its
// twelfth glyph; its sixtieth and last one shows 96 frames on.
constexpr uint32_t LineSavedAtMs = 384;
constexpr int LineSavedGlyph = 12;
constexpr int LineGlyphs = 60;
const std::vector<int> LineFrames = {1, 2, 3, 4, 10, 41, 60, 95, 96, 100};

std::atomic<uint32_t> g_now{0};
uint32_t InjectedNow() {
    return g_now.load();
}

// Forty letters, a click wait on the forty-first glyph, five more; five ms a glyph.
std::string MessageCreator() {
    std::string letters;
    for (int k = 0; k < 40; ++k)
        letters += static_cast<char>('A' + k % 26);
    return "CreateText(\"msg\", 6, 20, 480, 760, 100, \"<INTERVAL=5>" + letters + "<K>VWXYZ\");";
}

// Sixty letters over two lines, a glyph every 32 ms.
std::string LineCreator() {
    std::string letters;
    for (int k = 0; k < LineGlyphs; ++k)
        letters += static_cast<char>('a' + k % 26);
    return "CreateText(\"line\", 6, 20, 100, 500, 200, \"<INTERVAL=32>" + letters + "\");";
}

std::string PathOf(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

std::string SelfPath() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// Where two frames differ (the first pixel, the count and their bounding box), for the message.
std::string Differences(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    size_t count = 0, x0 = ScreenWidth, y0 = ScreenHeight, x1 = 0, y1 = 0;
    std::string first = "none";
    for (size_t i = 0; i + 4 <= a.size(); i += 4) {
        if (std::memcmp(a.data() + i, b.data() + i, 4) == 0)
            continue;
        const size_t x = i / 4 % ScreenWidth, y = i / 4 / ScreenWidth;
        if (count++ == 0) {
            uint32_t p = 0, q = 0;
            std::memcpy(&p, a.data() + i, 4);
            std::memcpy(&q, b.data() + i, 4);
            char text[64];
            std::snprintf(text, sizeof text, "(%zu, %zu): %08X and %08X", x, y, p, q);
            first = text;
        }
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    return std::to_string(count) + " pixels in (" + std::to_string(x0) + ", " + std::to_string(y0) +
           ")-(" + std::to_string(x1) + ", " + std::to_string(y1) + "), first " + first;
}

class SceneFrameIdentity : public test::StatementScene {
  protected:
    void SetUp() override {
        ASSERT_TRUE(test::StartRestoreEngine());
        OpenScript("frame-identity", "// scene\r\nchapter main\r\n{\r\n}\r\n");
        if (HasFatalFailure())
            return;
        std::filesystem::current_path(folder_);
        std::snprintf(Settings.SavePath, sizeof Settings.SavePath, "%s/save", folder_.c_str());
        std::filesystem::create_directories(folder_ + "/save/images");
        test::WriteSoundAndRule(folder_);
        // Twenty seconds: the sound saved playing still plays when the fresh process checks it.
        soundtest::WavSpec spec;
        spec.Rate = test::RestoreSoundRate;
        testsupport::WriteFile(folder_ + "/long.wav",
                               soundtest::MakeWav(spec, soundtest::PcmPattern(spec.Rate * 2 * 20)));
        for (int k = 0; k < 2; ++k) {
            icons_[k] = CreateBlankSprite(IconSide, IconSide, 0xFFFF00, 255);
            ASSERT_NE(icons_[k], nullptr);
            icons_[k]->Clip24 = icons_[k]->Clip32 = &iconClip_;
        }
        WaitIcons.LineWaitIcons = icons_;
        g_now = 100000;
        plat::SetClockSource(InjectedNow);
    }
    void TearDown() override {
        plat::SetClockSource(nullptr);
        Core.EngineState = StateRunning;
        ShowWaitIcon(nullptr);
        WaitIcons.LineWaitIcons = nullptr;
        if (context_)
            DeleteNodes("*", context_->Id);
        StatementScene::TearDown();
        test::StopRestoreEngine();
        Settings.SavePath[0] = 0;
        for (Sprite*& icon : icons_)
            if (icon)
                DestroySprite(&icon);
    }
    // One frame FrameMs after the last, drawn whole into the back buffer.
    void Step() {
        g_now += FrameMs;
        Frame();
    }
    std::string Pixels() {
        int32_t w = 0, h = 0;
        uint32_t* p = nullptr;
        LockBackBuffer(&w, &h, &p, nullptr);
        std::string bytes(reinterpret_cast<const char*>(p), static_cast<size_t>(w) * h * 4);
        UnlockBackBuffer();
        return bytes;
    }
    // Steps the frames after the save, keeping the compared ones (in order, the last one ends).
    std::vector<std::string> StepOn(const std::vector<int>& compared) {
        std::vector<std::string> kept;
        for (int k = 1; k <= compared.back(); ++k) {
            Step();
            if (std::find(compared.begin(), compared.end(), k) != compared.end())
                kept.push_back(Pixels());
        }
        return kept;
    }
    // The scene's frames record, the tree's key and the clock, for the fresh process.
    void SaveFor(const std::string& exchange) {
        uint32_t size = 0;
        uint8_t* frames = BuildSceneSnapshot(1, &size);
        ASSERT_NE(frames, nullptr);
        testsupport::WriteFile(PathOf(exchange, "frames.rec"),
                               std::string(reinterpret_cast<const char*>(frames), size));
        FreeBlock(frames);
        testsupport::WriteFile(PathOf(exchange, "key"), std::to_string(context_->Id));
        testsupport::WriteFile(PathOf(exchange, "clock"), std::to_string(g_now.load()));
    }
    // This test program again, running only the named half on the exchange folder.
    void RunFreshHalf(const std::string& exchange, const char* half) {
        testsupport::ProgramOptions options;
        options.program = SelfPath();
        options.arguments = {std::string("--gtest_filter=SceneFrameIdentity.") + half};
        options.environment = {std::string(FolderVariable) + "=" + exchange};
        options.timeoutMs = 120000;
        const testsupport::ProgramResult fresh = testsupport::RunProgram(options);
        ASSERT_EQ(fresh.exitCode, 0) << fresh.out << fresh.err;
        ASSERT_NE(fresh.out.find("[  PASSED  ] 1 test"), std::string::npos) << fresh.out;
    }
    // In the fresh process: the saved frames record restored on the saved clock, as a slot
    // loads (the relink after it is the caller's).
    void RestoreSaved(const char* exchange) {
        const std::string frames = testsupport::ReadFile(PathOf(exchange, "frames.rec"));
        ASSERT_GT(frames.size(), 16u);
        context_->SavedId = std::atoi(testsupport::ReadFile(PathOf(exchange, "key")).c_str());
        g_now = static_cast<uint32_t>(std::stoul(testsupport::ReadFile(PathOf(exchange, "clock"))));
        Core.EngineState = StateLoading;
        ASSERT_EQ(RestoreSceneSnapshot(reinterpret_cast<const uint8_t*>(frames.data()),
                                       static_cast<uint32_t>(frames.size())),
                  1);
    }
    // The fresh process's frames against the original's; with an icon, its square is left out
    // of the frames before the icon is opaque.
    static void ExpectFreshFramesEqual(const std::string& exchange,
                                       const std::vector<int>& compared,
                                       const std::vector<std::string>& original,
                                       const WaitIconState* icon) {
        for (size_t i = 0; i < original.size(); ++i) {
            const int k = compared[i];
            std::string restored =
                testsupport::ReadFile(PathOf(exchange, "frame-" + std::to_string(k)));
            ASSERT_EQ(restored.size(), original[i].size()) << "frame " << k;
            if (icon && k < IconOpaqueFrame)
                for (int y = icon->IconY; y < icon->IconY + IconSide; ++y) {
                    const size_t at = (static_cast<size_t>(y) * ScreenWidth + icon->IconX) * 4;
                    std::memcpy(restored.data() + at, original[i].data() + at, IconSide * 4);
                }
            EXPECT_TRUE(restored == original[i])
                << "frame " << k
                << " after the save differs: " << Differences(original[i], restored);
        }
    }
    // Writes the kept frames for the original to compare.
    static void HandBack(const char* exchange, const std::vector<int>& compared,
                         const std::vector<std::string>& kept) {
        for (size_t i = 0; i < kept.size(); ++i)
            testsupport::WriteFile(PathOf(exchange, "frame-" + std::to_string(compared[i])),
                                   kept[i]);
    }
    Sprite* icons_[3] = {};
    ByteClipRect iconClip_{};
};

// The node's text, render and activation slots as their ids.
std::string SlotIds(const SceneNode* node) {
    return std::to_string(SlotToId(node->NodeSlots.TextSlot)) + " " +
           std::to_string(SlotToId(node->NodeSlots.RenderSlot)) + " " +
           std::to_string(SlotToId(node->NodeSlots.ActivateHook));
}

// True when the channel's buffer plays and the mixer moves its play cursor on.
bool CursorMoves(SoundChannel* channel) {
    if (!testsupport::PollUntil([&] { return plat::AudioBufferIsPlaying(channel->Buffer) != 0; }))
        return false;
    uint32_t first = 0, write = 0;
    plat::AudioBufferGetPosition(channel->Buffer, &first, &write);
    return testsupport::PollUntil([&] {
        uint32_t now = 0, w = 0;
        plat::AudioBufferGetPosition(channel->Buffer, &now, &w);
        return now != first;
    });
}

TEST_F(SceneFrameIdentity, AFreshProcessRestoresTheSavedSceneFrameForFrame) {
    if (std::getenv(FolderVariable))
        GTEST_SKIP() << "the original's half; this run is the fresh process";
    Backdrop();
    Run("CreateColor(\"box\", 2, 0, 0, 40, 40, #FF0000);");
    Run("Move(\"box\", 1000, 500, 250, NULL, NULL);");
    Run("SetBlur(\"box\", TRUE, 3, 600, 120);");
    Run("CreateColor(\"fader\", 3, 600, 40, 120, 120, #00FF00);");
    Run("Fade(\"fader\", 1000, 0, NULL, NULL);");
    Run("CreateColor(\"wiped\", 4, 100, 300, 300, 150, #3060FF);");
    Run("DrawTransition(\"wiped\", 1000, 0, 1000, 300, NULL, \"rule.bmp\", NULL);");
    Run(MessageCreator());
    Run("CreateSound(\"snd\", SE, \"se\");");
    Run("Request(\"snd\", Play);");
    Run("Request(\"snd\", Pause);");
    Run("CreateSound(\"playing\", SE, \"long\");");
    Run("Request(\"playing\", Play);");
    Frame();
    for (uint32_t t = 0; t < SavedAtMs; t += FrameMs)
        Step();

    // At the save: the move 40% of its way, the message waiting on glyph 40, the sound paused.
    SceneNode* box = Node("box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->NodeSlots.MoveSlot, StepMove);
    EXPECT_NEAR(box->X, 200, 8);
    EXPECT_NEAR(box->Y, 100, 4);
    EXPECT_EQ(TrailCatchingUp(box, StepMove), 1);
    SceneNode* fader = Node("fader");
    ASSERT_NE(fader, nullptr);
    EXPECT_EQ(fader->NodeSlots.FadeSlot, StepFade);
    EXPECT_NEAR(fader->Sprite->Opacity, 153, 8); // 60% of 255 left
    EXPECT_EQ(Node("wiped")->NodeSlots.TransitionSlot, StepTransition);
    SceneNode* msg = Node("msg");
    ASSERT_NE(msg, nullptr);
    ASSERT_NE(msg->TextObject, nullptr);
    EXPECT_EQ(msg->TextObject->CurrentGlyph, 40);
    EXPECT_EQ(msg->TextObject->ClickWaitState[40], 2);
    SceneNode* snd = Node("snd");
    ASSERT_NE(snd, nullptr);
    ASSERT_NE(snd->SoundChannel, nullptr);
    EXPECT_EQ(snd->SoundChannel->State, ChannelPaused);
    const WaitIconState icon = *CurrentWaitIconState();
    ASSERT_EQ(icon.FrameList, icons_);
    EXPECT_GT(icon.IconOpacity, 0); // fading in since the click wait was reached

    // The folder the two processes exchange their files through.
    const testsupport::TempFolder folder("frame-identity-exchange");
    const std::string& exchange = folder.path();
    ASSERT_FALSE(exchange.empty());
    ASSERT_NO_FATAL_FAILURE(SaveFor(exchange));
    testsupport::WriteFile(PathOf(exchange, "message-slots"), SlotIds(msg));

    const std::vector<int> compared(std::begin(ComparedFrames), std::end(ComparedFrames));
    const std::vector<std::string> original = StepOn(compared);
    // After the last frame every action has ended.
    EXPECT_NE(box->NodeSlots.MoveSlot, StepMove);
    EXPECT_EQ(box->X, 500);
    EXPECT_EQ(box->Y, 250);
    EXPECT_EQ(fader->Sprite->Opacity, 0);
    EXPECT_EQ(TrailCatchingUp(box, StepMove), 0);
    EXPECT_NE(Node("wiped")->NodeSlots.TransitionSlot, StepTransition);

    ASSERT_NO_FATAL_FAILURE(RunFreshHalf(exchange, "FreshProcessHalf"));
    // The icon the restore attaches fades in afresh (its animation is not part of the record):
    // until it is opaque, the frames differ only inside the icon's square; then not at all.
    ExpectFreshFramesEqual(exchange, compared, original, &icon);
}

// The fresh process: runs only when the test above starts this program again.
TEST_F(SceneFrameIdentity, FreshProcessHalf) {
    const char* exchange = std::getenv(FolderVariable);
    if (!exchange)
        GTEST_SKIP() << "the fresh process of AFreshProcessRestoresTheSavedSceneFrameForFrame";
    ASSERT_NO_FATAL_FAILURE(RestoreSaved(exchange));
    SceneNode* snd = Node("snd");
    ASSERT_NE(snd, nullptr);
    SoundChannel* channel = snd->SoundChannel;
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->State, ChannelPaused);
    // The relink plays the paused sound for a moment and pauses it again.
    std::atomic<bool> done{false}, sawPlaying{false};
    std::thread watcher([&] {
        while (!done.load()) {
            if (channel->State == ChannelPlaying)
                sawPlaying = true;
            std::this_thread::yield();
        }
    });
    const int relinked = RelinkAfterRestore();
    done = true;
    watcher.join();
    ASSERT_EQ(relinked, 1);
    EXPECT_TRUE(sawPlaying.load());
    EXPECT_EQ(channel->State, ChannelPaused);
    Core.EngineState = StateRunning;
    ResetNodeClocks();

    SceneNode* msg = Node("msg");
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->TextObject->CurrentGlyph, 40);
    EXPECT_EQ(msg->TextObject->ClickWaitState[40], 2);
    EXPECT_EQ(CurrentWaitIconState()->FrameList, icons_);
    EXPECT_EQ(CurrentWaitIconState()->IconOpacity, 0);
    // The message's step, render and activation slots are the original's.
    EXPECT_EQ(SlotIds(msg), testsupport::ReadFile(PathOf(exchange, "message-slots")));

    const std::vector<int> compared(std::begin(ComparedFrames), std::end(ComparedFrames));
    HandBack(exchange, compared, StepOn(compared));

    // The sound saved playing plays: the mixer takes its bytes, its play cursor moves on.
    plat::SetClockSource(nullptr);
    SceneNode* playing = Node("playing");
    ASSERT_NE(playing, nullptr);
    ASSERT_NE(playing->SoundChannel, nullptr);
    EXPECT_EQ(playing->SoundChannel->State, ChannelPlaying);
    EXPECT_TRUE(CursorMoves(playing->SoundChannel));
    // The paused one holds still until resumed, then plays too.
    EXPECT_FALSE(plat::AudioBufferIsPlaying(channel->Buffer));
    Run("Request(\"snd\", Resume);");
    EXPECT_TRUE(CursorMoves(channel));
    EXPECT_EQ(channel->State, ChannelPlaying);
}

TEST_F(SceneFrameIdentity, ALineSavedMidRevealGoesOnRevealingFromWhereItWas) {
    if (std::getenv(FolderVariable))
        GTEST_SKIP() << "the original's half; this run is the fresh process";
    Backdrop();
    Run(LineCreator());
    Frame();
    for (uint32_t t = 0; t < LineSavedAtMs; t += FrameMs)
        Step();
    SceneNode* line = Node("line");
    ASSERT_NE(line, nullptr);
    ASSERT_NE(line->TextObject, nullptr);
    ASSERT_EQ(line->TextObject->CurrentGlyph, LineSavedGlyph);

    const testsupport::TempFolder folder("frame-identity-exchange");
    ASSERT_FALSE(folder.path().empty());
    ASSERT_NO_FATAL_FAILURE(SaveFor(folder.path()));
    const std::vector<std::string> original = StepOn(LineFrames);
    EXPECT_EQ(line->TextObject->CurrentGlyph, LineGlyphs);
    ASSERT_NO_FATAL_FAILURE(RunFreshHalf(folder.path(), "FreshProcessHalfOfTheLine"));
    // The restored line shows no glyph early or late: every frame is the original's.
    ExpectFreshFramesEqual(folder.path(), LineFrames, original, nullptr);
}

// The fresh process of the line: runs only when the test above starts this program again.
TEST_F(SceneFrameIdentity, FreshProcessHalfOfTheLine) {
    const char* exchange = std::getenv(FolderVariable);
    if (!exchange)
        GTEST_SKIP() << "the fresh process of ALineSavedMidRevealGoesOnRevealingFromWhereItWas";
    ASSERT_NO_FATAL_FAILURE(RestoreSaved(exchange));
    ASSERT_EQ(RelinkAfterRestore(), 1);
    Core.EngineState = StateRunning;
    ResetNodeClocks();
    SceneNode* line = Node("line");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->TextObject->CurrentGlyph, LineSavedGlyph);
    HandBack(exchange, LineFrames, StepOn(LineFrames));
    EXPECT_EQ(line->TextObject->CurrentGlyph, LineGlyphs);
}

} // namespace
} // namespace q2
