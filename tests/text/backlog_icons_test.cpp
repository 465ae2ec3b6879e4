// The backlog's voice icons: frames named by icon_voice, a sprite per row and state, the icon
// under the mouse, and the icon drawn on a row with a voice.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/input_events.h"
#include "core/windows.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/audio.h"
#include "platform/window.h"
#include "sound/sound_channel.h"
#include "tests/graphics/images_fixtures.h"
#include "tests/sound/sound_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/text/text_support.h"
#include "text/backlog.h"
#include "text/backlog_record.h"
#include "text/glyph_cache.h"

using namespace q2;

namespace {

// "[バックログ]" in Shift-JIS.
const std::string BacklogSection = "[\x83\x6F\x83\x62\x83\x4E\x83\x8D\x83\x4F]\r\n";

// A 16 x 8 BMP of one colour (B, G, R).
void WriteIcon(const std::string& name, uint8_t b, uint8_t g, uint8_t r) {
    std::vector<uint8_t> rows;
    for (int i = 0; i < 16 * 8; ++i) {
        rows.push_back(b);
        rows.push_back(g);
        rows.push_back(r);
    }
    const auto bytes = fixtures::MakeBmp(16, 8, 24, rows);
    testsupport::WriteFile(name, std::string(bytes.begin(), bytes.end()));
}

std::vector<uint32_t>& TestBackBuffer() {
    static std::vector<uint32_t> pixels;
    return pixels;
}
void LockTestBackBuffer(int32_t* width, int32_t* height, uint32_t** pixels) {
    *width = 800;
    *height = 600;
    *pixels = TestBackBuffer().data();
}
void UnlockTestBackBuffer() {}

// The screen drawn into TestBackBuffer (black) while it lives; the screen's slots come back at
// its end, also when a test stops early.
struct TestScreen {
    ScreenSlots saved = Screen().slots;
    TestScreen() {
        Screen().slots.ScreenLockSlot = LockTestBackBuffer;
        Screen().slots.ScreenUnlockSlot = UnlockTestBackBuffer;
        TestBackBuffer().assign(800 * 600, 0xFF000000u);
    }
    ~TestScreen() { Screen().slots = saved; }
    TestScreen(const TestScreen&) = delete;
    TestScreen& operator=(const TestScreen&) = delete;
};

class BacklogIcons : public testing::Test {
  protected:
    void SetUp() override {
        text_test::UseDefaultFontSettings();
        ASSERT_NE(WindowState.GameDc, nullptr);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.Make("backlog-icons"));
        std::filesystem::create_directories("system");
        WriteIcon("./icon00.bmp", 0x10, 0x20, 0x30);
        WriteIcon("./icon01.bmp", 0x40, 0x50, 0x60);
        WriteIcon("./icon02.bmp", 0x70, 0x80, 0x90);
        Core.EngineState = StateRunning;
        ClickHeld = 0;
    }
    void TearDown() override {
        FreeBacklog();
        ClickHeld = 0;
        std::filesystem::current_path(previous_);
    }
    static void Start(const std::string& iconVoice) {
        testsupport::WriteFile("system/System.ini",
                               BacklogSection + "icon_voice=" + iconVoice + "\r\n");
        ASSERT_EQ(InitBacklog(), 1);
    }
    // Icons, the glyph cache and sound on, and the lines "A" and "B" with the voice v1.wav before
    // "B": the second row has the voice.
    static void StartWithAVoicedSecondRow() {
        ASSERT_NO_FATAL_FAILURE(Start("icon%02d.bmp#3"));
        InitGlyphCache();
        for (int i = 0; i < 3; ++i) {
            Settings.SoundEnable[i] = 1;
            Settings.SoundVolume[i] = 1000;
            Settings.SoundFrequency[i] = 1000;
        }
        soundtest::WavSpec spec;
        testsupport::WriteFile("./v1.wav",
                               soundtest::MakeWav(spec, std::string(22050 * 2, '\x10')));
        for (uint16_t c : std::initializer_list<uint16_t>{'A', 10, 16, 17, 'V', 17, 'v', '1', '.',
                                                          'w', 'a', 'v', 16, 'B'})
            *TheBacklog->WritePosition++ = c;
    }
    static int FrameCount() {
        if (!TheBacklog->IconFrames)
            return -1;
        int n = 0;
        while (TheBacklog->IconFrames[n])
            ++n;
        return n;
    }
    std::filesystem::path previous_;
    testsupport::TempFolder folder_;
};

TEST_F(BacklogIcons, EachRowGetsASpritePerIconState) {
    Start("icon%02d.bmp#3");
    ASSERT_EQ(FrameCount(), 3);
    for (int row = 0; row < BacklogRows; ++row) {
        for (int state = 0; state < 3; ++state) {
            SCOPED_TRACE(testing::Message() << "row " << row << " state " << state);
            Sprite* sprite = TheBacklog->IconSprites[row][state];
            ASSERT_NE(sprite, nullptr);
            EXPECT_EQ(sprite->Picture, TheBacklog->IconFrames[state]);
            EXPECT_EQ(sprite->X, 60);
            EXPECT_EQ(sprite->Y, 50 + 24 * row);
            ASSERT_EQ(sprite->Clip32, &TheBacklog->IconClips[row][state]);
            EXPECT_EQ(sprite->Clip24, sprite->Clip32);
            EXPECT_EQ(sprite->Clip32->Left, 240);
            EXPECT_EQ(sprite->Clip32->Top, 50 + 24 * row);
            EXPECT_EQ(sprite->Clip32->Width, 64);
            EXPECT_EQ(sprite->Clip32->Height, 8);
        }
    }
}

TEST_F(BacklogIcons, TheIconValueNamesTheFramesOrNone) {
    struct Case {
        const char* value;
        int frames; // -1: no list
        int statesWithSprites;
    };
    const Case cases[] = {
        {"icon%02d.bmp#2", 2, 2}, {"icon%02d.bmp#0", 0, 0},  {"missing%02d.bmp#3", 0, 0},
        {"icon%02d.bmp", -1, 0},  {"icon%02d.bmp#x", -1, 0}, {"icon%s.bmp#3", 0, 0},
        {"icon%d%d.bmp#3", 0, 0}, {"icon%n.bmp#3", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Start(c.value);
        EXPECT_EQ(FrameCount(), c.frames);
        for (int state = 0; state < 3; ++state)
            EXPECT_EQ(TheBacklog->IconSprites[7][state] != nullptr, state < c.statesWithSprites);
        FreeBacklog();
    }
    // A missing frame is stepped over: the count is of frames that loaded.
    std::filesystem::remove("icon01.bmp");
    Start("icon%02d.bmp#2");
    ASSERT_EQ(FrameCount(), 2);
    EXPECT_EQ(TheBacklog->IconFrames[1]->rows[0][0], 0x70);
}

TEST_F(BacklogIcons, TheIconUnderTheMouseShowsHoverAndPressed) {
    Start("icon%02d.bmp#3");
    static plat::Window* host = plat::CreateHostWindow("backlog", 800, 600, text_test::QuietProc);
    ASSERT_NE(host, nullptr);
    WindowState.GameWindow = host;
    TheBacklog->Visible = 1;
    TheBacklog->RowHasVoice[2] = 1;
    struct Step {
        const char* what;
        int x, y, held;
        int state2, flags2, cursor, pending;
    };
    const Step steps[] = {
        {"over a row with a voice", 65, 50 + 48 + 3, 0, 1, 0x10, 0x7F89, 1},
        {"pressed", 65, 50 + 48 + 3, 1, 2, 0x1000, 0x7F89, 1},
        {"moved away", 200, 300, 0, 0, 0, 0x7F00, 1},
        {"over a row without a voice", 65, 50 + 72 + 3, 0, 0, 0, 0x7F00, 0},
        {"just past the icon's right edge", 76, 50 + 48 + 3, 0, 0, 0, 0x7F00, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        TheBacklog->CursorPending = 0;
        ASSERT_EQ(plat::SetCursorPos(WindowState.GameWindow, s.x, s.y), 1);
        ClickHeld = s.held;
        UpdateBacklogIconHover();
        EXPECT_EQ(TheBacklog->RowIconState[2], s.state2);
        EXPECT_EQ(TheBacklog->RowIconFlags[2], s.flags2);
        EXPECT_EQ(TheBacklog->PendingCursorId, s.cursor);
        EXPECT_EQ(TheBacklog->CursorPending, s.pending);
        EXPECT_EQ(TheBacklog->RowIconState[3], 0);
    }
}

// A pressed icon on a voice row starts that voice once in the mixer; letting go and pressing again
// starts it afresh.
TEST_F(BacklogIcons, APressedVoiceIconStartsItsVoiceInTheMixer) {
    ASSERT_NO_FATAL_FAILURE(StartWithAVoicedSecondRow());
    TestScreen screen;
    TheBacklog->Visible = 1;
    TheBacklog->RowIconState[1] = 1;
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        TheBacklog->RowIconFlags[1] = BacklogIconPressed;
        TheBacklog->Changed = 1;
        UnionDirtyEdges(Screen().dirty, 0, 0, 800, 600, 0);
        ASSERT_EQ(DrawBacklog(), 1);
        SoundChannel* channel = TheBacklog->ReplayChannel;
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(TheBacklog->RowVoicePlayed[1], 1);
        EXPECT_TRUE(
            testsupport::PollUntil([&] { return plat::AudioBufferIsPlaying(channel->Buffer); }));
        // Held on: drawn again, the same voice goes on.
        TheBacklog->Changed = 1;
        ASSERT_EQ(DrawBacklog(), 1);
        EXPECT_EQ(TheBacklog->ReplayChannel, channel);
        TheBacklog->RowIconFlags[1] = 0;
        TheBacklog->Changed = 1;
        ASSERT_EQ(DrawBacklog(), 1);
        EXPECT_EQ(TheBacklog->RowVoicePlayed[1], 0);
    }
    ClearGlyphCache();
}

// A press counts however short it was: one let go before the icons looked still replays the
// voice of the icon it went down on, at the next drawing, once for each press; a press beside the
// icon, or none, replays nothing.
TEST_F(BacklogIcons, AShortPressOnAVoiceIconReplaysItsVoice) {
    ASSERT_NO_FATAL_FAILURE(StartWithAVoicedSecondRow());
    TestScreen screen;
    ASSERT_EQ(ShowBacklog(), 1);
    auto draw = [] {
        TheBacklog->Changed = 1;
        UnionDirtyEdges(Screen().dirty, 0, 0, 800, 600, 0);
        ASSERT_EQ(DrawBacklog(), 1);
    };
    ASSERT_NO_FATAL_FAILURE(draw()); // the second row shows its voice icon (16 x 8 at 60, 74)
    ASSERT_EQ(TheBacklog->RowHasVoice[1], 1);
    struct Case {
        const char* what;
        bool press;
        int x, y;
        bool replays;
    };
    const Case cases[] = {
        {"a press let go on the icon", true, 65, 77, true},
        {"no press", false, 65, 77, false},
        {"another press let go on the icon", true, 75, 81, true},
        {"a press let go beside the icon", true, 80, 77, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DestroyReplayChannel(TheBacklog);
        if (c.press) {
            NoteClickPress(PicturePoint{c.x, c.y});
            NoteClickRelease(PicturePoint{c.x, c.y});
        }
        UpdateBacklogIconHover();
        ASSERT_NO_FATAL_FAILURE(draw());
        SoundChannel* channel = TheBacklog->ReplayChannel;
        if (!c.replays) {
            EXPECT_EQ(channel, nullptr) << "a voice was started";
            continue;
        }
        ASSERT_NE(channel, nullptr) << "the voice was not started";
        EXPECT_TRUE(
            testsupport::PollUntil([&] { return plat::AudioBufferIsPlaying(channel->Buffer); }));
    }
    ClearGlyphCache();
}

TEST_F(BacklogIcons, AVoiceRowDrawsItsIconRetriesAMissingVoiceAndHandsOnTheCursor) {
    Start("icon%02d.bmp#3");
    InitGlyphCache();
    TestScreen screen;
    UnionDirtyEdges(Screen().dirty, 0, 0, 800, 600, 0);
    for (uint16_t c : std::initializer_list<uint16_t>{'A', 10, 16, 17, 'V', 17, 'n', 'o', '.', 'o',
                                                      'g', 'g', 16, 'B'})
        *TheBacklog->WritePosition++ = c;
    TheBacklog->Visible = 1;
    TheBacklog->Changed = 1;
    TheBacklog->RowIconState[1] = 1;
    TheBacklog->RowIconFlags[1] = BacklogIconPressed;
    EXPECT_EQ(DrawBacklog(), 1);
    // The hover frame at x 60 on the second row; nothing on the first.
    EXPECT_EQ(TestBackBuffer()[(74 + 2) * 800 + 62] & 0xFFFFFF, 0x605040u);
    EXPECT_EQ(TestBackBuffer()[(50 + 2) * 800 + 62], 0xFF000000u);
    EXPECT_EQ(TheBacklog->RowHasVoice[1], 1);
    EXPECT_EQ(TheBacklog->ReplayChannel, nullptr);
    EXPECT_EQ(TheBacklog->RowVoicePlayed[1], 0);
    // A cursor change asked for by the icons is handed to the cursor record at the next drawing.
    Core.Cursor.InUse = 1;
    Core.Cursor.CursorId = 0x7F00;
    TheBacklog->PendingCursorId = 0x7F89;
    TheBacklog->CursorPending = 1;
    EXPECT_EQ(DrawBacklog(), 1);
    EXPECT_EQ(Core.Cursor.CursorId.load(), 0x7F89);
    EXPECT_EQ(TheBacklog->CursorPending, 0);
    Core.Cursor.InUse = 0;
    ClearGlyphCache();
}

} // namespace
