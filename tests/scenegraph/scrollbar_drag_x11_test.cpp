// A scroll bar of the real Tessaloom program dragged through the X server as a quick hand drags
// it: pressed on the knob, three moves 30 ms apart, let go at once after the last. The knob ends
// where the button was let go (held to the track's ends), and so does the value the script reads
// from the bar, which it shows as a red mark; on a bare X server and under openbox.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/game_folder.h"
#include "tests/support/golden.h"
#include "tests/support/window_manager.h"
#include "tests/support/x_input.h"
#include "tests/support/x_readback.h"
#include "tests/support/x_screen.h"

namespace {

using testsupport::Picture;

// The bar as the demo's configuration screen has its music bar: a track from x 300 to 696 at y
// 222, 396 points (the last index 395), a knob 24 wide and 16 high that starts at 220 per mille.
constexpr int TrackLeft = 300;
constexpr int LastIndex = 395;
constexpr int KnobW = 24, KnobH = 16;
constexpr int KnobTop = 222;
constexpr int FollowSpan = 696 + KnobW - TrackLeft; // the drag's span along x
// The script's mark of the value it read last: x 300 + value x 396, at y 300.
constexpr int MarkY = 300;

const char Script[] =
    "// a scroll bar and the value it gives\r\n"
    "chapter main\r\n{\r\n"
    "\tCreateColor(\"back\", 0, 0, 0, 800, 600, #204060);\r\n"
    "\tCreateScrollbar(\"bar\", 60, 300, 222, 696, 222, 220, HORIZONTAL, \"cg/knob.png\");\r\n"
    "\t$v = ScrollbarValue(\"bar\");\r\n"
    "\t$ix = $v * 396;\r\n"
    "\t$ix = $ix + 300;\r\n"
    "\tCreateColor(\"mark\", 70, $ix, 300, 4, 20, #ff0000);\r\n"
    "\tdebugmessage READY;\r\n"
    "\twhile (1) {\r\n"
    "\t\tselect {\r\n"
    "\t\t\tcase \"bar\": {\r\n"
    "\t\t\t\t$v = ScrollbarValue(\"bar\");\r\n"
    "\t\t\t\t$ix = $v * 396;\r\n"
    "\t\t\t\t$ix = $ix + 300;\r\n"
    "\t\t\t\tDelete(\"mark\");\r\n"
    "\t\t\t\tCreateColor(\"mark\", 70, $ix, 300, 4, 20, #ff0000);\r\n"
    "\t\t\t\twait 10;\r\n"
    "\t\t\t}\r\n"
    "\t\t}\r\n"
    "\t}\r\n"
    "}\r\n";

int Red(uint32_t c) {
    return static_cast<int>(c >> 16 & 0xFF);
}
int Green(uint32_t c) {
    return static_cast<int>(c >> 8 & 0xFF);
}
int Blue(uint32_t c) {
    return static_cast<int>(c & 0xFF);
}

// The left edge of the white knob on its row, -1 when there is none.
int KnobX(const Picture& p) {
    for (int x = TrackLeft - 20; x < 760; ++x) {
        const uint32_t c = p.At(x, KnobTop + KnobH / 2);
        if (Red(c) > 240 && Green(c) > 240 && Blue(c) > 240)
            return x;
    }
    return -1;
}

// The left edge of the red mark, -1 when there is none.
int MarkX(const Picture& p) {
    for (int x = TrackLeft - 20; x < 760; ++x) {
        const uint32_t c = p.At(x, MarkY + 10);
        if (Red(c) > 200 && Green(c) < 60 && Blue(c) < 60)
            return x;
    }
    return -1;
}

// Where the knob goes for a pointer let go at x: its point along the follow span, held to the
// track.
int KnobXFor(int x) {
    if (x <= TrackLeft)
        return TrackLeft;
    if (x >= TrackLeft + FollowSpan)
        return TrackLeft + LastIndex;
    return TrackLeft + (x - TrackLeft) * LastIndex / FollowSpan;
}

class ScrollbarDrag : public ::testing::TestWithParam<bool> {};

// Each drag starts from the knob's middle where the last one left it.
TEST_P(ScrollbarDrag, AQuickDragEndsWithTheKnobWhereTheButtonWasLetGo) {
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    testsupport::WindowManager manager;
    if (GetParam()) {
        const testsupport::WindowManager::Outcome outcome = manager.Start();
        if (outcome == testsupport::WindowManager::NotInstalled)
            GTEST_SKIP() << manager.Failure();
        ASSERT_EQ(outcome, testsupport::WindowManager::Managing) << manager.Failure();
    }
    testsupport::GameFolder g = testsupport::MakeGameFolder("scrollbar-drag");
    testsupport::WriteFile(g.root + "/script/start.txt", Script);
    ASSERT_TRUE(testsupport::WritePng(g.root + "/cg/knob.png",
                                      testsupport::FilledPicture(KnobW, KnobH, 0xFFFFFFFFu)));
    testsupport::RunningProgram program(testsupport::WindowedProgramOptions(g, 180000));
    ASSERT_TRUE(program.WaitForErr("Debug Information: READY", testsupport::AsLongAsItRuns))
        << program.ErrSoFar();
    // The program's viewable window highest in the stack: the game window, not the backdrop
    // kept under it with the same title.
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ready());
    unsigned long window = 0;
    for (const long long end = testsupport::NowMs() + 20000; !window && testsupport::NowMs() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        window = screen.TopmostOf(program.Pid());
    ASSERT_NE(window, 0u) << "no game window";
    ASSERT_TRUE(x.Focus(window));

    // The knob and the mark once the picture shows them and stays the same.
    auto settled = [&](int* knob, int* mark) {
        Picture previous;
        for (const long long end = testsupport::NowMs() + 15000; testsupport::NowMs() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
            Picture p;
            if (!x.ReadWindow(window, p) || KnobX(p) < 0 || MarkX(p) < 0) {
                previous = Picture{};
                continue;
            }
            if (!previous.Empty() && previous.pixels == p.pixels) {
                *knob = KnobX(p);
                *mark = MarkX(p);
                return true;
            }
            previous = p;
        }
        return false;
    };
    // Until the picture shows the knob at x and the mark at its value.
    auto reaches = [&](int knobX) {
        for (const long long end = testsupport::NowMs() + 15000; testsupport::NowMs() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
            Picture p;
            if (!x.ReadWindow(window, p))
                continue;
            const int k = KnobX(p);
            if (k >= 0 && std::abs(k - knobX) <= 1 &&
                std::abs(MarkX(p) - (TrackLeft + (k - TrackLeft) * 396 / LastIndex)) <= 2)
                return true;
        }
        return false;
    };
    int knob = -1, mark = -1;
    ASSERT_TRUE(settled(&knob, &mark)) << "no knob and mark shown\n" << program.ErrSoFar();
    EXPECT_EQ(knob, TrackLeft + 220 * LastIndex / 1000);

    // The first as the configuration screen's music knob was dragged: from its start to x 700.
    const int releases[] = {700, 250, 600, 780, 450};
    const int y = KnobTop + KnobH / 2;
    for (const int to : releases) {
        SCOPED_TRACE("let go at x " + std::to_string(to));
        const int from = knob + KnobW / 2;
        // The pointer comes onto the knob as a hand would, and rests there a moment.
        ASSERT_TRUE(x.MoveTo(window, from - 3, y));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ASSERT_TRUE(x.MoveTo(window, from, y));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(x.Press(1));
        for (int step = 1; step <= 3; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ASSERT_TRUE(x.MoveTo(window, from + (to - from) * step / 3, y));
        }
        ASSERT_TRUE(x.Release(1));
        // The program has taken the release once the knob stands where it was let go and the
        // script's mark shows the value read there; only then does the pointer go away, so that
        // nothing but the release decides where the knob ends.
        EXPECT_TRUE(reaches(KnobXFor(to))) << "the knob did not come to the release\n"
                                           << program.ErrSoFar();
        ASSERT_TRUE(x.MoveTo(window, 400, 500));
        ASSERT_TRUE(settled(&knob, &mark)) << program.ErrSoFar();
        EXPECT_NEAR(knob, KnobXFor(to), 1) << "the knob stopped away from the release";
        // The script read the bar once more after the release: its mark stands at the knob's
        // value (x 300 + index / 395 x 396).
        EXPECT_NEAR(mark, TrackLeft + (knob - TrackLeft) * 396 / LastIndex, 2)
            << "the value the script read is not the knob's";
    }
    program.Kill();
}

INSTANTIATE_TEST_SUITE_P(Servers, ScrollbarDrag, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "UnderOpenbox" : "OnABareServer";
                         });

} // namespace
