/*
 * Turns an easing word and a duration into a table of values, one for each frame step.
 * SelectEasing finds the curve by the byte sum of the word, EasingFrameCount gives the number of
 * steps, and the chosen function allocates the table and fills entries 0 to n, scaled by the
 * amplitude. StepActionClock separately moves a fixed-point frame position on by the time that has
 * passed.
 */
#include "scenegraph/easing_tables.h"

#include <cmath>
#include <numbers>

#include "core/engine.h"
#include "core/heap.h"
#include "graphics/screen.h"
#include "platform/clock.h"

namespace q2 {
namespace {

// The power and linear curves keep the running t in extended precision.
template <typename Curve> int FillPower(EasingTable* table, int32_t n, double amplitude, Curve f) {
    if (!AllocEasingTable(table, n))
        return 0;
    long double t = 0.0L;
    long double dt = 1.0L / n;
    // Both ends are included, so n steps give n + 1 values. EaseInQuad with n = 4 and amplitude
    // 100 stores 0, 6.25, 25, 56.25 and 100.
    for (int32_t i = 0; i <= n; ++i) {
        (*table)[i] = static_cast<double>(amplitude * f(t));
        t += dt;
    }
    return 1;
}

// Unlike in FillPower, the curve applies the amplitude itself, which lets EaseOutInSine multiply
// before it divides by pi.
template <typename Curve> int FillSine(EasingTable* table, int32_t n, double amplitude, Curve f) {
    if (!AllocEasingTable(table, n))
        return 0;
    double t = 0.0;
    double dt = 1.0 / n;
    for (int32_t i = 0; i <= n; ++i) {
        (*table)[i] = f(t, amplitude);
        t += dt;
    }
    return 1;
}

struct EasingEntry {
    uint32_t Plain;
    EasingFunction Function;
};

constexpr EasingEntry EasingSums[] = {
    {407, EaseInQuad},    {408, EaseInCubic},   {409, EaseInQuart}, {413, EaseOutQuad},
    {414, EaseOutCubic},  {415, EaseOutQuart},  {767, EaseInSine},  {773, EaseOutSine},
    {654, EaseInOutSine}, {657, EaseOutInSine},
};

// A quoted word sums 68 more than the plain one (the two quotes, 34 each).
constexpr uint32_t QuotedExtra = 68;

} // namespace

int AllocEasingTable(EasingTable* table, int32_t n) {
    if (!table)
        return 0;
    // The old table goes first, so a refused n or a failed allocation leaves the pointer null. It
    // must therefore be null or a live block on entry, not uninitialized.
    FreeEasingTable(table);
    if (n < 1)
        return 0;
    // Entries 0..n must exist; room for 2 x n (n >= 1) covers them.
    size_t count = static_cast<size_t>(n) * 2 < static_cast<size_t>(n) + 1
                       ? static_cast<size_t>(n) + 1
                       : static_cast<size_t>(n) * 2;
    auto* block = static_cast<double*>(AllocBlock(count * sizeof(double)));
    if (!block)
        return 0;
    // The curves write up to index n, so the spare room keeps -1: with n = 4, that is indices 5 to
    // 7.
    for (size_t i = 0; i < count; ++i)
        block[i] = -1.0;
    *table = block;
    return 1;
}

void FreeEasingTable(EasingTable* table) {
    if (table && *table) {
        FreeBlock(*table);
        *table = nullptr;
    }
}

int EaseLinear(EasingTable* table, int32_t n, double a) {
    return FillPower(table, n, a, [](long double t) { return t; });
}
int EaseInQuad(EasingTable* table, int32_t n, double a) {
    return FillPower(table, n, a, [](long double t) { return t * t; });
}
int EaseInCubic(EasingTable* table, int32_t n, double a) {
    return FillPower(table, n, a, [](long double t) { return t * t * t; });
}
int EaseInQuart(EasingTable* table, int32_t n, double a) {
    return FillPower(table, n, a, [](long double t) { return t * t * t * t; });
}
int EaseOutQuad(EasingTable* table, int32_t n, double a) {
    return FillPower(table, n, a, [](long double t) { return 1 - (1 - t) * (1 - t); });
}
int EaseOutCubic(EasingTable* table, int32_t n, double a) {
    return FillPower(table, n, a, [](long double t) { return 1 - (1 - t) * (1 - t) * (1 - t); });
}
int EaseOutQuart(EasingTable* table, int32_t n, double a) {
    return FillPower(table, n, a, [](long double t) {
        long double u = 1 - t;
        return 1 - u * u * u * u;
    });
}
int EaseInSine(EasingTable* table, int32_t n, double a) {
    return FillSine(table, n, a, [](double t, double amp) {
        return amp * (1 - std::cos(t * std::numbers::pi * 0.5));
    });
}
int EaseOutSine(EasingTable* table, int32_t n, double a) {
    return FillSine(table, n, a, [](double t, double amp) {
        return amp * std::sin(t * std::numbers::pi * 0.5);
    });
}
int EaseInOutSine(EasingTable* table, int32_t n, double a) {
    return FillSine(table, n, a, [](double t, double amp) {
        return amp * (0.5 - std::cos(t * std::numbers::pi) * 0.5);
    });
}
// The inverse of EaseInOutSine: quick at both ends and slow in the middle. At t = 0.25 and
// amplitude 100 it gives acos(0.5) / pi, about 33.3, where EaseInOutSine gives about 14.6.
int EaseOutInSine(EasingTable* table, int32_t n, double a) {
    return FillSine(table, n, a, [](double t, double amp) {
        return amp * std::acos(1 - (t + t)) / std::numbers::pi;
    });
}

uint32_t EasingSum(const char* word) {
    if (!word || !word[0])
        return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(word);
    // The first letter counts twice, and an opening quote is passed over for that extra count. So
    // AB sums to 65 + 65 + 66 = 196, and the same word in quotes to 264, exactly QuotedExtra more.
    uint32_t sum = bytes[0] == '"' ? bytes[1] : bytes[0];
    for (const unsigned char* p = bytes; *p; ++p)
        sum += *p;
    return sum;
}

EasingFunction SelectEasing(const char* word) {
    if (!word)
        return EaseLinear;
    const char null[] = "NULL";
    int i = 0;
    // Compares four letters in either case and ignores what follows, so a longer word that begins
    // with them is linear too.
    while (i < 4 && word[i] && (word[i] == null[i] || word[i] == null[i] + ('a' - 'A')))
        ++i;
    if (i == 4)
        return EaseLinear;
    uint32_t sum = EasingSum(word);
    // No sum in the table lies 68 above another, so a quoted word cannot be taken for a different
    // plain one. A new entry has to keep that true.
    for (const EasingEntry& entry : EasingSums)
        if (sum == entry.Plain || sum == entry.Plain + QuotedExtra)
            return entry.Function;
    return EaseLinear;
}

int32_t EasingFrameCount(int32_t durationMs) {
    const ScreenRecord& screen = Screen();
    double rate = screen.FrameRates[screen.FrameRateIndex % FrameTableSize];
    if (!(rate > 0.0))
        rate = 60.0; // the frame tables are not made yet: their default rate
    double n = std::trunc(static_cast<double>(durationMs) * rate / 1000.0);
    // Written as a negated test so that NaN also ends up as 1, the smallest n AllocEasingTable
    // accepts. At 60 frames a second, 500 ms gives 30 steps, and 10 ms gives 0.6, cut to 0 and
    // raised to 1.
    if (!(n >= 1.0))
        return 1;
    return n > 0x7FFFFFF ? 0x7FFFFFF : static_cast<int32_t>(n);
}

// The position counts frames in units of 1/65536. At speed 1 with a frame time of 16, 10 ms
// elapsed and a step of 1 add 655360 / 16 = 40960, or 0.625 of a frame. A step of -1 moves back by
// the same amount through unsigned wraparound. In other engine states the position stands still.
void StepActionClock(uint32_t* position, int32_t* step, uint32_t clockMs) {
    if (!position || !step)
        return;
    int32_t state = Core.EngineState.load();
    if (state != StateRunning && state != StateSystemScreen)
        return;
    double factor = CurrentSpeedFactor();
    // Unsigned subtraction keeps the difference right when the millisecond clock wraps past zero.
    uint32_t elapsed = plat::TimeMs() - clockMs;
    double scaled = std::trunc(static_cast<double>(elapsed) * factor);
    uint32_t e = static_cast<uint32_t>(static_cast<int64_t>(scaled));
    const ScreenRecord& screen = Screen();
    uint32_t frameTime =
        static_cast<uint32_t>(screen.FrameTimes[screen.FrameRateIndex % FrameTableSize]);
    if (frameTime == 0)
        frameTime = 16; // the frame tables are not made yet: their default frame time
    *position += (e * 65536u) / frameTime * static_cast<uint32_t>(*step);
}

} // namespace q2
