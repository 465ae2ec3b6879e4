#pragma once
// Easing tables: a timed change precomputed into per-frame amplitudes along a curve, and the
// clock step that moves a 16.16 table position by the time that really passed.
#include <cstdint>

namespace q2 {

// A heap block of doubles (AllocBlock): entries 0..n hold amplitude x f(t), the rest -1.0.
using EasingTable = double*;

// Builds the table into *table over n steps with amplitude A. 1, or 0 when memory ran out
// (the pointer is then null).
using EasingFunction = int (*)(EasingTable* table, int32_t n, double amplitude);

// Frees the table *table holds and allocates room for 2 x n doubles set to -1.0. 1, or 0 with a
// null pointer on failure.
int AllocEasingTable(EasingTable* table, int32_t n);
void FreeEasingTable(EasingTable* table);

int EaseLinear(EasingTable* table, int32_t n, double amplitude);
int EaseInQuad(EasingTable* table, int32_t n, double amplitude);
int EaseInCubic(EasingTable* table, int32_t n, double amplitude);
int EaseInQuart(EasingTable* table, int32_t n, double amplitude);
int EaseOutQuad(EasingTable* table, int32_t n, double amplitude);
int EaseOutCubic(EasingTable* table, int32_t n, double amplitude);
int EaseOutQuart(EasingTable* table, int32_t n, double amplitude);
int EaseInSine(EasingTable* table, int32_t n, double amplitude);
int EaseOutSine(EasingTable* table, int32_t n, double amplitude);
int EaseInOutSine(EasingTable* table, int32_t n, double amplitude);
int EaseOutInSine(EasingTable* table, int32_t n, double amplitude);

// The sum of an easing word that picks its curve: its first byte (the second when the first is
// a double quote) plus every byte of the word.
uint32_t EasingSum(const char* word);
// The curve of an easing word; unknown words, null and words starting with NULL give linear.
EasingFunction SelectEasing(const char* word);

// Frames of a duration: trunc(ms x FrameRates[FrameRateIndex] / 1000), at least 1.
int32_t EasingFrameCount(int32_t durationMs);

// Advances *position by the time since clockMs, scaled by the play speed, in table entries of
// one frame time each, times *step. Moves only in the running and system-screen states.
void StepActionClock(uint32_t* position, int32_t* step, uint32_t clockMs);

} // namespace q2
