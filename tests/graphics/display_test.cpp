// The display back end without a window: the dirty rectangle, frame pacing on an injected clock,
// the software scalers (nearest against the pixel under each point, smoothed against worked
// values), and the hardware presenter's 4:3 sizes.
#include "core/engine.h"
#include "graphics/presenters.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace q2 {
namespace {

// Right and bottom are exclusive: a rectangle at x 10 with width 30 has right edge 40.
struct Edges {
    int32_t left, top, right, bottom;
};

// The empty flag is checked as well as the edges, because a rectangle can carry plausible edges
// and still be marked empty.
void ExpectEdges(const DirtyRect& rect, const Edges& want) {
    EXPECT_EQ(rect.empty, 0);
    EXPECT_EQ(rect.left, want.left);
    EXPECT_EQ(rect.top, want.top);
    EXPECT_EQ(rect.right, want.right);
    EXPECT_EQ(rect.bottom, want.bottom);
}

// Arguments of one AddDirtyRect call: a position and a size, not edges.
struct Add {
    int32_t x, y, w, h;
};

// The presenter is only installed, not called: AddDirtyRect looks at the slot to decide whether to
// grow the rectangle. The wanted edges are ignored when empty is true.
struct DirtyCase {
    const char* name;
    ScreenPresentFn presenter;
    std::vector<Add> adds;
    bool empty;
    Edges want;
};

// The dirty rectangle and the presenter slot live in the global screen record, so one is cleared
// before each case and the other put back to null after it.
class DirtyRectTest : public ::testing::TestWithParam<DirtyCase> {
  protected:
    void SetUp() override { ClearDirtyRect(Screen().dirty); }
    void TearDown() override { Screen().slots.ScreenPresentSlot = nullptr; }
};

TEST_P(DirtyRectTest, UnionsClipsAndGrows) {
    const DirtyCase& c = GetParam();
    Screen().slots.ScreenPresentSlot = c.presenter;
    for (const Add& a : c.adds)
        AddDirtyRect(a.x, a.y, a.w, a.h);
    // An empty rectangle has its edges at -1, which is why the cases include a real coordinate of
    // -1: it must be clipped to 0 and not be taken for the unset value.
    if (c.empty) {
        EXPECT_EQ(DirtyRectIsEmpty(Screen().dirty), 1);
        EXPECT_EQ(Screen().dirty.left, -1);
        EXPECT_EQ(Screen().dirty.bottom, -1);
    } else {
        ExpectEdges(Screen().dirty, c.want);
    }
}

// Added rectangles are clipped to 800x600, joined by smallest left and top and largest right and
// bottom, and grown by one pixel for scaling presenters. At x 0, y 10, size 5x5, growth gives 0,9
// to 6,16, since the left edge cannot leave the screen. With a size of INT32_MAX, position plus
// size does not fit in 32 bits, so the sum must not wrap before it is clipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirtyRectTest,
    ::testing::Values(
        DirtyCase{"BitBltExactEdges", PresentBitBlt, {{10, 20, 30, 40}}, false, {10, 20, 40, 60}},
        DirtyCase{"ScaledGrowsOnePixel",
                  PresentScaledNearest,
                  {{10, 20, 30, 40}},
                  false,
                  {9, 19, 41, 61}},
        DirtyCase{"WholeScreenNotGrownPastEdges",
                  PresentDirect3D,
                  {{0, 0, 800, 600}},
                  false,
                  {0, 0, 800, 600}},
        DirtyCase{"UnionTakesMinAndMax",
                  PresentBitBlt,
                  {{100, 50, 10, 10}, {20, 300, 5, 5}},
                  false,
                  {20, 50, 110, 305}},
        DirtyCase{"MinusOneIsClippedNotUnset",
                  PresentBitBlt,
                  {{-1, 5, 11, 10}, {100, 100, 1, 1}},
                  false,
                  {0, 5, 101, 101}},
        DirtyCase{"NegativeTopClipped", PresentBitBlt, {{5, -50, 10, 60}}, false, {5, 0, 15, 10}},
        DirtyCase{"BeyondRightClipped",
                  PresentBitBlt,
                  {{790, 590, 100, 100}},
                  false,
                  {790, 590, 800, 600}},
        DirtyCase{"HugeSizeDoesNotWrap",
                  PresentBitBlt,
                  {{10, 10, INT32_MAX, INT32_MAX}},
                  false,
                  {10, 10, 800, 600}},
        DirtyCase{"WhollyOutsideAddsNothing",
                  PresentScaledBilinear,
                  {{900, 10, 10, 10}, {-30, -30, 20, 20}},
                  true,
                  {}},
        DirtyCase{"ZeroSizeAddsNothing", PresentBitBlt, {{10, 10, 0, 5}, {10, 10, 5, 0}}, true, {}},
        DirtyCase{"GrowthAtLeftEdgeOnlyInside",
                  PresentScaledNearest,
                  {{0, 10, 5, 5}},
                  false,
                  {0, 9, 6, 16}}),
    [](const ::testing::TestParamInfo<DirtyCase>& info) { return std::string(info.param.name); });

// Shrinking moves each edge in by one pixel unless it lies on the screen border, where growth
// could not have moved it. For 0,5 to 3,600 the left and bottom edges stay, while top becomes 6
// and right becomes 2.
TEST(DirtyRectShrink, UndoesTheGrowthExceptAtScreenEdges) {
    struct Case {
        Edges grown, want;
        int result;
    } cases[] = {
        {{9, 19, 41, 61}, {10, 20, 40, 60}, 1},
        {{0, 0, 800, 600}, {0, 0, 800, 600}, 1},
        {{0, 5, 3, 600}, {0, 6, 2, 600}, 1},
        {{10, 10, 12, 12}, {10, 10, 12, 12}, 0}, // would be empty: left as it was
    };
    for (const Case& c : cases) {
        DirtyRect rect{c.grown.left, c.grown.top, c.grown.right, c.grown.bottom, 0};
        EXPECT_EQ(ShrinkDirtyRect(rect), c.result);
        ExpectEdges(rect, c.want);
    }
    DirtyRect empty{};
    ClearDirtyRect(empty);
    EXPECT_EQ(ShrinkDirtyRect(empty), 0);
}

// Adding 10,20 with size 30x40 stores 9,19 to 41,61 for this presenter, and PrepareScaledRect
// takes the extra pixel off again before scaling.
TEST(DirtyRectShrink, ScaledPresentersSeeTheAddedRectangleAgain) {
    ClearDirtyRect(Screen().dirty);
    Screen().slots.ScreenPresentSlot = PresentScaledBilinear;
    AddDirtyRect(10, 20, 30, 40);
    ASSERT_EQ(PrepareScaledRect(Screen().dirty), 1);
    ExpectEdges(Screen().dirty, {10, 20, 40, 60});
    Screen().slots.ScreenPresentSlot = nullptr;
}

// The box runs from the smallest to the largest corner, 90,40 to 310,210. Clip32 counts bytes
// across, so its left of 480 is pixel 120; its right side lies beyond 310 and its height stops the
// box at row 100.
TEST(DirtySprite, BoxOfProjectedCornersClippedToTheSprite) {
    auto transform = std::make_unique<SpriteTransform>();
    transform->CornerCount = 4;
    const int16_t xs[4] = {100, 300, 310, 90};
    const int16_t ys[4] = {50, 40, 200, 210};
    std::memcpy(transform->ScreenX, xs, sizeof xs);
    std::memcpy(transform->ScreenY, ys, sizeof ys);
    ByteClipRect clip{120 * 4, 0, 1000 * 4, 100};
    Sprite sprite{};
    sprite.Transform = transform.get();
    sprite.Clip32 = &clip;

    ClearDirtyRect(Screen().dirty);
    Screen().slots.ScreenPresentSlot = PresentBitBlt;
    AddDirtySprite(&sprite);
    ExpectEdges(Screen().dirty, {120, 40, 310, 100});

    // Without a clip rectangle the whole corner box counts, grown by one pixel on each side for
    // the scaling presenter.
    ClearDirtyRect(Screen().dirty);
    Screen().slots.ScreenPresentSlot = PresentScaledNearest;
    sprite.Clip32 = nullptr;
    AddDirtySprite(&sprite);
    ExpectEdges(Screen().dirty, {89, 39, 311, 211});
    Screen().slots.ScreenPresentSlot = nullptr;
}

// Each time is 1000 divided by the rate with the fraction dropped: 60 gives 16 and 30 gives 33.
// Times and rates must stay paired by index.
TEST(FrameTables, TimesAndRatesAsTabled) {
    ScreenRecord screen{};
    ASSERT_EQ(InitFrameRates(screen), 1);
    const int32_t times[FrameTableSize] = {1, 2, 4, 8, 16, 20, 25, 33, 50, 100, 200, 250, 500};
    const double rates[FrameTableSize] = {960, 480, 240, 120, 60, 50, 40, 30, 20, 10, 5, 4, 2};
    for (int i = 0; i < FrameTableSize; ++i) {
        EXPECT_EQ(screen.FrameTimes[i], times[i]) << i;
        EXPECT_EQ(screen.FrameRates[i], rates[i]) << i;
    }
    EXPECT_EQ(screen.FrameRateIndex, 4);
}

// A clock that only moves when the pacer waits or the test says so.
std::atomic<uint32_t> g_now{0};
// Divides the frame time, so 2.0 halves the budget. It is global and read through FakeFactor,
// hence the reset in TearDown.
double g_factor = 1.0;
// Records each wait the pacer asks for. An empty list means it did not wait at all, which differs
// from a wait of 0 ms.
std::vector<uint32_t> g_waits;

uint32_t FakeNow() {
    return g_now.load();
}
double FakeFactor() {
    return g_factor;
}
// Moves the clock on as a real wait would, so the tick the pacer reads afterwards includes the
// time waited.
void FakeWait(uint32_t ms) {
    g_waits.push_back(ms);
    g_now += ms;
}

class PaceFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InitFrameRates(Screen());
        g_waits.clear();
        g_now = 5000;
        // Equal to the clock, so a frame paced straight away has used none of its budget.
        Screen().last_tick = 5000;
        const FramePacer pacer{FakeNow, FakeFactor, FakeWait};
        SetFramePacer(&pacer);
    }
    void TearDown() override {
        SetFramePacer(nullptr);
        g_factor = 1.0;
        // The present test leaves its counting function in the slot; clearing the slots keeps it
        // out of later tests.
        Screen().slots = {};
    }
};

// The wait is 16 divided by the factor, fraction dropped, less the drawing time, and not below
// zero. Factor 1.5 gives 10, factor 2.0 with 3 ms of drawing gives 8 - 3 = 5, and factor 32 gives
// 0.
TEST_F(PaceFrameTest, WaitsTheFrameTimeDividedByTheFactor) {
    struct Case {
        double factor;
        uint32_t drawing_ms;
        uint32_t wait;
    } cases[] = {
        {1.0, 0, 16}, {1.5, 0, 10}, {1.0, 5, 11}, {2.0, 3, 5},
        {32.0, 0, 0}, {1.0, 16, 0}, {1.0, 40, 0}, // a slow frame waits not at all
    };
    for (const Case& c : cases) {
        g_factor = c.factor;
        g_waits.clear();
        // Taken from the record, not from a constant, because the cases run on one continuing
        // clock and each starts where the last frame ended.
        const uint32_t start = Screen().last_tick;
        g_now = start + c.drawing_ms;
        const uint32_t tick = PaceFrame();
        if (c.wait == 0) {
            EXPECT_TRUE(g_waits.empty()) << c.factor << " " << c.drawing_ms;
        } else {
            ASSERT_EQ(g_waits.size(), 1u);
            EXPECT_EQ(g_waits[0], c.wait) << c.factor << " " << c.drawing_ms;
        }
        // The next budget starts when this frame's wait ended.
        EXPECT_EQ(tick, start + c.drawing_ms + c.wait);
        EXPECT_EQ(Screen().last_tick, tick);
    }
}

TEST_F(PaceFrameTest, TickWrapIsMeasuredUnsigned) {
    // Four ticks reach 0 and two more reach 2, so 6 ms have passed and 16 - 6 = 10 remain.
    // Comparing the two ticks directly would see the clock run backwards.
    Screen().last_tick = 0xFFFFFFFCu;
    g_now = 2; // 6 ms later across the wrap
    PaceFrame();
    ASSERT_EQ(g_waits.size(), 1u);
    EXPECT_EQ(g_waits[0], 10u);
}

int g_presents = 0;
// Stands in the presenter slot, so PresentFrame can be tested without a window or surfaces.
void CountPresent() {
    ++g_presents;
}

TEST_F(PaceFrameTest, PresentFramePresentsOnlyWhatWasDrawnButAlwaysPaces) {
    ScreenRecord& screen = Screen();
    screen.slots.ScreenPresentSlot = CountPresent;
    g_presents = 0;
    // With drawn at 0 the rectangle is dropped without a present, so it does not carry over into
    // the next frame, but the frame still takes its time.
    screen.drawn = 0;
    AddDirtyRect(1, 2, 3, 4);
    PresentFrame();
    EXPECT_EQ(g_presents, 0);
    EXPECT_EQ(DirtyRectIsEmpty(screen.dirty), 1);
    EXPECT_EQ(g_waits.size(), 1u);

    // Same rectangle, now with drawn set: one present, after which PresentFrame resets the flag
    // itself, so the next frame needs a new lock to be shown.
    screen.drawn = 1;
    AddDirtyRect(1, 2, 3, 4);
    PresentFrame();
    EXPECT_EQ(g_presents, 1);
    EXPECT_EQ(screen.drawn, 0);
    EXPECT_EQ(DirtyRectIsEmpty(screen.dirty), 1);
    EXPECT_EQ(g_waits.size(), 2u);
}

// The engine's own wait, on a budget of minutes: only the events can end it in time.
double SlowFactor() {
    // Dividing the 16 ms frame time by this gives 600000 ms, a budget of ten minutes.
    return 16.0 / 600000.0;
}

class PaceFrameEventTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(InitEngineEvents(), 1);
        InitFrameRates(Screen());
        g_now = 100;
        Screen().last_tick = 100;
        // A null wait function selects the engine's own wait on its events. The fake clock never
        // moves here, so no drawing time is subtracted from the budget.
        const FramePacer pacer{FakeNow, SlowFactor, nullptr};
        SetFramePacer(&pacer);
    }
    void TearDown() override { SetFramePacer(nullptr); }
};

TEST_F(PaceFrameEventTest, StateChangeCutsTheWait) {
    // Set before the frame it is reset and does not count; set during the wait it ends it.
    plat::SetEvent(Core.StateChangedEvent);
    // Signals 100 ms in, from another thread, because the pacing call blocks this one.
    std::thread changer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        plat::SetEvent(Core.StateChangedEvent);
    });
    const auto start = std::chrono::steady_clock::now();
    PaceFrame();
    const auto waited = std::chrono::steady_clock::now() - start;
    // Joined after the time is taken, so the thread's own end is not counted, and before the
    // checks, because a std::thread still joinable when destroyed ends the program.
    changer.join();
    // The lower bound shows that the signal set beforehand did not end the wait; 90 instead of 100
    // leaves room for timer error. The upper bound is far below the ten-minute budget.
    EXPECT_GE(waited, std::chrono::milliseconds(90));
    EXPECT_LT(waited, std::chrono::seconds(60));
}

// Unlike a state change, a quit set before the frame counts. Pacing must leave it set, or the
// second frame would wait out its whole budget.
TEST_F(PaceFrameEventTest, QuitCutsTheWaitAndStaysSet) {
    plat::SetEvent(Core.QuitEvent);
    const auto start = std::chrono::steady_clock::now();
    PaceFrame();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(plat::IsSignalled(Core.QuitEvent), 1);
    PaceFrame(); // every later frame too
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    // The event belongs to the global Core and nothing else in the test clears it, so later pacing
    // would be cut short.
    plat::ResetEvent(Core.QuitEvent);
}

// Width is four thirds of the height, rounded: 800 gives 1066.67, so 1067. Where that is wider
// than the mode, the height gives way: 1024 would need 1365 of 1280 columns, so the size becomes
// 1280x960.
TEST(Direct3DSizes, FourThirdsOfTheUsableHeight) {
    struct Case {
        int32_t mode_w, mode_h, want_w, want_h;
    } cases[] = {
        {1280, 1024, 1280, 960}, {1920, 1080, 1440, 1080}, {1366, 768, 1024, 768},
        {1024, 768, 1024, 768},  {800, 600, 800, 600},     {1280, 800, 1067, 800},
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        Direct3DBackBufferSize(c.mode_w, c.mode_h, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.mode_w << "x" << c.mode_h;
        EXPECT_EQ(h, c.want_h) << c.mode_w << "x" << c.mode_h;
    }
}

// Each edge is multiplied by viewport size over picture size and rounded to nearest: at 1440 wide,
// 799 * 1.8 = 1438.2 gives 1438. A rectangle without width returns 0, though its mapped edges are
// still written.
TEST(ViewportMapping, EdgesScaleAndRoundWithinTheViewport) {
    struct Case {
        Edges dirty;
        int32_t vw, vh;
        int result;
        ViewRect want;
    } cases[] = {
        {{0, 0, 800, 600}, 1280, 960, 1, {0, 0, 1280, 960}},
        {{100, 100, 200, 200}, 1280, 960, 1, {160, 160, 320, 320}},
        {{100, 100, 200, 200}, 1000, 750, 1, {125, 125, 250, 250}},
        {{1, 1, 3, 3}, 1067, 800, 1, {1, 1, 4, 4}},
        {{799, 599, 800, 600}, 1440, 1080, 1, {1438, 1078, 1440, 1080}},
        {{10, 10, 10, 20}, 1280, 960, 0, {16, 16, 16, 32}},
    };
    for (const Case& c : cases) {
        DirtyRect dirty{c.dirty.left, c.dirty.top, c.dirty.right, c.dirty.bottom, 0};
        ViewRect got{};
        EXPECT_EQ(MapRectToViewport(dirty, c.vw, c.vh, &got), c.result);
        EXPECT_EQ(got.left, c.want.left);
        EXPECT_EQ(got.top, c.want.top);
        EXPECT_EQ(got.right, c.want.right);
        EXPECT_EQ(got.bottom, c.want.bottom);
    }
}

// An independent scaler: each output pixel computed alone, in 16.16 fixed point, straight from
// the picture's own memory layout.
uint32_t ReferenceNearest(const DibSurface& src, int32_t x, int32_t y, int32_t sx, int32_t sy) {
    // The top 16 bits of the product are the picture coordinate: at 1280 wide the step is 40960,
    // so x = 3 gives 122880 >> 16 = 1.
    const uint32_t col = static_cast<uint32_t>(x) * sx, row = static_cast<uint32_t>(y) * sy;
    return src.pixels[(row >> 16) * 800 + (col >> 16)];
}

// Owns both surfaces and frees them on any exit from the scope. It must not be copied, as both
// copies would free the same pair. The screen record only borrows the pointers.
struct Surfaces {
    DibSurface* source;
    DibSurface* view;
    ~Surfaces() {
        FreeDibSurface(source);
        FreeDibSurface(view);
    }
};

// A fixed seed gives the same noise on each run. Neighbouring pixels differ, so a scaler that
// picks a pixel one off is noticed, which a flat fill would hide.
void FillPattern(DibSurface& surface) {
    uint32_t state = 12345;
    for (int32_t i = 0; i < surface.width * surface.height; ++i) {
        state = state * 1103515245u + 12345u;
        surface.pixels[i] = state ^ (state >> 13);
    }
}

struct ScaleCase {
    const char* name;
    int32_t vw, vh;
};

class ScalerTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScalerTest, NearestViewportTakesThePixelUnderEachPointIncludingTheLastRow) {
    const ScaleCase& c = GetParam();
    Surfaces s{CreateDibSurface(800, 600), CreateDibSurface(c.vw, c.vh)};
    ASSERT_NE(s.source, nullptr);
    ASSERT_NE(s.view, nullptr);
    FillPattern(*s.source);
    ScreenRecord& screen = Screen();
    screen.back_buffer = s.source;
    screen.viewport_surface = s.view;
    // The division drops its fraction, so the last column times the step stays below 800 << 16 and
    // the lookup cannot run past the picture. At 1067 the step is 49136 and column 1066 still
    // lands on 799.
    screen.scale_x = (800 << 16) / c.vw;
    screen.scale_y = (600 << 16) / c.vh;
    screen.slots.ScreenPresentSlot = PresentScaledNearest;
    ClearDirtyRect(screen.dirty);
    // Added after the presenter is in its slot, because the growth it applies depends on that
    // presenter.
    AddDirtyRect(0, 0, 800, 600);
    screen.slots.ScreenPresentSlot();

    int mismatches = 0;
    for (int32_t y = 0; y < c.vh; ++y)
        for (int32_t x = 0; x < c.vw; ++x) {
            const uint32_t want = ReferenceNearest(*s.source, x, y, screen.scale_x, screen.scale_y);
            // The counter goes up only on a mismatch, and only the first four are printed, so a
            // broken scaler does not report a million pixels one by one.
            if (s.view->pixels[y * c.vw + x] != want && ++mismatches < 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
        }
    EXPECT_EQ(mismatches, 0);
    // The last row of the viewport comes from the last picture row.
    EXPECT_EQ((static_cast<uint32_t>(c.vh - 1) * screen.scale_y) >> 16, 599u);
    // Cleared before the surfaces are freed at the end of the scope, or the global record would
    // keep dangling pointers.
    screen.back_buffer = screen.viewport_surface = nullptr;
    screen.slots = {};
}

// 1600x1200 is an exact doubling, 1280x960 a ratio of 1.6, and 1067 wide does not divide evenly,
// which tests the truncated step.
INSTANTIATE_TEST_SUITE_P(Cases, ScalerTest,
                         ::testing::Values(ScaleCase{"Nearest1280", 1280, 960},
                                           ScaleCase{"Nearest1067", 1067, 800},
                                           ScaleCase{"Nearest1600", 1600, 1200}),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) {
                             return std::string(info.param.name);
                         });

// The smoothed presenter on a black picture with a few grey pixels (every byte alike): at
// 1600x1200 each output step is half a pixel (fx, fy = 128), at 800x600 none. Per byte:
// top = (p00 (255 - fx) >> 8) + (p01 fx >> 8), likewise bottom, v = (top (255 - fy) >> 8) +
// (bottom fy >> 8); the last picture row is its own row below.
TEST(ScaledPresent, BilinearSamplesOfAKnownPicture) {
    struct Sample {
        int32_t vw, vh, x, y;
        uint8_t level;
    };
    const Sample samples[] = {
        {1600, 1200, 0, 0, 0},      // all black around
        {1600, 1200, 1, 0, 126},    // half of 255: 127, then 255 * 127 >> 8
        {1600, 1200, 2, 0, 253},    // 255 whole: 254, then 253
        {1600, 1200, 3, 0, 125},    // half of 255 from the left: 126, then 125
        {1600, 1200, 2, 1, 126},    // 254 above, black below, half way down
        {1600, 1200, 20, 20, 198},  // 200 whole: 199, then 198
        {1600, 1200, 21, 21, 49},   // 200 a quarter: 99, then 127 * 99 >> 8
        {1600, 1200, 0, 1199, 197}, // the last row below itself: 98 + 99
        {800, 600, 10, 10, 198},    // one to one still weighs 255 / 256 twice
        {800, 600, 1, 0, 253},
        {800, 600, 0, 599, 198},
    };
    for (const Sample& k : samples) {
        SCOPED_TRACE(testing::Message() << k.vw << "x" << k.vh << " at " << k.x << "," << k.y);
        Surfaces s{CreateDibSurface(800, 600), CreateDibSurface(k.vw, k.vh)};
        ASSERT_NE(s.source, nullptr);
        ASSERT_NE(s.view, nullptr);
        std::fill(s.source->pixels, s.source->pixels + 800 * 600, 0u);
        // Three isolated points: white in the top row, 200 inside the picture and 200 in the last
        // row. At double size they fall on 2,0 and 20,20 and 0,1198, and the samples are taken at
        // or beside those.
        s.source->pixels[0 * 800 + 1] = 0xFFFFFFFFu;
        s.source->pixels[10 * 800 + 10] = 0xC8C8C8C8u;
        s.source->pixels[599 * 800 + 0] = 0xC8C8C8C8u;
        ScreenRecord& screen = Screen();
        screen.back_buffer = s.source;
        screen.viewport_surface = s.view;
        screen.scale_x = (800 << 16) / k.vw;
        screen.scale_y = (600 << 16) / k.vh;
        screen.slots.ScreenPresentSlot = PresentScaledBilinear;
        ClearDirtyRect(screen.dirty);
        AddDirtyRect(0, 0, 800, 600);
        screen.slots.ScreenPresentSlot();
        // The multiplication repeats the level in all four bytes: 126 is 0x7E and gives
        // 0x7E7E7E7E. The top byte is blended like the others.
        EXPECT_EQ(s.view->pixels[k.y * k.vw + k.x], k.level * 0x01010101u);
        screen.back_buffer = screen.viewport_surface = nullptr;
        screen.slots = {};
    }
}

// At 1000x750 the factor is 1.25, so 100 to 200 maps to 125 to 250. The stored rectangle is one
// pixel larger; if that growth were not undone first, column 124 would lose its marker.
TEST(ScaledPresent, OnlyTheMappedRectangleIsWritten) {
    Surfaces s{CreateDibSurface(800, 600), CreateDibSurface(1000, 750)};
    FillPattern(*s.source);
    ScreenRecord& screen = Screen();
    screen.back_buffer = s.source;
    screen.viewport_surface = s.view;
    screen.scale_x = (800 << 16) / 1000;
    screen.scale_y = (600 << 16) / 750;
    screen.slots.ScreenPresentSlot = PresentScaledNearest;
    const uint32_t marker = 0x12345678;
    std::fill(s.view->pixels, s.view->pixels + 1000 * 750, marker);
    ClearDirtyRect(screen.dirty);
    AddDirtyRect(100, 100, 100, 100); // viewport 125..250
    PresentScaledNearest();
    for (int32_t y = 0; y < 750; ++y)
        for (int32_t x = 0; x < 1000; ++x) {
            const bool inside = x >= 125 && x < 250 && y >= 125 && y < 250;
            const uint32_t got = s.view->pixels[y * 1000 + x];
            if (inside)
                ASSERT_EQ(got, ReferenceNearest(*s.source, x, y, screen.scale_x, screen.scale_y))
                    << x << "," << y;
            else
                ASSERT_EQ(got, marker) << x << "," << y;
        }

    // A rectangle that was wholly outside the screen presents nothing.
    std::fill(s.view->pixels, s.view->pixels + 1000 * 750, marker);
    // Set directly, because AddDirtyRect would have discarded it and the presenter's own check
    // would not be reached.
    screen.dirty = DirtyRect{900, 700, 950, 800, 0};
    PresentScaledNearest();
    EXPECT_EQ(std::count(s.view->pixels, s.view->pixels + 1000 * 750, marker), 1000 * 750);
    screen.back_buffer = screen.viewport_surface = nullptr;
    screen.slots = {};
}

// The weights add up to 255 while the shift divides by 256, so each pass loses a little: 255
// becomes 254, then 253, or 0xFD. Half of 255 gives 127, then 126, or 0x7E. With both fractions at
// 255 only the fourth pixel counts, and 0x10 goes to 15, then 14.
TEST(BilinearBlend, WeightsAndClamp) {
    EXPECT_EQ(BlendBilinear(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0), 0xFDFDFDFDu);
    EXPECT_EQ(BlendBilinear(0x00000000, 0x00FF0000, 0, 0x00FF0000, 128, 0), 0x007E0000u);
    EXPECT_EQ(BlendBilinear(0x10203040, 0x10203040, 0x10203040, 0x10203040, 255, 255), 0x0E1E2E3Eu);
}

// Two spare rows follow the visible ones: 55200 bytes of picture, 58880 in all. The row table
// covers the spare rows too, and the whole allocation starts at zero. A width or height of zero or
// less yields no surface.
TEST(DibSurfaces, SpareRowsAndRowTable) {
    DibSurface* surface = CreateDibSurface(460, 30);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->valid, 1);
    EXPECT_EQ(surface->byte_size, 460 * 30 * 4);
    EXPECT_EQ(surface->byte_size_full, 460 * 32 * 4);
    for (int row = 0; row < 32; ++row)
        EXPECT_EQ(surface->rows[row], surface->pixels + row * 460);
    for (int i = 0; i < 460 * 32; ++i)
        ASSERT_EQ(surface->pixels[i], 0u);
    EXPECT_EQ(FreeDibSurface(surface), 1);
    EXPECT_EQ(CreateDibSurface(0, 10), nullptr);
    EXPECT_EQ(CreateDibSurface(10, -1), nullptr);
}

// Clearing covers the 480000 visible pixels of the current back buffer and leaves the 2 * 800 =
// 1600 spare ones, so nothing may count on the spare rows being black after a clear.
TEST(DibSurfaces, ClearLeavesTheSpareRows) {
    DibSurface* surface = CreateDibSurface(800, 600);
    ASSERT_NE(surface, nullptr);
    std::fill(surface->pixels, surface->pixels + 800 * 602, 0xABCDEFu);
    Screen().current_back_buffer = surface;
    ClearDibBackBuffer();
    EXPECT_EQ(std::count(surface->pixels, surface->pixels + 800 * 600, 0u), 800 * 600);
    EXPECT_EQ(std::count(surface->pixels + 800 * 600, surface->pixels + 800 * 602, 0xABCDEFu),
              1600);
    // The record does not own this surface here, so the pointer is dropped before the surface is
    // freed.
    Screen().current_back_buffer = nullptr;
    FreeDibSurface(surface);
}

} // namespace
} // namespace q2
