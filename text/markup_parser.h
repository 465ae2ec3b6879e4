#pragma once
// The reader of one markup tag in angle brackets, for the text layouts and measures. It works
// on the text object being laid out: its font, the per-glyph arrays at the current glyph, ruby
// glyphs and voices; a VALUE tag hands back text to lay out in the tag's place.
#include <cstdint>

namespace q2 {

struct TextObject;

inline constexpr int TagReplacementSize = 512;
// At most this many bytes of a tag's attribute text are read.
inline constexpr int TagAttributeLimit = 511;

// Reads the tag at text->ParsePosition (a '<') and leaves the position after the tag's '>', or
// at the text's terminating NUL. replacement (TagReplacementSize bytes, may be null) receives a
// VALUE tag's text; centre and middle (may be null) the CENTER and MIDDLE flags. With
// sideEffects 0 (measuring) RUBY makes no glyphs and VOICE reads no attributes. 1 when the scan
// ended at the '>' or the end of the text, 0 when the tag was rejected (the position then stands
// one character after where the scan stopped).
int ParseTextTag(TextObject* text, char* replacement, int32_t* centre, int32_t* middle,
                 int sideEffects);

} // namespace q2
