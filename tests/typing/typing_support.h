#pragma once
// Typing tables and texts for the typing tests, written in UTF-8 and turned into the engine's
// Shift-JIS bytes and character codes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sjis.h"
#include "typing/typing_table.h"

namespace typing_test {

// The character codes of a UTF-8 text: single bytes as they are, double-byte characters as
// lead * 256 + trail.
inline std::vector<int32_t> Codes(const std::string& utf8) {
    const std::string sjis = plat::Utf8ToSjis(utf8);
    std::vector<int32_t> codes;
    for (size_t i = 0; i < sjis.size(); ++i) {
        const auto b = static_cast<unsigned char>(sjis[i]);
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        if (lead && i + 1 < sjis.size()) {
            codes.push_back(b * 256 + static_cast<unsigned char>(sjis[i + 1]));
            ++i;
        } else {
            codes.push_back(b);
        }
    }
    return codes;
}

// A parsed table (not sorted) from a UTF-8 typing.ini text.
inline std::unique_ptr<q2::TypingTable> Parse(const std::string& utf8) {
    auto table = std::make_unique<q2::TypingTable>();
    const std::string sjis = plat::Utf8ToSjis(utf8);
    q2::ParseTypingTable(sjis.data(), sjis.size(), table.get());
    return table;
}

// A parsed and sorted table from UTF-8 lines, written with CR LF.
inline std::unique_ptr<q2::TypingTable> Sorted(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    auto table = Parse(text);
    q2::SortTypingTable(table.get());
    return table;
}

// The zero-terminated codes of an entry field as a vector.
inline std::vector<int32_t> Field(const int32_t* codes) {
    std::vector<int32_t> out;
    for (int k = 0; k < q2::TypingEntryCodes && codes[k]; ++k)
        out.push_back(codes[k]);
    return out;
}

} // namespace typing_test
