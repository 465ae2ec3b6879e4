// Heap blocks, text helpers and the string table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/heap.h"
#include "core/string_table.h"
#include "core/text_helpers.h"
#include "platform/sjis.h"

namespace q2 {
namespace {

// Calls the heap, ini, text, colour, path and string table functions directly, mostly from tables
// of inputs with their expected return value and output. A table row is the place to add a case;
// the loop below it names the row when it fails. Many outputs are filled with a non-zero value
// before the call, so a result that was never written cannot pass for a zeroed one. The tests
// share constant tables only, so they do not depend on their order.
TEST(Heap, BlocksAreRoundedZeroedAndAligned) {
    // The size is the request rounded up to a multiple of 64, plus one further block of 64: 65
    // becomes 128 and then 192, 64 becomes 128, and 0 still gets 64.
    const struct {
        size_t Asked;
        size_t Size;
    } cases[] = {{0, 64}, {1, 128}, {63, 128}, {64, 128}, {65, 192}, {1000, 1088}};
    for (const auto& c : cases) {
        EXPECT_EQ(BlockSize(c.Asked), c.Size) << c.Asked;
        auto* block = static_cast<unsigned char*>(AllocBlock(c.Asked));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
        // Runs over the full rounded size, not just the bytes asked for, because the spare bytes
        // behind the request must be zero as well.
        for (size_t i = 0; i < c.Size; ++i)
            ASSERT_EQ(block[i], 0) << c.Asked << " at " << i;
        FreeBlock(block);
    }
    FreeBlock(nullptr);
    // Rounding SIZE_MAX up would wrap round to a small number, so the request has to be refused
    // with null instead of giving a tiny block.
    EXPECT_EQ(AllocBlock(SIZE_MAX), nullptr);
}

// A request of 100 gives 192 bytes, three blocks of 64, which leaves room to see exactly where a
// copy or a clear stops.
TEST(Heap, ZeroAndCopyWorkInWhole64ByteBlocks) {
    auto* a = static_cast<unsigned char*>(AllocBlock(100));
    auto* b = static_cast<unsigned char*>(AllocBlock(100));
    std::memset(a, 0x5A, BlockSize(100));
    // 65 bytes round up to two blocks, so 128 bytes are copied; the last 64 bytes of b keep the
    // zeroes they were allocated with. Callers must therefore own whole blocks on both sides.
    EXPECT_EQ(CopyBlocks(b, a, 65), 1);
    for (size_t i = 0; i < BlockSize(100); ++i)
        ASSERT_EQ(b[i], i < 128 ? 0x5A : 0) << i;
    // Clearing one byte clears the whole first block and leaves the second alone.
    EXPECT_EQ(ZeroBlocks(a, 1), 1);
    for (size_t i = 0; i < BlockSize(100); ++i)
        ASSERT_EQ(a[i], i < 64 ? 0 : 0x5A) << i;
    // A length of zero is a success that clears nothing, while a null pointer in the calls below
    // gives 0.
    EXPECT_EQ(ZeroBlocks(a, 0), 1);
    EXPECT_EQ(a[64], 0x5A);
    EXPECT_EQ(ZeroBlocks(nullptr, 64), 0);
    EXPECT_EQ(CopyBlocks(nullptr, a, 64), 0);
    EXPECT_EQ(CopyBlocks(a, nullptr, 64), 0);
    FreeBlock(a);
    FreeBlock(b);
}

// Shift-JIS section names of System.ini.
const char* const TextSection = "\x83\x65\x83\x4c\x83\x58\x83\x67";           // テキスト
const char* const WindowSection = "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45"; // ウィンドウ

// One lookup in an ini text. Result 1 goes with the text in Value, Result 0 with an empty Value,
// since a failed lookup still has to leave an empty string.
struct IniCase {
    const char* Name;
    const char* Text;
    const char* Section;
    const char* Key;
    int Result;
    const char* Value; // expected text (kind 1, out size 64)
};

// The rows fix where a value ends: at the line end, at two blanks in a row, or at a blank followed
// by a semicolon. A single blank belongs to the value, which is why "abc def" stays whole and "abc
// def" gives "abc". An empty or blank-only value counts as not found.
const IniCase IniCases[] = {
    {"value with one space is whole", "[s]\r\nk=abc def\r\n", "s", "k", 1, "abc def"},
    {"two spaces end the value", "[s]\r\nk=abc  def\r\n", "s", "k", 1, "abc"},
    {"space and semicolon end the value", "[s]\r\nk=abc ;note\r\n", "s", "k", 1, "abc"},
    {"blanks around the equals sign", "[s]\r\nk \t= \tvalue\r\n", "s", "k", 1, "value"},
    {"trailing spaces at the end of the text", "[s]\r\nk=v   ", "s", "k", 1, "v"},
    {"last line without line end", "[s]\r\nk=last", "s", "k", 1, "last"},
    {"LF-only file", "[a]\nx=1\n[s]\nk=lf\nz=2\n", "s", "k", 1, "lf"},
    {"CR LF file", "[a]\r\nx=1\r\n[s]\r\nk=crlf\r\nz=2\r\n", "s", "k", 1, "crlf"},
    {"font face keeps its single space",
     "[f]\r\nface=\x82\x6c\x82\x72 \x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e\r\n", "f", "face", 1,
     "\x82\x6c\x82\x72 \x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e"},
    {"Shift-JIS section name",
     "[\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45]\r\nsize=1\r\n[\x83\x65\x83\x4c\x83\x58\x83\x67]"
     "\r\nsize=24\r\n",
     TextSection, "size", 1, "24"},
    {"Shift-JIS section name, the other one",
     "[\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45]\r\nsize=1\r\n[\x83\x65\x83\x4c\x83\x58\x83\x67]"
     "\r\nsize=24\r\n",
     WindowSection, "size", 1, "1"},
    {"section names are case-sensitive", "[System]\r\nk=1\r\n", "system", "k", 0, ""},
    {"key only in another section", "[a]\r\nk=1\r\n[s]\r\nj=2\r\n", "s", "k", 0, ""},
    {"key only in an earlier section", "[s]\r\nj=2\r\n[a]\r\nk=1\r\n", "s", "k", 0, ""},
    {"missing section", "[a]\r\nk=1\r\n", "s", "k", 0, ""},
    {"header text inside a value is no section", "[a]\r\nk=[s]\r\n[b]\r\nk=2\r\n", "s", "k", 0, ""},
    // Mended: the key's text inside another line's value used to stop the search with 0; a key
    // now matches only as a whole key at a line start, so the real line is found.
    {"key text inside an earlier value", "[menu]\r\nscript=load.txt\r\nload=menu2\r\n", "menu",
     "load", 1, "menu2"},
    // Mended: a key that is the prefix of an earlier key used to read that key's value.
    {"key that is a prefix of another key", "[f]\r\nfontsize=20\r\nfont=gothic\r\n", "f", "font", 1,
     "gothic"},
    {"key that is a prefix of another key only", "[f]\r\nfontsize=20\r\n", "f", "font", 0, ""},
    // Mended: an empty value used to run on into the next line; values end at the line end.
    {"empty value", "[s]\r\nk=\r\nj=next\r\n", "s", "k", 0, ""},
    {"blank-only value", "[s]\r\nk=   \r\n", "s", "k", 0, ""},
    {"commented-out key", "[s]\r\n;k=1\r\n", "s", "k", 0, ""},
    {"key without equals sign", "[s]\r\nk\r\nk=2\r\n", "s", "k", 1, "2"},
    {"empty text", "", "s", "k", 0, ""},
    {"indented lines", "  [s]\r\n\tk=v\r\n", "s", "k", 1, "v"},
    // A lone lead byte at a line end is one byte: the value still ends at its line end.
    {"lead byte before LF", "[s]\nk=ab\xE9\nj=next\n", "s", "k", 1, "ab\xE9"},
    {"lead byte before CR LF", "[s]\r\nk=ab\x82\r\nj=next\r\n", "s", "k", 1, "ab\x82"},
};

TEST(ReadIniValue, FindsTheKeyOfItsSectionAndZeroFillsBehindTheValue) {
    for (const IniCase& c : IniCases) {
        char out[64];
        // Filled with a non-zero byte so that anything the call leaves untouched shows up in the
        // loop below.
        std::memset(out, 0x7E, sizeof out);
        EXPECT_EQ(ReadIniValue(c.Text, c.Section, c.Key, out, sizeof out, IniText), c.Result)
            << c.Name;
        EXPECT_STREQ(out, c.Value) << c.Name;
        // Whatever the outcome, the output is zero-filled behind the value.
        for (size_t i = std::strlen(c.Value); i < sizeof out; ++i)
            ASSERT_EQ(out[i], 0) << c.Name << " at " << i;
    }
}

// Each argument is made null in turn; where there is an output buffer, the null text must still
// leave it zeroed.
TEST(ReadIniValue, NullTextAndNullNamesGiveZeroAndZeroedOutput) {
    char out[8];
    std::memset(out, 1, sizeof out);
    EXPECT_EQ(ReadIniValue(nullptr, "s", "k", out, sizeof out, IniText), 0);
    for (char c : out)
        EXPECT_EQ(c, 0);
    EXPECT_EQ(ReadIniValue("[s]\nk=1\n", nullptr, "k", out, sizeof out, IniText), 0);
    EXPECT_EQ(ReadIniValue("[s]\nk=1\n", "s", nullptr, out, sizeof out, IniText), 0);
    EXPECT_EQ(ReadIniValue("[s]\nk=1\n", "s", "k", nullptr, 8, IniText), 0);
}

// The value needs room for its terminator: "abcd" has 4 characters, so an output of 4 is refused
// outright, not cut short, and 5 is enough.
TEST(ReadIniValue, ValueMustBeShorterThanOutput) {
    const char* ini = "[s]\r\nk=abcd\r\n";
    char out[8];
    EXPECT_EQ(ReadIniValue(ini, "s", "k", out, 4, IniText), 0); // exactly as long: refused
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(ReadIniValue(ini, "s", "k", out, 5, IniText), 1);
    EXPECT_STREQ(out, "abcd");
}

// A value has a length limit of its own besides the output size: 600 characters are refused
// although 1024 would hold them, while 511 are accepted.
TEST(ReadIniValue, OverLongValueIsRefused) {
    std::string ini = "[s]\r\nk=" + std::string(600, 'x') + "\r\nj=1\r\n";
    std::string out(1024, '\1');
    EXPECT_EQ(ReadIniValue(ini.c_str(), "s", "k", out.data(), 1024, IniText), 0);
    EXPECT_EQ(out[0], 0);
    ini = "[s]\r\nk=" + std::string(511, 'x') + "\r\n";
    EXPECT_EQ(ReadIniValue(ini.c_str(), "s", "k", out.data(), 1024, IniText), 1);
    EXPECT_EQ(std::strlen(out.c_str()), 511u);
}

// Reading stops at the first character that is no digit, so "12abc" is 12 and "0x10" is 0, and a
// number too large is held at INT32_MAX. Text without digits gives 0 but still counts as found.
TEST(ReadIniValue, IntegersAreReadAsTheRuntimeReadsThem) {
    const struct {
        const char* Value;
        int32_t Number;
    } cases[] = {{"12", 12},    {"-7", -7}, {"+3", 3},
                 {"12abc", 12}, {"abc", 0}, {"99999999999", INT32_MAX},
                 {"0x10", 0}};
    for (const auto& c : cases) {
        std::string ini = std::string("[s]\nk=") + c.Value + "\n";
        // Starts at -1 so that a 0 in the table has to be written by the call.
        int32_t number = -1;
        // The size 4 is that of the int32_t, not of the text: the eleven digits of "99999999999"
        // are still accepted.
        EXPECT_EQ(ReadIniValue(ini.c_str(), "s", "k", &number, 4, IniInteger), 1) << c.Value;
        EXPECT_EQ(number, c.Number) << c.Value;
    }
    // With no value the result is 0 and the number is overwritten with 0, so a default put there
    // before the call is lost.
    int32_t number = 5;
    EXPECT_EQ(ReadIniValue("[s]\nk=\n", "s", "k", &number, 4, IniInteger), 0);
    EXPECT_EQ(number, 0);
}

// Two empty strings do not count as equal, and neither does a null on one side. The comparison is
// by byte, so case matters.
TEST(TextHelpers, StringsEqualCases) {
    const struct {
        const char* A;
        const char* B;
        int Result;
    } cases[] = {{"abc", "abc", 1},          {"abc", "abd", 0}, {"abc", "abcd", 0},
                 {"ab", "abc", 0},           {"", "", 0},       {"", "a", 0},
                 {nullptr, "a", 0},          {"a", nullptr, 0}, {"ABC", "abc", 0},
                 {"\x83\x65", "\x83\x65", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(StringsEqual(c.A, c.B), c.Result)
            << (c.A ? c.A : "(null)") << " / " << (c.B ? c.B : "(null)");
}

// The check looks at characters, not at their order: digits and signs pass anywhere, so "+" and
// "1-2" give 1. A result of 1 therefore does not promise that the text is a well-formed number.
TEST(TextHelpers, IsIntegerTextCases) {
    const struct {
        const char* Text;
        int Result;
    } cases[] = {{"123", 1}, {"-5", 1}, {"+", 1},  {"1-2", 1}, {"12a", 0},
                 {"", 0},    {" 5", 0}, {"5 ", 0}, {"1.5", 0}, {nullptr, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(IsIntegerText(c.Text), c.Result) << (c.Text ? c.Text : "(null)");
}

// Single bytes from 'a' upwards drop by 32 even past 'z', so '{' (0x7B) becomes '[' (0x5B). Both
// bytes of a Shift-JIS pair are skipped, because a trail byte can fall in the same range.
TEST(TextHelpers, UpperCaseStepsOverDoubleByteCharacters) {
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {
        {"abcxyz", "ABCXYZ"},
        {"{|}~\x7f", "[\\]^_"},
        {"AZ09_-", "AZ09_-"},
        {"\x83\x80"
         "a",
         "\x83\x80"
         "A"}, // ム: its trail byte 0x80 is not changed
        {"\x82\xa0"
         "b",
         "\x82\xa0"
         "B"}, // あ
        {"a\x80"
         "b",
         "A`B"}, // a single 0x80 moves down by 32
    };
    for (const auto& c : cases) {
        char buffer[32];
        // The text is changed in place, so each literal is copied into a writable buffer first.
        std::strcpy(buffer, c.In);
        EXPECT_EQ(UpperCaseText(buffer), 1);
        EXPECT_STREQ(buffer, c.Out);
    }
    // A lead byte with nothing behind it stays as it is; stepping two bytes from it would jump
    // over the terminator.
    char lead[] = "a\x83";
    EXPECT_EQ(UpperCaseText(lead), 1);
    EXPECT_STREQ(lead, "A\x83");
    // Empty text gives 0, the same as null, although there was nothing to convert.
    char empty[] = "";
    EXPECT_EQ(UpperCaseText(empty), 0);
    EXPECT_EQ(UpperCaseText(nullptr), 0);
}

// 0x82 + 0xA0 is 290; added as signed characters the two bytes would give -222.
TEST(TextHelpers, ByteSumAddsUnsignedBytes) {
    EXPECT_EQ(ByteSum("AB"), 131);
    EXPECT_EQ(ByteSum("\x82\xa0"), 0x82 + 0xa0);
    EXPECT_EQ(ByteSum(""), 0);
    EXPECT_EQ(ByteSum(nullptr), 0);
}

// Three or four digits after '#' are doubled, so "#F80C" is FF8800 with alpha CC. A wrong number
// of digits, as in "#12", gives colour 0 and alpha 0 but still returns 1, so the return value does
// not tell a bad colour from a good one. Forms without an alpha get 255.
TEST(TextHelpers, ParseColourCases) {
    const struct {
        const char* Text;
        uint32_t Colour;
        int32_t Alpha;
    } cases[] = {
        {"#f00", 0xFF0000, 255},
        {"#FF8000", 0xFF8000, 255},
        {"#F80C", 0xFF8800, 0xCC},
        {"#FF800080", 0xFF8000, 0x80},
        {"#12", 0, 0},
        {"#12345", 0, 0},
        {"#", 0, 0},
        {"red", 0xFF0000, 255},
        {"Navy", 0x000080, 255},
        {"CLEAR", 0, 255},
        {"black", 0, 255},
        {"RGB(FF,80,00)", 0xFF8000, 255},
        {"RGB( FF, 80 ,00 )", 0xFF8000, 255},
        {"RGBA(FF,80,00,7F)", 0xFF8000, 0x7F},
        // Components are two hexadecimal characters each, so decimal forms are not red.
        {"RGB(255,0,0)", 0x250500, 255},
        // The function form in lower case is read as the hexadecimal digits it contains.
        {"rgb(ff,00,00)", 0xBFF0000, 255},
        {"0x1a2b3c", 0x1A2B3C, 255},
        {"\"00ff00", 0x00FF00, 255},
        {"123456", 0x123456, 255},
    };
    for (const auto& c : cases) {
        // Both outputs start at 1, a value no row expects, so each of them must be written by the
        // call.
        uint32_t colour = 1;
        int32_t alpha = 1;
        EXPECT_EQ(ParseColour(c.Text, &colour, &alpha), 1) << c.Text;
        EXPECT_EQ(colour, c.Colour) << c.Text;
        EXPECT_EQ(alpha, c.Alpha) << c.Text;
    }
    // Empty text does return 0, and it sets both outputs to 0 as well.
    uint32_t colour = 1;
    int32_t alpha = 1;
    EXPECT_EQ(ParseColour("", &colour, &alpha), 0);
    EXPECT_EQ(colour, 0u);
    EXPECT_EQ(alpha, 0);
    EXPECT_EQ(ParseColour(nullptr, &colour, &alpha), 0);
    // Either output may be null when the caller does not need it.
    EXPECT_EQ(ParseColour("#fff", nullptr, nullptr), 1);
    EXPECT_EQ(ParseColour("#fff", &colour, nullptr), 1);
    EXPECT_EQ(colour, 0xFFFFFFu);
}

// A name matches by its beginning and in either case, so "GRAYISH" is gray, and it may follow '#'
// or "0X". Otherwise the hexadecimal digits are gathered and other letters passed over: "0blue"
// gives 0, b and e, thus 0xBE.
TEST(TextHelpers, ParseColourValueNamesAndDigits) {
    const struct {
        const char* Text;
        uint32_t Value;
    } cases[] = {
        {"GRAYISH", 0x808080},
        {"silver", 0xC0C0C0},
        {"Fuchsia", 0xFF00FF},
        {"teal", 0x008080},
        {"YELLOW", 0xFFFF00},
        {"#white", 0xFFFFFF},
        {"0XAQUA", 0x00FFFF},
        {"0blue", 0xBE},
        {"", 0},
        {"zz", 0},
        {"ff", 0xFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseColourValue(c.Text), c.Value) << c.Text;
    EXPECT_EQ(ParseColourValue(nullptr), 0u);
}

TEST(TextHelpers, FileNameOfPathCases) {
    // Size is the room in the output including the terminator: "abc" fails with 3 and fits with 4.
    // A path that ends in a separator has no file name and gives 0.
    const struct {
        const char* Path;
        int Size;
        int Result;
        const char* Name;
    } cases[] = {
        {"cg/bg/a.png", 260, 1, "a.png"},
        {"cg\\bg\\b.png", 260, 1, "b.png"},
        {"a.png", 260, 1, "a.png"},
        {"cg/", 260, 0, ""},
        {"cg\\", 260, 0, ""},
        {"", 260, 0, ""},
        {"dir/abc", 3, 0, ""},
        {"dir/abc", 4, 1, "abc"},
        // Separators are found byte by byte: 表 (0x95 0x5C) ends in a backslash byte.
        {"\x95\x5c.png", 260, 1, ".png"},
    };
    for (const auto& c : cases) {
        char out[260];
        // Cleared beforehand, so the empty name expected on a failure also holds when the call
        // writes nothing.
        std::memset(out, 0, sizeof out);
        EXPECT_EQ(FileNameOfPath(c.Path, c.Size, out), c.Result) << c.Path;
        EXPECT_STREQ(out, c.Name) << c.Path;
    }
    char out[8];
    EXPECT_EQ(FileNameOfPath(nullptr, 8, out), 0);
    EXPECT_EQ(FileNameOfPath("a", 8, nullptr), 0);
}

// A string id with the UTF-8 form of the text stored under it; the table itself holds Shift-JIS.
struct StringCase {
    int Id;
    const char* Utf8;
};

const StringCase StringCases[] = {
    {StringProductTitle, "Tessaloom"},
    {StringSoundInitFailed,
     "DirectSound\xe3\x81\xae\xe5\x88\x9d\xe6\x9c\x9f\xe5\x8c\x96\xe3\x81\xab\xe5\xa4\xb1\xe6"
     "\x95\x97\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97\xe3\x81\x9f\xe3\x80\x82\n\xe4\xbb\xa5\xe4"
     "\xb8\x8b\xe3\x81\xae\xe7\x90\x86\xe7\x94\xb1\xe3\x81\x8c\xe8\x80\x83\xe3\x81\x88\xe3\x82"
     "\x89\xe3\x82\x8c\xe3\x81\xbe\xe3\x81\x99\xe3\x80\x82\n\n\xe3\x83\xbb\xe3\x82\xb5\xe3\x82"
     "\xa6\xe3\x83\xb3\xe3\x83\x89\xe3\x83\x87\xe3\x83\x90\xe3\x82\xa4\xe3\x82\xb9\xe3\x81\x8c"
     "\xe6\xad\xa3\xe5\xb8\xb8\xe3\x81\xab\xe6\x8e\xa5\xe7\xb6\x9a\xe3\x81\x95\xe3\x82\x8c\xe3"
     "\x81\xa6\xe3\x81\x84\xe3\x81\xaa\xe3\x81\x84\n\xe3\x83\xbb\xe3\x82\xb5\xe3\x82\xa6\xe3"
     "\x83\xb3\xe3\x83\x89\xe3\x83\x87\xe3\x83\x90\xe3\x82\xa4\xe3\x82\xb9\xe3\x81\xae\xe3\x83"
     "\x89\xe3\x83\xa9\xe3\x82\xa4\xe3\x83\x90\xe3\x81\xab\xe7\x95\xb0\xe5\xb8\xb8\xe3\x81\x8c"
     "\xe3\x81\x82\xe3\x82\x8b"},
    {StringWindowClassName, "Q2System"},
};

// Converting in both directions catches a wrong byte in the stored text as well as a character the
// converter maps differently on the way back.
TEST(StringTable, TextsRoundTripBetweenShiftJisAndUtf8) {
    for (const StringCase& c : StringCases) {
        const char* sjis = ResourceStringText(c.Id);
        ASSERT_NE(sjis, nullptr) << c.Id;
        // Starts at 0 so that the conversion itself has to report that it read the text to its
        // end.
        int complete = 0;
        EXPECT_EQ(plat::SjisToUtf8(sjis, &complete), c.Utf8) << c.Id;
        EXPECT_EQ(complete, 1);
        EXPECT_EQ(plat::Utf8ToSjis(c.Utf8), sjis) << c.Id;
    }
    // Every text of the table is valid Shift-JIS and comes back byte for byte.
    for (int id : {103, 104, 105, 109, 111, 112, 113, 122}) {
        const char* sjis = ResourceStringText(id);
        ASSERT_NE(sjis, nullptr) << id;
        EXPECT_GT(std::strlen(sjis), 0u) << id;
        int complete = 0;
        std::string utf8 = plat::SjisToUtf8(sjis, &complete);
        EXPECT_EQ(complete, 1) << id;
        EXPECT_EQ(plat::Utf8ToSjis(utf8), sjis) << id;
    }
    // プログラムを終了しますか？
    EXPECT_EQ(plat::SjisToUtf8(ResourceStringText(StringConfirmQuit)),
              "\xe3\x83\x97\xe3\x83\xad\xe3\x82\xb0\xe3\x83\xa9\xe3\x83\xa0\xe3\x82\x92\xe7\xb5"
              "\x82\xe4\xba\x86\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x99\xe3\x81\x8b\xef\xbc\x9f");
    // An unknown id gives null rather than an empty string, so a caller of ResourceStringText has
    // to check for it.
    EXPECT_EQ(ResourceStringText(1), nullptr);
}

// The return value is the number of characters copied, without the terminator, and the buffer is
// zeroed up to its last byte.
TEST(StringTable, LoadResourceStringZeroesAndBounds) {
    char buffer[16];
    std::memset(buffer, 1, sizeof buffer);
    EXPECT_EQ(LoadResourceString(buffer, sizeof buffer, StringProductTitle), 9);
    EXPECT_STREQ(buffer, "Tessaloom");
    EXPECT_EQ(buffer[15], 0);
    // A text that is too long is cut, not refused: with 5 bytes, 4 characters and the terminator
    // fit.
    EXPECT_EQ(LoadResourceString(buffer, 5, StringProductTitle), 4);
    EXPECT_STREQ(buffer, "Tess");
    // An unknown id gives length 0 and empties the buffer, so the text of the call before does not
    // remain.
    EXPECT_EQ(LoadResourceString(buffer, sizeof buffer, 9999), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(LoadResourceString(nullptr, 16, StringProductTitle), 0);
}

TEST(StringTable, ResourceMessageIsCaptionedWithProductTitle) {
    // Capturing has to start before the call, since the message comes out on standard error here.
    // The line break inside the text is printed as a backslash and an n, which keeps each message
    // on one line.
    testing::internal::CaptureStderr();
    int r = ShowResourceMessage(nullptr, StringRestoreFailed, 0x10);
    std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, 1);
    // セーブデータをリカバリー中にエラーが発生しました。\nゲームを終了します。
    EXPECT_EQ(line, "Tessaloom: \xe3\x82\xbb\xe3\x83\xbc\xe3\x83\x96\xe3\x83\x87\xe3\x83\xbc"
                    "\xe3\x82\xbf\xe3\x82\x92\xe3\x83\xaa\xe3\x82\xab\xe3\x83\x90\xe3\x83\xaa"
                    "\xe3\x83\xbc\xe4\xb8\xad\xe3\x81\xab\xe3\x82\xa8\xe3\x83\xa9\xe3\x83\xbc"
                    "\xe3\x81\x8c\xe7\x99\xba\xe7\x94\x9f\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97"
                    "\xe3\x81\x9f\xe3\x80\x82\\n\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0\xe3\x82"
                    "\x92\xe7\xb5\x82\xe4\xba\x86\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x99\xe3\x80"
                    "\x82\n");
}

} // namespace
} // namespace q2
