#pragma once
// Text layout: a markup text, or a range of message text from a PRE section, laid out into a
// TextObject with one glyph sprite per character on a text surface; and the measures that run
// the same rules without sprites.
#include <cstdint>

namespace q2 {

struct Sprite;
struct TextObject;

// Lays out a NUL-terminated markup text on the sprite's Image (its size is the box). The new
// record, or null (no sprite, no memory, no font, a glyph that cannot be made).
TextObject* LayoutText(const char* text, Sprite* sprite);
// Lays out the message text [start, end) of a script text on the sprite's Image in a box of
// boxWidth x boxHeight. nextX / nextY receive where a following text continues.
TextObject* LayoutMessageText(Sprite* sprite, const char* start, const char* end, int32_t* nextX,
                              int32_t* nextY, int32_t letterSpacing, int32_t lineHeight,
                              int32_t boxWidth, int32_t boxHeight);
// The size a standalone text needs (limits of 0 mean none). 0 for an empty text, one of 2048
// bytes or more, a null output or no font.
int MeasureText(const char* text, int32_t* width, int32_t* height, int32_t widthLimit,
                int32_t heightLimit);
// The size a message text needs; the outputs only grow. 0 for an empty range, null outputs or
// no font.
int MeasureMessageText(const char* start, const char* end, int32_t* width, int32_t* height,
                       int32_t letterSpacing, int32_t lineHeight, int32_t boxWidth,
                       int32_t boxHeight);
// Frees the record with its glyphs, ruby, voices and text copy, and nulls the pointer. 1, or 0
// for a null record.
int FreeTextObject(TextObject** text);

// The clock of text layout and reveal, in ms (the tick count unless a test sets its own; null
// puts the tick count back).
using TextClockFn = uint32_t (*)();
void SetTextClock(TextClockFn clock);
uint32_t TextClockNow();

} // namespace q2
