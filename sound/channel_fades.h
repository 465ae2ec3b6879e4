#pragma once
// Volume, pan, frequency and loop settings of a sound channel, at once or as timed fades that
// step every 50 ms along an easing table.
#include <cstdint>

namespace q2 {

struct FadeRecord;
struct SoundChannel;

// Value texts: "@" + number or "@" + '#'/'$' variable is relative, anything else absolute.
// 1, or 0 for no channel. A relative variable that does not exist changes nothing (1).
int SetChannelVolume(const char* value, SoundChannel* channel, int32_t durationMs,
                     const char* easing);
int SetChannelPan(const char* value, SoundChannel* channel, int32_t durationMs, const char* easing);
int SetChannelFrequency(const char* value, SoundChannel* channel, int32_t durationMs,
                        const char* easing);
// TRUE endless, FALSE or empty one pass, a '#'/'$' variable's number or text, else a number.
// 0 for no channel or a variable with neither number nor text; a missing variable changes
// nothing.
int SetChannelLoop(const char* value, SoundChannel* channel);

// Builds the fade's table from its start and end values. 1 or 0.
int PrepareFade(FadeRecord* fade, const char* easing, int32_t durationMs);
// When the fade's stop flag is set: waits for its thread to end and clears the record. 1 when
// it ended a fade.
int EndFade(SoundChannel* channel, FadeRecord* fade);

uint32_t VolumeFadeThread(void* channel);
uint32_t PanFadeThread(void* channel);
uint32_t FrequencyFadeThread(void* channel);

} // namespace q2
