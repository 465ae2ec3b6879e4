// The typewriter reveal on a text node with a stepped clock: glyph counts at the play speeds,
// timed waits, INTERVAL, auto mode, click waits with their icon, page clears, voices, the
// slot-loading mode, finishing by a click, the ruby and glyph drawing, and the wait icon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/input_events.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "core/wait_icon_frames.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "platform/sync.h"
#include "scenegraph/scene_node.h"
#include "sound/sound_channel.h"
#include "sound/sound_device.h"
#include "tests/sound/sound_support.h"
#include "tests/text/text_layout_support.h"
#include "text/text_reveal.h"
#include "text/wait_icon.h"

namespace {

using namespace q2;
using text_test::LaidOut;
using text_test::Sjis;

uint32_t g_now = 1000;
uint32_t FakeClock() {
    return g_now;
}

constexpr int32_t NodeX = 100;
constexpr int32_t NodeY = 200;

class TextReveal : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        ResetCoreRecord();
        InitThreadsAndLocks();
        InitEngineEvents();
        ASSERT_EQ(CreateInputEvents(), 1);
    }
    static void TearDownTestSuite() { CloseInputEvents(); }

    void SetUp() override {
        text_test::UseDefaultFontSettings(16);
        std::strcpy(Settings.FontFace, "IPAGothic");
        ASSERT_NE(WindowState.GameDc, nullptr);
        text_test::UseTextSettings();
        Core.EngineState = StateRunning;
        Core.SpeedIndex = 3; // play speed 1
        Core.SkipMode = 0;
        Core.AutoMode = 0;
        Core.TextHidden = 0;
        Core.TextSpeed = 0.5f;
        Core.AutoWaitPerCharacter = 100;
        Core.TextIconPositionX = -32768;
        Core.TextIconPositionY = -32768;
        ClearWaitIconStates();
        for (int32_t code : {InputEnter, InputLeftDown, InputWheelDown, InputDown})
            plat::ResetEvent(GetInputEvent(code));
        g_now = 1000;
        SetTextClock(FakeClock);
        node_ = std::make_unique<SceneNode>();
    }
    void TearDown() override {
        SetTextClock(nullptr);
        WaitIcons.LineWaitIcons = nullptr;
        WaitIcons.PageWaitIcons = nullptr;
        Core.EngineState = StateRunning;
    }

    // Lays the text out and puts it on the node at (NodeX, NodeY).
    void Attach(LaidOut* out) {
        ASSERT_NE(out->text, nullptr);
        out->text->GlyphDrawSlot = BlitImage;
        out->surface->X = NodeX;
        out->surface->Y = NodeY;
        node_->Sprite = out->surface;
        node_->TextObject = out->text;
    }
    void Standalone(LaidOut* out, const char* utf8, int32_t width = 400, int32_t height = 200) {
        text_test::LayoutStandalone(out, Sjis(utf8), width, height);
        Attach(out);
    }
    void Message(LaidOut* out, const char* utf8, int32_t width = 400, int32_t height = 200) {
        text_test::LayoutMessage(out, Sjis(utf8), width, height);
        Attach(out);
    }
    // Moves the clock on and takes one step.
    int Step(uint32_t ms) {
        g_now += ms;
        return AdvanceText(node_.get());
    }
    int Shown() const { return node_->TextObject->CurrentGlyph; }
    // Steps the clock on by each tick and checks the step's result and the glyphs shown.
    void ExpectTicks(const std::vector<struct Tick>& ticks, const char* label);

    std::unique_ptr<SceneNode> node_;
};

struct Tick {
    uint32_t ms;
    int result;
    int shown;
};

void TextReveal::ExpectTicks(const std::vector<Tick>& ticks, const char* label) {
    uint32_t total = 0;
    for (const Tick& t : ticks) {
        total += t.ms;
        EXPECT_EQ(Step(t.ms), t.result) << label << " at +" << total;
        EXPECT_EQ(Shown(), t.shown) << label << " at +" << total;
    }
}

TEST_F(TextReveal, GlyphCountsFollowTheIntervalAndThePlaySpeed) {
    struct Case {
        const char* label;
        int speedIndex;
        int skip;
        float textSpeed;
        std::vector<Tick> ticks;
    };
    // 30 ms x text speed 0.5 = 15 ms per glyph, divided by the play speed.
    const Case cases[] = {
        {"speed 1",
         3,
         0,
         0.5f,
         {{0, -4, 0}, {14, -4, 0}, {1, 1, 1}, {45, 1, 4}, {7, -4, 4}, {8, 1, 5}}},
        {"speed 0.5", 1, 0, 0.5f, {{29, -4, 0}, {1, 1, 1}, {60, 1, 3}}},
        {"speed 2", 5, 0, 0.5f, {{7, -4, 0}, {1, 1, 1}, {30, 1, 5}}},
        // Skipping plays at 32: 1 ms is worth two glyphs.
        {"skip", 3, 1, 0.5f, {{1, 1, 2}, {1, 1, 4}, {3, 1, 10}}},
        // Text speed 0 shows the page at once.
        {"text speed 0", 3, 0, 0.0f, {{0, 1, 20}}},
    };
    for (const Case& c : cases) {
        Core.SpeedIndex = c.speedIndex;
        Core.SkipMode = c.skip;
        Core.TextSpeed = c.textSpeed;
        LaidOut out;
        Standalone(&out, "あいうえおかきくけこさしすせそたちつてと");
        ExpectTicks(c.ticks, c.label);
    }
}

TEST_F(TextReveal, FullStopCommaAndIntervalTagsTimeTheGlyphs) {
    struct Case {
        const char* text;
        std::vector<Tick> ticks;
    };
    const Case cases[] = {
        // 100 ms before the second glyph, 500 before the third; each then waits its 15 ms.
        {"あ.い,う",
         {{15, 1, 1},
          {99, -4, 1},
          {1, -4, 1},
          {14, -4, 1},
          {1, 1, 2},
          {499, -4, 2},
          {1, -4, 2},
          {15, 1, 3}}},
        // INTERVAL holds from its glyph until the closing tag hands back the base interval.
        {"あ<INTERVAL=40>いう</INTERVAL>え",
         {{15, 1, 1}, {39, -4, 1}, {1, 1, 2}, {40, 1, 3}, {14, -4, 3}, {1, 1, 4}}},
        // A WAIT tag adds its time like the full stop.
        {"あ<WAIT=250>い", {{15, 1, 1}, {250, -4, 1}, {14, -4, 1}, {1, 1, 2}}},
    };
    for (const Case& c : cases) {
        LaidOut out;
        Standalone(&out, c.text);
        ExpectTicks(c.ticks, c.text);
    }
}

TEST_F(TextReveal, AutoModePassesAClickWaitAfterGlyphsTimesTheWaitPerCharacter) {
    struct Case {
        const char* text;
        int before;    // glyphs before the click wait
        uint32_t wait; // counted glyphs x 100 ms
    };
    // The ideographic comma and the corner brackets are not counted.
    const Case cases[] = {{"あいう<K>え", 3, 300}, {"「あ、い」<K>え", 5, 200}};
    Core.AutoMode = 1;
    for (const Case& c : cases) {
        LaidOut out;
        Standalone(&out, c.text);
        EXPECT_EQ(Step(1000), 1) << c.text;
        ASSERT_EQ(Shown(), c.before) << c.text;
        // The click wait becomes a timed wait without any input.
        EXPECT_EQ(Step(0), -4) << c.text;
        EXPECT_EQ(out.text->ClickWaitState[c.before], 0) << c.text;
        EXPECT_EQ(Step(c.wait - 1), -4) << c.text;
        EXPECT_EQ(Step(1), -4) << c.text;
        EXPECT_EQ(Shown(), c.before) << c.text;
        EXPECT_EQ(Step(15), 1) << c.text;
        EXPECT_EQ(Shown(), c.before + 1) << c.text;
        // Nobody attached an icon.
        EXPECT_EQ(CurrentWaitIconState()->FrameList, nullptr) << c.text;
    }
}

TEST_F(TextReveal, ClickWaitShowsTheIconAfterTheLastGlyphAndHoldsUntilAClick) {
    Sprite* frames[3] = {CreateBlankSprite(8, 8, 0xFF0000, 255),
                         CreateBlankSprite(8, 8, 0x00FF00, 255), nullptr};
    // The frames of one list share one clip rectangle.
    ByteClipRect clip{};
    for (Sprite** f = frames; *f; ++f)
        (*f)->Clip24 = (*f)->Clip32 = &clip;
    WaitIcons.LineWaitIcons = frames;
    LaidOut out;
    Standalone(&out, "あい<K>う");
    EXPECT_EQ(Step(30), 1);
    ASSERT_EQ(Shown(), 2);
    EXPECT_EQ(Step(0), -4);
    const TextObject* t = out.text;
    EXPECT_EQ(t->ClickWaitState[2], 2);
    const WaitIconState* icon = CurrentWaitIconState();
    ASSERT_EQ(icon->FrameList, frames);
    EXPECT_EQ(icon->FrameTotal, 2);
    EXPECT_EQ(icon->ShownFrame, -1);
    const GlyphSlot& last = t->Glyphs[1];
    const int32_t iconX = NodeX + last.GlyphSprite->X + last.GlyphSprite->Picture->width;
    const int32_t iconY = NodeY + last.GlyphSprite->Y - last.TopOffset;
    EXPECT_EQ(icon->IconX, iconX);
    EXPECT_EQ(icon->IconY, iconY);
    for (Sprite** f = frames; *f; ++f) {
        EXPECT_EQ((*f)->X, iconX);
        EXPECT_EQ((*f)->Y, iconY);
        EXPECT_EQ((*f)->Clip32->Left, 4 * iconX);
        EXPECT_EQ((*f)->Clip32->Width, 4 * 8);
    }
    // Time alone never ends a click wait.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(Step(10000), -4);
    EXPECT_EQ(Shown(), 2);
    ASSERT_EQ(plat::SetEvent(GetInputEvent(InputEnter)), 1);
    EXPECT_EQ(Step(0), 1);
    EXPECT_EQ(t->ClickWaitState[2], 0);
    EXPECT_EQ(icon->FrameList, nullptr);
    EXPECT_EQ(t->GlyphsSinceWait, 0);
    EXPECT_EQ(plat::IsSignalled(GetInputEvent(InputEnter)), 0);
    EXPECT_EQ(Step(15), 1);
    EXPECT_EQ(Shown(), 3);
    // Skip mode passes a click wait without input.
    LaidOut again;
    Standalone(&again, "あ<K>い");
    Core.SkipMode = 1;
    EXPECT_EQ(Step(1), 1);
    EXPECT_EQ(Step(1), -4);
    EXPECT_EQ(Step(1), 1);
    EXPECT_EQ(Shown(), 2);
    Core.SkipMode = 0;
    for (Sprite*& f : frames)
        if (f)
            DestroySprite(&f);
}

TEST_F(TextReveal, PageEndClearsTheSurfaceAfterTheClickAndTheLastWaitEndsTheText) {
    Sprite* page[1] = {nullptr};
    WaitIcons.PageWaitIcons = page;
    LaidOut out;
    Message(&out, "あい\r\n\r\nう\r\n\r\n");
    const Image* surface = out.surface->Picture;
    auto inked = [&] {
        int n = 0;
        for (int y = 0; y < surface->height; ++y)
            for (int x = 0; x < surface->width; ++x)
                n += (ImagePixel(surface, x, y) >> 24) != 0;
        return n;
    };
    EXPECT_EQ(Step(30), 1);
    ASSERT_EQ(Shown(), 2);
    EXPECT_GT(inked(), 0);
    EXPECT_EQ(Step(0), -4);
    ASSERT_EQ(plat::SetEvent(GetInputEvent(InputLeftDown)), 1);
    EXPECT_EQ(Step(0), 1);
    EXPECT_EQ(inked(), 0);
    EXPECT_EQ(Step(15), 1);
    EXPECT_EQ(Shown(), 3);
    EXPECT_GT(inked(), 0);
    // The click wait after the last glyph: the text holds, then reports that it is done.
    EXPECT_EQ(Step(100), -4);
    EXPECT_EQ(Step(100), -4);
    ASSERT_EQ(plat::SetEvent(GetInputEvent(InputWheelDown)), 1);
    EXPECT_EQ(Step(0), 1);
    EXPECT_GT(inked(), 0);
    EXPECT_EQ(Step(100), 0);
}

TEST_F(TextReveal, RevealedGlyphsAreCopiedOntoTheSurfaceAndMarkedDirty) {
    LaidOut out;
    Standalone(&out, "漢");
    ClearDirtyRect(Screen().dirty);
    EXPECT_EQ(Step(15), 1);
    const GlyphSlot& g = out.text->Glyphs[0];
    const Image* glyph = g.GlyphSprite->Picture;
    const Image* surface = out.surface->Picture;
    int mismatches = 0, ink = 0;
    for (int y = 0; y < glyph->height; ++y)
        for (int x = 0; x < glyph->width; ++x) {
            const uint32_t want = ImagePixel(glyph, x, y);
            ink += (want >> 24) != 0;
            mismatches += ImagePixel(surface, g.GlyphSprite->X + x, g.GlyphSprite->Y + y) != want;
        }
    EXPECT_GT(ink, 20);
    EXPECT_EQ(mismatches, 0);
    const DirtyRect& dirty = Screen().dirty;
    ASSERT_FALSE(DirtyRectIsEmpty(dirty));
    EXPECT_LE(dirty.left, NodeX + g.GlyphSprite->X);
    EXPECT_LE(dirty.top, NodeY + g.GlyphSprite->Y);
    EXPECT_GE(dirty.right, NodeX + g.GlyphSprite->X + glyph->width - 1);
    EXPECT_GE(dirty.bottom, NodeY + g.GlyphSprite->Y + glyph->height - 1);
}

// The ruby glyphs' pixels composed at the placement rule's positions, independently.
void ExpectRubyPlacement(const TextObject* t, int base, const Image* surface, const char* label) {
    const int last = base + t->RubyBaseLength[base] - 1;
    const int m = t->RubyCount[base];
    const GlyphSlot& b = t->Glyphs[base];
    const GlyphSlot& l = t->Glyphs[last];
    const int32_t rubyHeight = 10;
    const int32_t width = l.GlyphSprite->X - b.GlyphSprite->X + l.BitmapWidth;
    const int32_t spacing = std::max(width / (m + 1), rubyHeight);
    const int32_t x0 = b.GlyphSprite->X + width / 2 - (m * spacing) / 2;
    const int32_t lineTop = b.GlyphSprite->Y - b.TopOffset;
    std::vector<uint32_t> expected(static_cast<size_t>(surface->width) * lineTop, 0);
    for (int j = 0; j < m; ++j) {
        const GlyphSlot& r = t->RubySlots[t->RubyStart[base] + j];
        const Image* image = r.GlyphSprite->Picture;
        const int32_t x = x0 + j * spacing;
        const int32_t y = lineTop - rubyHeight + r.TopOffset;
        for (int py = 0; py < image->height; ++py)
            for (int px = 0; px < image->width; ++px) {
                const uint32_t pixel = ImagePixel(image, px, py);
                const int sx = x + px, sy = y + py;
                if ((pixel >> 24) && sx >= 0 && sx < surface->width && sy >= 0 && sy < lineTop)
                    expected[static_cast<size_t>(sy) * surface->width + sx] = pixel;
            }
    }
    int mismatches = 0, ink = 0;
    for (int y = 0; y < lineTop; ++y)
        for (int x = 0; x < surface->width; ++x) {
            const uint32_t want = expected[static_cast<size_t>(y) * surface->width + x];
            ink += (want >> 24) != 0;
            mismatches += ImagePixel(surface, x, y) != want;
        }
    EXPECT_GT(ink, 10) << label;
    EXPECT_EQ(mismatches, 0) << label;
}

TEST_F(TextReveal, RubyIsCentredOverShortAndLongBases) {
    struct Case {
        const char* text;
        int base;
    };
    // Three ruby characters over one glyph reach past it on both sides; one over four is
    // centred on the whole base.
    const Case cases[] = {{"ああ<RUBY='かんじ'>字</RUBY>い", 2},
                          {"あ<RUBY='か'>漢字漢字</RUBY>", 1}};
    for (const Case& c : cases) {
        LaidOut out;
        Standalone(&out, c.text);
        EXPECT_EQ(Step(1000), 1) << c.text;
        ExpectRubyPlacement(out.text, c.base, out.surface->Picture, c.text);
    }
}

size_t OpenDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// The sound device and a one-second voice file "v.wav" in a fresh current folder.
void PrepareVoices(testsupport::TempFolder& voices) {
    const std::string folder = soundtest::PrepareEngine(voices, "text-voice");
    Core.SpeedIndex = 3;
    ASSERT_EQ(InitSound(), 1);
    soundtest::WavSpec spec;
    spec.Rate = 22050;
    testsupport::WriteFile(folder + "/v.wav",
                           soundtest::MakeWav(spec, soundtest::PcmPattern(22050 * 2)));
    Settings.VoicePath[0] = '\0';
    Settings.VoiceEnableAnother = 1;
}

TEST_F(TextReveal, RubyCountsAndBaseLengthsBeyondTheArraysStayInside) {
    struct Case {
        int32_t start, count, baseLength;
    };
    // Counts reaching past the ruby slots, bases past the glyph slots or over empty slots.
    const Case cases[] = {
        {0, 100000, 100000}, {TextGlyphCapacity - 1, 5, 1}, {0, -3, -7}, {0, 1, 3}};
    for (const Case& c : cases) {
        LaidOut out;
        Standalone(&out, "あ<RUBY='か'>字</RUBY>");
        TextObject* t = out.text;
        t->RubyStart[1] = c.start;
        t->RubyCount[1] = c.count;
        t->RubyBaseLength[1] = c.baseLength;
        EXPECT_EQ(Step(1000), 1) << c.start << " " << c.count << " " << c.baseLength;
        EXPECT_EQ(Shown(), 2);
    }
}

TEST_F(TextReveal, VoiceNamesKeepTheirTerminatorAndARefusedTagLeavesNoChannel) {
    testsupport::TempFolder voices;
    PrepareVoices(voices);
    {
        const std::string name(40, 'n'), voiceClass(40, 'c');
        LaidOut out;
        Standalone(
            &out,
            ("<VOICE NAME=\"" + name + "\",CLASS=\"" + voiceClass + "\",SRC=\"v.wav\">あ").c_str());
        const VoiceTag* tag = out.text->VoiceTags[0];
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(std::string(tag->Name), std::string(VoiceTagNameSize - 1, 'n'));
        EXPECT_EQ(std::string(tag->Class), std::string(VoiceTagFieldTaken, 'c'));
        ASSERT_NE(tag->Voice, nullptr);
        // A tag refused after its sound was made keeps neither the tag nor the sound: every
        // sound holds its file open, so a sound left behind leaves a descriptor open.
        const size_t openBefore = OpenDescriptors();
        LaidOut refused;
        Standalone(&refused, "<VOICE SRC=\"v.wav\",MODE=\"ON\">あ<VOICE SRC=\"v.wav\",NAME>い");
        for (const VoiceTag* t : refused.text->VoiceTags)
            EXPECT_EQ(t, nullptr);
        EXPECT_EQ(OpenDescriptors(), openBefore);
        LaidOut kept;
        Standalone(&kept, "<VOICE SRC=\"v.wav\">あ");
        EXPECT_EQ(OpenDescriptors(), openBefore + 1);
    }
    ShutdownSound();
}

TEST_F(TextReveal, VoiceAndClickWaitOnOneGlyphStartTheVoiceAfterTheClick) {
    testsupport::TempFolder voices;
    PrepareVoices(voices);
    {
        LaidOut out;
        Standalone(&out, "あ<K><VOICE NAME=\"a\",CLASS=\"b\",SRC=\"v.wav\">い");
        const TextObject* t = out.text;
        VoiceTag* tag = t->VoiceTags[1];
        ASSERT_NE(tag, nullptr);
        ASSERT_EQ(t->ClickWaitState[1], 1);
        EXPECT_EQ(Step(15), 1);
        // The click wait is armed first; the voice waits for the click.
        EXPECT_EQ(Step(0), -4);
        EXPECT_EQ(Step(1000), -4);
        EXPECT_EQ(tag->Mode, 1);
        EXPECT_EQ(node_->SoundChannel, nullptr);
        EXPECT_EQ(IsChannelPlaying(tag->Voice), 0);
        ASSERT_EQ(plat::SetEvent(GetInputEvent(InputEnter)), 1);
        EXPECT_EQ(Step(0), 1);
        EXPECT_EQ(tag->Mode, 1);
        // The next step starts the voice; its glyph then takes its own 15 ms.
        EXPECT_EQ(Step(0), -4);
        EXPECT_EQ(tag->Mode, 0);
        EXPECT_EQ(node_->SoundChannel, tag->Voice);
        EXPECT_EQ(t->CurrentVoice, tag->Voice);
        EXPECT_EQ(IsChannelPlaying(tag->Voice), 1);
        EXPECT_EQ(Shown(), 1);
        EXPECT_EQ(Step(15), 1);
        EXPECT_EQ(Shown(), 2);
        // Skipping stops the voice that plays.
        Core.SkipMode = 1;
        EXPECT_EQ(Step(1), 0);
        EXPECT_EQ(IsChannelPlaying(tag->Voice), 0);
        EXPECT_EQ(node_->SoundChannel, nullptr);
        Core.SkipMode = 0;
    }
    ShutdownSound();
}

// A click that ends a click wait while the text's voice still plays stops that voice only when
// clicks break voices; either way the node no longer counts the voice as its sound.
TEST_F(TextReveal, AClickAtAWaitStopsThePlayingVoiceOnlyWhenClicksBreakVoices) {
    testsupport::TempFolder voices;
    PrepareVoices(voices);
    for (const int breaks : {1, 0}) {
        SCOPED_TRACE(breaks);
        Core.ClickBreakVoice = breaks;
        LaidOut out;
        Standalone(&out, "<VOICE NAME=\"a\",CLASS=\"b\",SRC=\"v.wav\">あ<K>い");
        const TextObject* t = out.text;
        VoiceTag* tag = t->VoiceTags[0];
        ASSERT_NE(tag, nullptr);
        ASSERT_EQ(t->ClickWaitState[1], 1);
        // Reveal up to the click wait: the voice starts with the first glyph.
        for (int k = 0; k < 20 && t->ClickWaitState[1] != 2; ++k)
            Step(15);
        ASSERT_EQ(t->ClickWaitState[1], 2);
        EXPECT_EQ(Shown(), 1);
        EXPECT_EQ(node_->SoundChannel, tag->Voice);
        ASSERT_EQ(IsChannelPlaying(tag->Voice), 1);
        ASSERT_EQ(plat::SetEvent(GetInputEvent(InputEnter)), 1);
        EXPECT_EQ(Step(0), 1);
        EXPECT_EQ(node_->SoundChannel, nullptr);
        EXPECT_EQ(IsChannelPlaying(tag->Voice), breaks ? 0 : 1);
        StopChannel(tag->Voice);
    }
    Core.ClickBreakVoice = 0;
    ShutdownSound();
}

// In auto mode a click wait's timed wait also waits for the voice still playing, unless the
// auto-text setting breaks voices: then the voice stops when the time is up and the text goes on.
TEST_F(TextReveal, AutoModeWaitsForThePlayingVoiceUnlessAutoTextBreaksIt) {
    testsupport::TempFolder voices;
    PrepareVoices(voices);
    Core.AutoMode = 1;
    for (const int breaks : {1, 0}) {
        SCOPED_TRACE(breaks);
        Core.AutoTextBreakVoice = breaks;
        LaidOut out;
        Standalone(&out, "<VOICE NAME=\"a\",CLASS=\"b\",SRC=\"v.wav\">あ<K>い");
        VoiceTag* tag = out.text->VoiceTags[0];
        ASSERT_NE(tag, nullptr);
        for (int k = 0; k < 20 && Shown() < 1; ++k)
            Step(15);
        ASSERT_EQ(Shown(), 1);
        ASSERT_EQ(IsChannelPlaying(tag->Voice), 1);
        // Well past the 100 ms the one glyph gives, but well inside the one-second voice.
        for (int k = 0; k < 10; ++k)
            Step(50);
        if (breaks) {
            EXPECT_EQ(IsChannelPlaying(tag->Voice), 0);
            EXPECT_EQ(Shown(), 2);
        } else {
            EXPECT_EQ(IsChannelPlaying(tag->Voice), 1);
            EXPECT_EQ(Shown(), 1);
            EXPECT_EQ(Step(50), -4);
        }
        StopChannel(tag->Voice);
    }
    Core.AutoTextBreakVoice = 0;
    Core.AutoMode = 0;
    ShutdownSound();
}

TEST_F(TextReveal, WhileASlotLoadsEachStepRevealsExactlyOneGlyph) {
    Sprite* frames[2] = {CreateBlankSprite(8, 8, 0xFF0000, 255), nullptr};
    WaitIcons.LineWaitIcons = frames;
    LaidOut out;
    Standalone(&out, "あい.うえ<K>お<WAIT=5000>か");
    Core.EngineState = StateLoading;
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(Step(10000), 1) << k;
        EXPECT_EQ(Shown(), k) << k;
        EXPECT_EQ(out.text->LastTick, 0u) << k;
    }
    // The click wait was passed without arming and without the icon.
    EXPECT_EQ(CurrentWaitIconState()->FrameList, nullptr);
    EXPECT_EQ(Step(0), 0);
    EXPECT_EQ(Shown(), 6);
    Core.EngineState = StateRunning;
    DestroySprite(&frames[0]);
}

TEST_F(TextReveal, AClickFinishesTheRevealUpToTheNextStop) {
    LaidOut out;
    Standalone(&out, "あいうえ<K>おか");
    EXPECT_EQ(Step(15), 1);
    EXPECT_EQ(RequestTextFinish(out.text), 1);
    EXPECT_EQ(RequestTextFinish(out.text), 0);
    EXPECT_EQ(Step(0), 1);
    EXPECT_EQ(Shown(), 4);
    EXPECT_EQ(Step(0), -4);
    // Waiting for a click, a finish request is refused.
    EXPECT_EQ(RequestTextFinish(out.text), 0);
    ASSERT_EQ(plat::SetEvent(GetInputEvent(InputDown)), 1);
    EXPECT_EQ(Step(0), 1);
    EXPECT_EQ(out.text->FinishRequest, 0);
    EXPECT_EQ(Step(14), -4);
    EXPECT_EQ(Shown(), 4);
}

// The press record ends a click wait as the events do, also for a press whose event was reset
// again before the frame looked (a quick tap of the down arrow): once its event was set, never
// before, and never for a press made before the wait. A wait restored from a slot without its
// mark waits for a press made after it.
TEST_F(TextReveal, AClickWaitEndsOnAPressWhoseEventCameEvenWhenItWasResetAgain) {
    LaidOut out;
    Standalone(&out, "あ<K>い<K>う");
    EXPECT_EQ(Step(15), 1);
    ASSERT_EQ(Shown(), 1);
    EXPECT_EQ(Step(0), -4);
    ASSERT_EQ(out.text->ClickWaitState[1], 2);
    NoteInstantPress(PressDownKey, PicturePoint{0, 0});
    EXPECT_EQ(Step(0), -4) << "the press's event is still to come";
    SetInputEvent(InputDown, 1);
    SetInputEvent(InputDown, 0);
    EXPECT_EQ(Step(0), 1);
    EXPECT_EQ(out.text->ClickWaitState[1], 0);
    EXPECT_EQ(Step(15), 1);
    ASSERT_EQ(Shown(), 2);
    // A click made before the next wait arms, its event gone again: the wait holds.
    NoteClickPress(PicturePoint{0, 0});
    SetInputEvent(InputLeftDown, 1);
    NoteClickRelease(PicturePoint{0, 0});
    plat::ResetEvent(GetInputEvent(InputLeftDown));
    EXPECT_EQ(Step(0), -4);
    ASSERT_EQ(out.text->ClickWaitState[2], 2);
    EXPECT_EQ(Step(100), -4);
    // The same wait as a slot restores it, its mark never taken.
    out.text->WaitPressMark = 0;
    EXPECT_EQ(Step(0), -4);
    EXPECT_EQ(Step(0), -4);
    NoteInstantPress(PressWheelDown, PicturePoint{0, 0});
    SetInputEvent(InputWheelDown, 1);
    plat::ResetEvent(GetInputEvent(InputWheelDown));
    EXPECT_EQ(Step(0), 1);
    EXPECT_EQ(Step(15), 1);
    EXPECT_EQ(Shown(), 3);
}

TEST(CopyGlyphImage, RefusalsClippingAndTransparentPixels) {
    Image* target = CreateImage(8, 8, 0x000010, 255);
    Image* glyph = CreateImage(4, 4, 0, 0);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(glyph, nullptr);
    // Ink in the glyph's first column only; the rest is transparent.
    for (int y = 0; y < 4; ++y)
        SetImagePixel(glyph, 0, y, 0xFF00FF00u);
    Image* wide = CreateImage(12, 12, 0xFFFFFF, 255);
    Image* tall = CreateImage(4, 12, 0xFFFFFF, 255);
    struct Case {
        Image* target;
        Image* glyph;
        int x, y, result;
    };
    const Case refusals[] = {{nullptr, glyph, 0, 0, 0}, {target, nullptr, 0, 0, 0},
                             {target, wide, 0, 0, 0},   {target, glyph, 8, 0, 0},
                             {target, glyph, 0, 8, 0},  {target, tall, 0, 0, 1}};
    for (const Case& c : refusals)
        EXPECT_EQ(CopyGlyphImage(c.target, c.glyph, c.x, c.y), c.result) << c.x << "," << c.y;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            SetImagePixel(target, x, y, 0xFF000010u);
    // A negative y is raised to 0; transparent pixels leave the target as it was.
    EXPECT_EQ(CopyGlyphImage(target, glyph, 6, -3), 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(ImagePixel(target, x, y), (x == 6 && y < 4) ? 0xFF00FF00u : 0xFF000010u)
                << x << "," << y;
    // Clipped at the left edge: the inked column lies outside.
    EXPECT_EQ(CopyGlyphImage(target, glyph, -1, 4), 1);
    EXPECT_EQ(ImagePixel(target, 0, 4), 0xFF000010u);
    for (Image* image : {target, glyph, wide, tall})
        image->destroy(&image);
}

int g_opaque = 0, g_translucent = 0;
int CountOpaque(Sprite*, MaskBuffer*) {
    return ++g_opaque;
}
int CountTranslucent(Sprite*, MaskBuffer*) {
    return ++g_translucent;
}

class WaitIcon : public testing::Test {
  protected:
    void SetUp() override {
        ResetCoreRecord();
        ClearWaitIconStates();
        for (int k = 0; k < 2; ++k) {
            frames_[k] = CreateBlankSprite(8, 8, 0xFFFFFF, 255);
            frames_[k]->DrawOpaque = CountOpaque;
            frames_[k]->DrawTranslucent = CountTranslucent;
        }
        g_opaque = g_translucent = 0;
    }
    void TearDown() override {
        for (Sprite*& f : frames_)
            if (f)
                DestroySprite(&f);
        Core.EngineState = 0;
    }
    Sprite* frames_[3] = {nullptr, nullptr, nullptr};
};

TEST_F(WaitIcon, FramesChangeEveryEighthStepAndFadeIn) {
    ShowWaitIcon(frames_);
    const WaitIconState* s = CurrentWaitIconState();
    std::vector<int> changes;
    for (int step = 0; step < 40; ++step)
        changes.push_back(StepWaitIcon());
    // A change at the first step and then every eight steps.
    for (int step = 0; step < 40; ++step)
        EXPECT_EQ(changes[step], step % 8 == 0 ? 1 : 0) << step;
    EXPECT_EQ(s->IconOpacity, 5 * 16);
    // At 255 the frame is drawn opaque, below it translucent, at 0 not at all.
    EXPECT_EQ(DrawWaitIcon(), 1);
    EXPECT_EQ(g_translucent, 1);
    for (int step = 0; step < 8 * 16; ++step)
        StepWaitIcon();
    EXPECT_EQ(s->IconOpacity, 255);
    EXPECT_EQ(DrawWaitIcon(), 1);
    EXPECT_EQ(g_opaque, 1);
    // Attaching again restarts at frame 0 and opacity 0.
    ShowWaitIcon(frames_);
    EXPECT_EQ(s->IconOpacity, 0);
    EXPECT_EQ(s->FrameCounter, 0u);
    EXPECT_EQ(DrawWaitIcon(), 1);
    EXPECT_EQ(g_opaque + g_translucent, 2);
}

TEST_F(WaitIcon, OneFrameHiddenTextFixedPositionAndTheSystemScreensOwnState) {
    Sprite* one[2] = {frames_[0], nullptr};
    ShowWaitIcon(one);
    const WaitIconState* game = CurrentWaitIconState();
    EXPECT_EQ(StepWaitIcon(), 1);
    for (int step = 0; step < 30; ++step)
        EXPECT_EQ(StepWaitIcon(), 0);
    EXPECT_EQ(game->IconOpacity, 16);
    // Hidden text: neither stepping nor drawing, and the counter stands still.
    const uint32_t counter = game->FrameCounter;
    Core.TextHidden = 1;
    EXPECT_EQ(StepWaitIcon(), 0);
    EXPECT_EQ(DrawWaitIcon(), 0);
    EXPECT_EQ(game->FrameCounter, counter);
    Core.TextHidden = 0;
    // A fixed position needs both coordinates.
    Core.TextIconPositionX = 50;
    SetWaitIconPosition(300, 400);
    EXPECT_EQ(game->IconX, 300);
    Core.TextIconPositionY = 60;
    SetWaitIconPosition(300, 400);
    EXPECT_EQ(game->IconX, 50);
    EXPECT_EQ(game->IconY, 60);
    // The system screen has its own icon; the game's stays under it.
    Core.EngineState = StateSystemScreen;
    EXPECT_NE(CurrentWaitIconState(), game);
    EXPECT_EQ(CurrentWaitIconState()->FrameList, nullptr);
    EXPECT_EQ(StepWaitIcon(), 0);
    Core.EngineState = StateRunning;
    EXPECT_EQ(game->FrameList, one);
    ShowWaitIcon(nullptr);
    EXPECT_EQ(game->FrameList, nullptr);
    EXPECT_EQ(DrawWaitIcon(), 0);
    // A list without sprites counts as no icon.
    Sprite* none[1] = {nullptr};
    ShowWaitIcon(none);
    EXPECT_EQ(StepWaitIcon(), 0);
    EXPECT_EQ(DrawWaitIcon(), 0);
}

} // namespace
