// The backlog screen on the real Tessaloom program, driven through the X server as a player
// would: three lines with voices (two written by SetBacklog, one by a message's reveal), the wheel
// turned up opens the backlog (read back against its golden), a press on the second row's voice
// icon plays that row's voice and no other, and the wheel turned down at the newest line closes the
// screen: the game's picture comes back and the game's script goes on. Clicks of 10 ms on the
// icons replay their voices too. The right button and B close it as well, and over more lines than
// rows the wheel and arrow keys step the view.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/sjis.h"
#include "tests/sound/sound_support.h"
#include "tests/support/game_folder.h"
#include "tests/support/golden.h"
#include "tests/support/x_input.h"
#include "tests/support/x_readback.h"

namespace {

using testsupport::Picture;
using testsupport::Rgb;

// The game's own picture: one colour over the whole screen and the message in its text node's
// area. A system screen draws only its own nodes, so the backlog's stand on black.
constexpr uint32_t kGameColour = Rgb(0x20, 0x40, 0x60);
constexpr int kMessageX = 80, kMessageY = 440, kMessageW = 640, kMessageH = 100;
constexpr uint32_t kBlack = Rgb(0, 0, 0);
// The voice icon's three frames: normal, hover, pressed (16 x 16 each).
constexpr uint32_t kIconNormal = Rgb(0xE0, 0xC0, 0x00);
constexpr uint32_t kIconHover = Rgb(0x00, 0xC0, 0xE0);
constexpr uint32_t kIconPressed = Rgb(0xE0, 0x00, 0xC0);
constexpr int kIconSize = 16;
// Row r of the view starts at y 50 + 24 r; its icon stands at x 60, its text from x 90.
constexpr int kIconX = 60;
constexpr int kTextX = 90;
int RowY(int row) {
    return 50 + 24 * row;
}

// The scroll bar's knob: at the track's first point (740, 560) while the newest line is shown.
constexpr int kKnobX = 740, kKnobNewestY = 560, kKnobW = 12, kKnobH = 24;
constexpr uint32_t kKnobColour = Rgb(0xC0, 0xC0, 0xC0);

// "[バックログ]" in Shift-JIS, as the demo's System.ini has it.
const std::string kBacklogSection = "[\x83\x6F\x83\x62\x83\x4E\x83\x8D\x83\x4F]\r\n";

std::string Sjis(const std::string& utf8) {
    int complete = 0;
    std::string sjis = plat::Utf8ToSjis(utf8, &complete);
    EXPECT_TRUE(complete) << "a character Shift-JIS cannot hold";
    return sjis;
}

std::string CrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The game: its colour, the earlier lines, two lines with voices written by SetBacklog and a
// third shown as a message with its voice, whose reveal writes it; then it waits, and each time
// the backlog script says it has ended, the game goes on and says so.
const char* kStartScript = R"(chapter main
{
	CreateColor("back", 0, 0, 0, 800, 600, #204060);
	$backlog_done = 0;
EARLIER	SetBacklog("一行目のことば", "voice/v1.wav", "A");
	SetBacklog("二行目のことば", "voice/v2.wav", "B");
	SetFont("ＭＳ ゴシック", 24, #FFFFFF, #000000, NORMAL);
	SetBaseTextInterval(10);
	CreateText("msg", 5, 80, 440, 640, 100, "<VOICE SRC=v3.wav>三行目のことば");
	Wait(1500);
	debugmessage SHOWN;
	while (1) {
		Wait(500);
		if ($backlog_done == 1) {
			$backlog_done = 0;
			debugmessage AFTER;
		}
	}
}
)";

// The backlog screen: the backlog node with a scroll bar linked to it, and a select over the bar
// (its case gives the bar the input sweep's keys and wheel). The select's body runs again after
// each wake, the system-variable event among them, so the check inside it leaves once a close
// (scrolling past the newest line, the right button, B) has cleared $SYSTEM_backlog_enable.
const char* kBacklogScript = R"(chapter main
{
	$SYSTEM_backlog_enable = 1;
	CreateScrollbar("bar", 20, 740, 560, 740, 60, 0, VERTICAL, "cg/knob.png");
	CreateBacklog("log", 10);
	SetScrollbar("bar", "log");
	debugmessage OPENED;
	while ($SYSTEM_backlog_enable) {
		select {
			case "bar": {
			}
			if ($SYSTEM_backlog_enable == 0) {
				break;
			}
		}
	}
	$backlog_done = 1;
	debugmessage CLOSED;
}
)";

// A voice of a few seconds, long enough to be playing while the test looks.
std::string VoiceWav(uint32_t seed) {
    return soundtest::MakeWav({}, soundtest::PcmPattern(22050 * 2 * 4, seed));
}

testsupport::GameFolder MakeBacklogGame(const std::string& earlierLines) {
    testsupport::GameFolder game = testsupport::MakeGameFolder("backlog-e2e");
    const std::string iniPath = game.root + "/system/System.ini";
    std::string ini = testsupport::ReadFile(iniPath);
    const size_t section = ini.find(kBacklogSection);
    EXPECT_NE(section, std::string::npos) << "the demo's System.ini has no backlog section";
    if (section == std::string::npos)
        return game;
    // The first section of a name is the one read, so the keys go into the demo's own.
    ini.insert(section + kBacklogSection.size(),
               "script=script\\backlog.txt\r\nicon_voice=cg/icon/voice%d.png#3\r\n");
    testsupport::WriteFile(iniPath, ini);
    std::string start = kStartScript;
    start.replace(start.find("EARLIER"), 7, earlierLines);
    testsupport::WriteFile(game.root + "/script/start.txt", Sjis(CrLf(start)));
    testsupport::WriteFile(game.root + "/script/backlog.txt", Sjis(CrLf(kBacklogScript)));
    const uint32_t frames[] = {kIconNormal, kIconHover, kIconPressed};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(
            testsupport::WritePng(game.root + "/cg/icon/voice" + std::to_string(i) + ".png",
                                  testsupport::FilledPicture(kIconSize, kIconSize, frames[i])));
    EXPECT_TRUE(testsupport::WritePng(game.root + "/cg/knob.png",
                                      testsupport::FilledPicture(kKnobW, kKnobH, kKnobColour)));
    for (int i = 1; i <= 3; ++i)
        testsupport::WriteFile(game.root + "/voice/v" + std::to_string(i) + ".wav",
                               VoiceWav(static_cast<uint32_t>(i)));
    return game;
}

bool ReadGameWindow(Picture& picture) {
    const char* display = std::getenv("DISPLAY");
    std::string error;
    return display && testsupport::ReadWindowPicture(display, 800, 600, picture, error);
}

// Reads the window until the test holds, for as long as the program runs; the last picture read
// is left in `picture`.
template <typename Ready>
bool ShowsSoon(testsupport::RunningProgram& program, Picture& picture, Ready ready) {
    return program.WaitUntil([&] { return ReadGameWindow(picture) && ready(picture); },
                             testsupport::AsLongAsItRuns, 50);
}

// Reads until two reads in a row are equal and satisfy the test, for as long as the program runs.
template <typename Ready>
bool SteadySoon(testsupport::RunningProgram& program, Picture& picture, Ready ready) {
    Picture previous;
    return program.WaitUntil(
        [&] {
            if (!ReadGameWindow(picture) || !ready(picture)) {
                previous = Picture{};
                return false;
            }
            if (!previous.Empty() && previous.pixels == picture.pixels)
                return true;
            previous = picture;
            return false;
        },
        testsupport::AsLongAsItRuns, 100);
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > 2 || d < -2)
            return false;
    }
    return true;
}

// Pixels of the rectangle that are not the colour.
int OtherThan(const Picture& p, int x0, int y0, int x1, int y1, uint32_t colour) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += !Near(p.At(x, y), colour);
    return n;
}

uint32_t IconOfRow(const Picture& p, int row) {
    return p.At(kIconX + kIconSize / 2, RowY(row) + kIconSize / 2);
}

// The files the process holds open, by their full paths.
std::vector<std::string> OpenFiles(int pid) {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), linkError);
        if (!linkError)
            files.push_back(target.string());
    }
    return files;
}

bool HoldsOpen(int pid, const std::string& path) {
    const std::string wanted = std::filesystem::weakly_canonical(path).string();
    for (const std::string& file : OpenFiles(pid))
        if (file == wanted)
            return true;
    return false;
}

// Rows 0 to 2 each show their text and their icon in the given frame; nothing below them but the
// scroll bar's knob.
bool ShowsThreeRows(const Picture& p, uint32_t secondIcon = kIconNormal) {
    for (int row = 0; row < 3; ++row)
        if (!Near(IconOfRow(p, row), row == 1 ? secondIcon : kIconNormal) ||
            OtherThan(p, kTextX, RowY(row), kTextX + 7 * 19, RowY(row) + 20, kBlack) < 40)
            return false;
    return OtherThan(p, 0, RowY(3) + 2, 700, 600, kBlack) == 0;
}

// The program on the test's X server with the backlog game, its window focused and its own
// picture read back once it shows.
// One connection for the whole suite: the server resets once its last client has left, and a
// connection tried during that reset fails, so the first one is retried for a while.
class BacklogScreen : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        for (const long long end = testsupport::NowMs() + 5000;;) {
            connection_ = std::make_unique<testsupport::XInput>();
            if (connection_->Ready() || testsupport::NowMs() >= end)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    static void TearDownTestSuite() { connection_.reset(); }
    void SetUp() override {
        ASSERT_TRUE(connection_ && x_.Ready()) << "needs an X server with XTest";
        game_ = MakeBacklogGame(EarlierLines());
        ASSERT_FALSE(HasFailure());
        program_ = std::make_unique<testsupport::RunningProgram>(
            testsupport::WindowedProgramOptions(game_, 180000));
        window_ = x_.ShowProgramWindow(*program_, "SHOWN", testsupport::AsLongAsItRuns);
        ASSERT_NE(window_, 0u) << Err();
        ASSERT_TRUE(SteadySoon(*program_, gamePicture_,
                               [](const Picture& p) {
                                   return OtherThan(p, 0, 0, 800, kMessageY, kGameColour) == 0 &&
                                          OtherThan(p, 0, kMessageY + kMessageH, 800, 600,
                                                    kGameColour) == 0 &&
                                          OtherThan(p, kMessageX, kMessageY, kMessageX + kMessageW,
                                                    kMessageY + kMessageH, kGameColour) > 200;
                               }))
            << "the game's colour and message are not shown: " << Err();
    }
    void TearDown() override {
        if (program_)
            program_->Kill();
    }
    // SetBacklog statements of lines before the three with voices, and the rows those shown.
    virtual std::string EarlierLines() const { return ""; }
    virtual bool RowsShown(const Picture& p) const { return ShowsThreeRows(p); }

    std::string Err() const { return program_ ? program_->Report() : std::string(); }
    int Count(const std::string& marker) {
        return program_->WaitForErrCount("Debug Information: " + marker, 1 << 30, 0);
    }

    // Between the game's waits the wheel has nothing to open, so it is turned again every while
    // until the screen has started (for the n-th time), for as long as the program runs; then its
    // rows show.
    void OpenWithTheWheel(int n, Picture& shown) {
        bool opened = false;
        while (!opened && program_->Alive()) {
            ASSERT_TRUE(x_.Wheel(1));
            opened = program_->WaitForErrCount("Debug Information: OPENED", n, 2000) >= n;
        }
        ASSERT_TRUE(opened) << Err();
        ASSERT_TRUE(SteadySoon(*program_, shown, [this](const Picture& p) { return RowsShown(p); }))
            << "the backlog's rows are not shown: " << Err();
    }

    // While the program runs, whether process pid holds the file open.
    bool HoldsOpenSoon(int pid, const std::string& path) {
        return program_->WaitUntil([&] { return HoldsOpen(pid, path); });
    }

    // After the n-th close: the screen's script ended, the game's went on and its picture is back.
    void ExpectClosed(int n) {
        EXPECT_EQ(
            program_->WaitForErrCount("Debug Information: CLOSED", n, testsupport::AsLongAsItRuns),
            n)
            << Err();
        EXPECT_EQ(
            program_->WaitForErrCount("Debug Information: AFTER", n, testsupport::AsLongAsItRuns),
            n)
            << Err();
        Picture back;
        EXPECT_TRUE(SteadySoon(*program_, back,
                               [&](const Picture& q) { return q.pixels == gamePicture_.pixels; }))
            << "the game's picture did not come back: " << Err();
    }

    static std::unique_ptr<testsupport::XInput> connection_;
    testsupport::XInput& x_ = *connection_;
    testsupport::GameFolder game_;
    std::unique_ptr<testsupport::RunningProgram> program_;
    unsigned long window_ = 0;
    Picture gamePicture_;
};

std::unique_ptr<testsupport::XInput> BacklogScreen::connection_;

TEST_F(BacklogScreen, WheelOpensItAVoiceIconReplaysAndScrollingToTheNewestClosesIt) {
    Picture shown;
    ASSERT_NO_FATAL_FAILURE(OpenWithTheWheel(1, shown));
    EXPECT_TRUE(testsupport::MatchesGolden(shown, "backlog-three-voices"));

    // The message's own voice is the text's; the two SetBacklog voices are opened only to be
    // replayed.
    const std::string voices[] = {game_.root + "/voice/v1.wav", game_.root + "/voice/v2.wav"};
    const int pid = program_->Pid();
    for (const std::string& voice : voices)
        EXPECT_FALSE(HoldsOpen(pid, voice)) << voice << " is open before any press";

    // Over the second row's icon: hover; pressed: the pressed look and that row's voice plays.
    ASSERT_TRUE(x_.MoveTo(window_, kIconX + kIconSize / 2, RowY(1) + kIconSize / 2));
    Picture p;
    EXPECT_TRUE(ShowsSoon(*program_, p, [](const Picture& q) {
        return ShowsThreeRows(q, kIconHover);
    })) << "the icon under the pointer does not show its hover frame";
    ASSERT_TRUE(x_.Press(1));
    EXPECT_TRUE(ShowsSoon(*program_, p, [](const Picture& q) {
        return ShowsThreeRows(q, kIconPressed);
    })) << "the pressed icon does not show its pressed frame";
    EXPECT_TRUE(HoldsOpenSoon(pid, voices[1]))
        << "the second row's voice was not opened for playing";
    EXPECT_FALSE(HoldsOpen(pid, voices[0])) << "another row's voice was opened";
    ASSERT_TRUE(x_.Release(1));
    ASSERT_TRUE(x_.MoveTo(window_, 400, 300));
    EXPECT_TRUE(ShowsSoon(*program_, p, [](const Picture& q) { return ShowsThreeRows(q); }))
        << "the icon does not go back to its normal frame once the pointer left";
    EXPECT_EQ(Count("CLOSED"), 0) << "the screen closed without being asked";

    // The view shows the newest line already: one notch towards the player closes the backlog.
    ASSERT_TRUE(x_.Wheel(-1));
    ExpectClosed(1);
}

// A click on a voice icon replays the voice however short it is: 10 ms clicks, on the first and
// the second row's icon by turns, each open the clicked row's voice for playing and leave the
// other's closed (a replay ends the one before).
TEST_F(BacklogScreen, ShortClicksOnVoiceIconsReplayTheirVoices) {
    Picture shown;
    ASSERT_NO_FATAL_FAILURE(OpenWithTheWheel(1, shown));
    const std::string voices[] = {game_.root + "/voice/v1.wav", game_.root + "/voice/v2.wav"};
    const int pid = program_->Pid();
    constexpr int Clicks = 6;
    for (int click = 0; click < Clicks; ++click) {
        const int row = click % 2;
        SCOPED_TRACE("click " + std::to_string(click) + " on row " + std::to_string(row));
        // The pointer on the icon, shown by its hover frame: the screen looks at the pointer.
        ASSERT_TRUE(x_.MoveTo(window_, kIconX + kIconSize / 2 - 2, RowY(row) + kIconSize / 2));
        ASSERT_TRUE(x_.MoveTo(window_, kIconX + kIconSize / 2, RowY(row) + kIconSize / 2));
        Picture p;
        ASSERT_TRUE(ShowsSoon(*program_, p, [row](const Picture& q) {
            return Near(IconOfRow(q, row), kIconHover);
        })) << "the icon under the pointer does not show its hover frame";
        ASSERT_TRUE(x_.Press(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(x_.Release(1));
        const bool replayed = program_->WaitUntil(
            [&] { return HoldsOpen(pid, voices[row]) && !HoldsOpen(pid, voices[1 - row]); });
        ASSERT_TRUE(replayed) << "a 10 ms click did not replay the row's voice";
    }
    EXPECT_EQ(Count("CLOSED"), 0) << "the screen closed without being asked";
}

// Each way of closing the screen ends its script, and the backlog opens again afterwards with
// its rows.
TEST_F(BacklogScreen, EveryCloseEndsTheScreenAndItOpensAgain) {
    struct Close {
        const char* what;
        std::function<bool(testsupport::XInput&)> act;
    };
    const Close closes[] = {
        {"the right button", [](testsupport::XInput& x) { return x.Click(3); }},
        {"the backlog key", [](testsupport::XInput& x) { return x.TapKey("b"); }},
        {"the wheel towards the player", [](testsupport::XInput& x) { return x.Wheel(-1); }},
    };
    int n = 0;
    for (const Close& close : closes) {
        SCOPED_TRACE(close.what);
        ++n;
        Picture shown;
        ASSERT_NO_FATAL_FAILURE(OpenWithTheWheel(n, shown));
        ASSERT_EQ(Count("CLOSED"), n - 1);
        ASSERT_TRUE(close.act(x_));
        ASSERT_NO_FATAL_FAILURE(ExpectClosed(n));
    }
}

// 24 lines before the three with voices: 27 in all, the newest 20 shown, the voiced ones in the
// last three rows.
class LongBacklogScreen : public BacklogScreen {
  protected:
    std::string EarlierLines() const override {
        std::string lines;
        for (int i = 1; i <= 24; ++i)
            lines += "\tSetBacklog(\"前の行その" + std::to_string(100 + i).substr(1) + "\");\n";
        return lines;
    }
    bool RowsShown(const Picture& p) const override {
        for (int row = 0; row < 20; ++row)
            if (OtherThan(p, kTextX, RowY(row), kTextX + 7 * 19, RowY(row) + 20, kBlack) < 40 ||
                Near(IconOfRow(p, row), kIconNormal) != (row >= 17))
                return false;
        return true;
    }
};

// The rows' band [RowY(first), RowY(first + count)) of a against the band `shift` rows lower in b.
bool RowsMovedDown(const Picture& a, const Picture& b, int first, int count, int shift) {
    for (int y = RowY(first); y < RowY(first + count); ++y)
        for (int x = 0; x < 700; ++x)
            if (a.At(x, y) != b.At(x, y + 24 * shift))
                return false;
    return true;
}

// With more lines than rows, one step towards the oldest moves every row down by one and shows
// the line before; one step back shows the newest again, and only a step past the newest closes
// the screen. The wheel and the arrow keys step alike.
TEST_F(LongBacklogScreen, StepsMoveTheViewByALineAndOnlyAStepPastTheNewestCloses) {
    struct Steps {
        const char* what;
        std::function<bool(testsupport::XInput&)> back;
        std::function<bool(testsupport::XInput&)> forward;
    };
    const Steps ways[] = {
        {"the wheel", [](testsupport::XInput& x) { return x.Wheel(1); },
         [](testsupport::XInput& x) { return x.Wheel(-1); }},
        {"the arrow keys", [](testsupport::XInput& x) { return x.TapKey("Up"); },
         [](testsupport::XInput& x) { return x.TapKey("Down"); }},
    };
    int n = 0;
    for (const Steps& way : ways) {
        SCOPED_TRACE(way.what);
        ++n;
        Picture newest;
        ASSERT_NO_FATAL_FAILURE(OpenWithTheWheel(n, newest));
        ASSERT_TRUE(way.back(x_));
        Picture older;
        ASSERT_TRUE(SteadySoon(*program_, older, [&](const Picture& p) {
            return p.pixels != newest.pixels;
        })) << "the view did not move towards the oldest line";
        EXPECT_TRUE(RowsMovedDown(newest, older, 0, 19, 1))
            << "rows 1 to 19 do not show what rows 0 to 18 showed";
        EXPECT_GT(OtherThan(older, kTextX, RowY(0), kTextX + 7 * 19, RowY(0) + 20, kBlack), 40)
            << "the line before the view's first is not shown in row 0";
        EXPECT_EQ(
            OtherThan(older, kKnobX, kKnobNewestY, kKnobX + kKnobW, kKnobNewestY + kKnobH, kBlack),
            0)
            << "the knob's picture stayed behind where it was";
        ASSERT_TRUE(way.forward(x_));
        Picture again;
        EXPECT_TRUE(SteadySoon(*program_, again, [&](const Picture& p) {
            return p.pixels == newest.pixels;
        })) << "a step towards the newest did not show the newest lines again";
        EXPECT_EQ(Count("CLOSED"), n - 1)
            << "a step that still had lines to show closed the screen";
        ASSERT_TRUE(way.forward(x_));
        ASSERT_NO_FATAL_FAILURE(ExpectClosed(n));
    }
}

} // namespace
