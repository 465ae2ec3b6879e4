#pragma once
// The text settings read from System.ini at every game start.
#include <atomic>
#include <cstdint>

namespace q2 {

inline constexpr int KinsokuSetSize = 256;
inline constexpr int DefaultTextInterval = 30;
inline constexpr int DefaultLineHeight = 16;

struct TextSettings {
    std::atomic<int32_t> TextInterval{DefaultTextInterval}; // ms per revealed glyph
    int32_t LetterSpacing = 0;                              // margin_line
    int32_t LineHeight = DefaultLineHeight;                 // margin_row
    char BadStart[KinsokuSetSize] = {};                     // may not begin a line (CP932)
    char BadEnd[KinsokuSetSize] = {};                       // may not end a line (CP932)
    float RubyRate = 0.0f;                                  // ruby_rate / 100
};

extern TextSettings TextConfig;

// Reads the text section of System.ini (and makes sure #SYSTEM_text_auto and #SYSTEM_text_speed
// exist). 1.
int LoadTextSettings();
// The text reveal interval in ms, mirrored into $SYSTEM_text_interval; negative values are
// refused. 1 when taken.
int SetTextInterval(int interval);
// The ruby height for a font height: the ruby rate times the height, truncated, or 10 pixels
// when the ruby rate is 0.
int RubyHeight(int fontHeight);
// 1 when the character code is in the bad_start / bad_end set.
int IsLineStartForbidden(int32_t code);
int IsLineEndForbidden(int32_t code);

} // namespace q2
