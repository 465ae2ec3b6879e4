// Reading typing.ini lines into the table and the exchange sort by kana count.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/typing/typing_support.h"

namespace {

using namespace q2;
using typing_test::Codes;
using typing_test::Field;
using typing_test::Parse;

// Checks how typing.ini text becomes table entries and how those are ordered afterwards. Each
// parse case pairs a UTF-8 text with the key and kana codes it should yield; the text goes through
// Parse, which converts it to Shift-JIS first, and Field cuts the stored arrays at their zero for
// comparison. The NUL and capacity tests call the parser on raw bytes instead, and the sort tests
// read the order back from each entry's first key.
struct ParsedEntry {
    std::vector<int32_t> keys;
    std::vector<int32_t> kana;
};

struct ParseCase {
    const char* name;
    std::string text; // UTF-8
    std::vector<ParsedEntry> expected;
};

// For plain ASCII only: char may be signed, so a byte from 0x80 up could turn into a negative
// code, which Codes avoids by going through unsigned char.
std::vector<int32_t> Ascii(const std::string& s) {
    return std::vector<int32_t>(s.begin(), s.end());
}

TEST(TypingTableParse, LinesBecomeEntriesOfCodes) {
    // Kana are counted in characters, not bytes: きゃ is four bytes but two codes, 0x82 and 0xAB
    // giving 0x82AB. In the cutting case 20 keys and 17 kana both shrink to 15, and the surplus
    // must not spill into another entry.
    const std::vector<ParseCase> cases = {
        {"CR LF lines",
         "ka,か\r\nshi,し\r\n",
         {{Ascii("ka"), Codes("か")}, {Ascii("shi"), Codes("し")}}},
        {"LF lines",
         "ka,か\nkya,きゃ\n",
         {{Ascii("ka"), Codes("か")}, {Ascii("kya"), {0x82AB, 0x82E1}}}},
        {"last line without a line end",
         "a,あ\r\ni,い",
         {{Ascii("a"), Codes("あ")}, {Ascii("i"), Codes("い")}}},
        // After CR LF an empty line's CR LF is read as keys running on into the next line.
        {"empty line after CR LF runs on",
         "a,あ\r\n\r\nb,い\r\n",
         {{Ascii("a"), Codes("あ")}, {{'\r', '\n', 'b'}, Codes("い")}}},
        // After a lone LF the next LF is taken as the second half of a pair.
        {"empty line after LF is stepped over",
         "a,あ\n\nb,い\n",
         {{Ascii("a"), Codes("あ")}, {Ascii("b"), Codes("い")}}},
        {"a line without a comma runs on",
         "abc\r\nx,ん\r\n",
         {{{'a', 'b', 'c', '\r', '\n', 'x'}, Codes("ん")}}},
        {"keyless entry is kept", ",ー\r\n", {{{}, Codes("ー")}}},
        {"two commas give the comma key",
         ",,、\r\n.,。\r\n",
         {{Ascii(","), Codes("、")}, {Ascii("."), Codes("。")}}},
        {"entry without kana is dropped", "a,あ\r\nq,\r\nzz", {{Ascii("a"), Codes("あ")}}},
        {"keys and kana cut at 15 characters",
         "abcdefghijklmnopqrst,あいうえおかきくけこさしすせそたち\r\n",
         {{Ascii("abcdefghijklmno"), Codes("あいうえおかきくけこさしすせそ")}}},
        {"double-byte keys are codes too", "ａ,あ\r\n", {{Codes("ａ"), Codes("あ")}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = Parse(c.text);
        // Fatal on a mismatch, because the loop below indexes the expected entries by the table's
        // count.
        ASSERT_EQ(table->Count, static_cast<int>(c.expected.size()));
        for (int e = 0; e < table->Count; ++e) {
            const TypingTableEntry& entry = table->Entries[e];
            EXPECT_EQ(Field(entry.Keys), c.expected[e].keys) << "entry " << e;
            EXPECT_EQ(Field(entry.Kana), c.expected[e].kana) << "entry " << e;
            EXPECT_EQ(entry.KeyCount, static_cast<int>(c.expected[e].keys.size()));
            EXPECT_EQ(entry.KanaCount, static_cast<int>(c.expected[e].kana.size()));
            // Field also stops at the array's end, so a full entry lacking its terminator would
            // compare equal above; the last slot is checked by itself.
            EXPECT_EQ(entry.Keys[TypingEntryCodes - 1], 0);
            EXPECT_EQ(entry.Kana[TypingEntryCodes - 1], 0);
        }
    }
}

TEST(TypingTableParse, ANulByteEndsTheText) {
    // The explicit length keeps the bytes after the NUL in the string, so a second entry is there
    // to be wrongly read.
    const std::string text("a,\x82\xa0\r\n\0i,\x82\xa2\r\n", 12);
    TypingTable table;
    EXPECT_EQ(ParseTypingTable(text.data(), text.size(), &table), 1);
}

TEST(TypingTableParse, LinesPastTheCapacityAreIgnored) {
    std::string text;
    for (int line = 0; line < TypingTableCapacity + 100; ++line)
        text += std::to_string(line) + ",x\r\n";
    TypingTable table;
    ASSERT_EQ(ParseTypingTable(text.data(), text.size(), &table), TypingTableCapacity);
    // Keys are line numbers, so the last slot shows that the surplus lines did not overwrite it.
    EXPECT_EQ(Field(table.Entries[TypingTableCapacity - 1].Keys),
              Ascii(std::to_string(TypingTableCapacity - 1)));
}

TEST(TypingTableSort, EqualKanaCountsEndInTheExchangeLoopsOrder) {
    // A to E with kana counts 2, 2, 1, 1, 3 end as C, D, B, A, E.
    auto table = Parse("A,かか\r\nB,きき\r\nC,く\r\nD,け\r\nE,こここ\r\n");
    SortTypingTable(table.get());
    std::string order;
    for (int e = 0; e < table->Count; ++e)
        order += static_cast<char>(table->Entries[e].Keys[0]);
    // B before A is the point: a stable sort would give CDABE and fail here.
    EXPECT_EQ(order, "CDBAE");
}

TEST(TypingTableSort, EndsAscendingByKanaCountWithEveryEntryKept) {
    auto table = Parse("a,あいう\r\nb,あ\r\nc,あい\r\nd,あいうえ\r\ne,い\r\nf,いう\r\ng,う\r\n");
    SortTypingTable(table.get());
    ASSERT_EQ(table->Count, 7);
    std::string keys;
    for (int e = 0; e < table->Count; ++e) {
        keys += static_cast<char>(table->Entries[e].Keys[0]);
        if (e > 0) {
            EXPECT_LE(table->Entries[e - 1].KanaCount, table->Entries[e].KanaCount);
        }
    }
    // The order among equal counts is left open here; sorting the letters only shows that no entry
    // was lost or doubled.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, "abcdefg");
}

} // namespace
