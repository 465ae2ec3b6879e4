#pragma once
// Text helpers shared by every subsystem. Texts are zero-terminated Shift-JIS bytes.
#include <cstdint>

#include "platform/sjis.h"

namespace q2 {

using plat::IsSjisLeadByte;
// Length of the character at p: 2 for a lead byte followed by a non-NUL byte, else 1 (0 at NUL).
inline int SjisCharLength(const char* p) {
    if (*p == 0)
        return 0;
    if (IsSjisLeadByte(static_cast<unsigned char>(*p)) && p[1] != 0)
        return 2;
    return 1;
}
// Copies `text` into a buffer of `size` bytes, cut so that no half Shift-JIS character is left
// at the end. Returns the length copied.
int CopySjisCut(char* dst, int size, const char* text);
// Where the nested block comment opened at p ("/*") ends: just past its matching "*/", or at
// the end of the text when it is never closed. The text ends at `end`, or at its zero byte when
// `end` is null. With `by_character` a Shift-JIS lead byte and the byte after it are passed
// over as one character.
const char* SkipNestedComment(const char* p, const char* end, bool by_character);

// ReadIniValue kinds.
enum IniValueKind : int { IniText = 1, IniInteger = 2 };
// Longest value ReadIniValue accepts (its work buffer holds IniValueLimit - 1 bytes).
inline constexpr int IniValueLimit = 512;

// Reads the value of key in [section] from a whole INI file in memory. The output (outSize
// bytes) is zero-filled first. A key matches only as a whole key at the start of a line in its
// section; CR LF and LF-only files both work; a value ends at its line end, at the end of the
// text, or at a blank followed by another blank or ';'; trailing spaces are dropped.
// Kind IniText: 1 when the value is shorter than outSize (copied, terminated).
// Kind IniInteger: when outSize is 4 stores the decimal integer the value begins with into
// *(int32_t*)out; returns 1. Returns 0 for null/empty text, missing section or key, an empty
// value, or a value of IniValueLimit bytes or more.
int ReadIniValue(const char* iniText, const char* section, const char* key, void* out, int outSize,
                 int kind);

// 1 when both are non-empty with the same bytes; 0 otherwise (also for null or empty).
int StringsEqual(const char* a, const char* b);
// 1 when non-empty and every byte is a digit, '+' or '-'.
int IsIntegerText(const char* text);
// Upper-cases single-byte characters 0x61..0x80 by 32 in place, stepping over double-byte
// characters. 0 for null or empty, else 1.
int UpperCaseText(char* text);
// Sum of the bytes as unsigned values; 0 for null or empty.
int ByteSum(const char* text);

// Parses "#RGB", "#RRGGBB", "#RGBA", "#RRGGBBAA", "RGB(rr,gg,bb)", "RGBA(rr,gg,bb,aa)", or
// anything else through ParseColourValue. Colour is 0x00RRGGBB; either out may be null.
// 0 for null or empty text, else 1.
int ParseColour(const char* text, uint32_t* colour, int32_t* alpha);
// A colour name (CLEAR, BLACK, GRAY, ...) the text begins with, else its hexadecimal digits.
uint32_t ParseColourValue(const char* text);

// Copies the part after the last '/' or '\' into out. 0 for a null or empty path, a path
// ending in a separator, a null out, or a name not shorter than outSize.
int FileNameOfPath(const char* path, int outSize, char* out);

} // namespace q2
