#pragma once
// Shift-JIS (code page 932) <-> UTF-8, through iconv's CP932 tables. The engine keeps text as
// Shift-JIS bytes and converts only where it meets the system (window title, message boxes,
// file names, font lookup).
#include <string>
#include <string_view>

namespace plat {

// A Shift-JIS (code page 932) lead byte: it and the byte after it form one character.
inline bool IsSjisLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Converts Shift-JIS bytes to UTF-8. A byte sequence that CP932 cannot decode becomes '?';
// *complete (when given) is 1 when every byte converted, else 0.
std::string SjisToUtf8(std::string_view sjis, int* complete = nullptr);

// Converts UTF-8 to Shift-JIS bytes. A character CP932 lacks (or a broken UTF-8 sequence)
// becomes '?'; *complete as above.
std::string Utf8ToSjis(std::string_view utf8, int* complete = nullptr);

} // namespace plat
