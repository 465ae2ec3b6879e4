/*
 * Checks the updater's string class and its exceptions: how the buffer grows, how text is built
 * from other text, numbers and formats, and how the search and edit calls use the cursor. Each
 * test builds its own strings, so the tests need no order among themselves. Calls that work from
 * the cursor share it as state, and several tests set it first, by ResetCursor or by hand. Some
 * texts hold Shift-JIS bytes, where a search byte by byte would split a character.
 */
#include "updater/oc_string.h"

#include <gtest/gtest.h>

#include <string>

#include "updater/oc_exception.h"

namespace q2 {
namespace {

// Capacity is the smallest multiple of 64 greater than the request, so the terminator has room: 63
// gives 64, but 64 already gives 128.
TEST(OCStringCapacity, GrowsInStepsOf64AlwaysAboveTheRequest) {
    struct Case {
        int reserve;
        int capacity;
    };
    for (Case c :
         {Case{0, 64}, Case{1, 64}, Case{63, 64}, Case{64, 128}, Case{127, 128}, Case{128, 192}}) {
        OCString s(c.reserve);
        EXPECT_EQ(s.Capacity, c.capacity) << "reserve " << c.reserve;
        ASSERT_NE(s.Text, nullptr);
        EXPECT_STREQ(s.Text, "");
    }
    // A negative size allocates nothing: Text stays null, and IsEmpty must cope with that.
    OCString none(-1);
    EXPECT_EQ(none.Text, nullptr);
    EXPECT_EQ(none.IsEmpty(), 1);
}

TEST(OCStringCapacity, ReserveKeepsTextAndCursorOffset) {
    OCString s("abcdef");
    s.Cursor = s.Text + 4;
    // 500 rounds up to 512. The text may move to a new buffer, so the cursor has to be set again
    // at offset 4 of the new Text.
    s.Reserve(500);
    EXPECT_EQ(s.Capacity, 512);
    EXPECT_STREQ(s.Text, "abcdef");
    EXPECT_EQ(s.Cursor, s.Text + 4);
    int before = s.Capacity;
    // A smaller request never shrinks the buffer.
    s.Reserve(10);
    EXPECT_EQ(s.Capacity, before);
}

TEST(OCStringBuild, AppendAssignNumbersAndSelfAssignment) {
    OCString s;
    s.Append("abc");
    // The count limits what is taken: two characters of "defgh" make the length 5.
    s.Append("defgh", 2);
    EXPECT_STREQ(s.c_str(), "abcde");
    EXPECT_EQ(s.Length, 5);
    // A null source adds no text but still makes room: 5 characters in use and 100 asked for need
    // at least 105.
    s.Append(nullptr, 100);
    EXPECT_STREQ(s.c_str(), "abcde");
    EXPECT_GE(s.Capacity, 105);
    s = s;
    EXPECT_STREQ(s.c_str(), "abcde");
    // The source lies inside the string's own buffer, so it must survive until it has been copied.
    s.Assign(s.Text + 2, 2);
    EXPECT_STREQ(s.c_str(), "cd");
    s.AssignNumber(-12);
    EXPECT_STREQ(s.c_str(), "-12");
    s.AppendNumber(345);
    EXPECT_STREQ(s.c_str(), "-12345");
    OCString copy(s);
    EXPECT_STREQ(copy.c_str(), "-12345");
    // The copy's cursor points into its own buffer, not into the source's.
    EXPECT_EQ(copy.Cursor, copy.Text);
    // Growing past the first buffer through the string's own text.
    OCString grow(std::string(60, 'x').c_str());
    // 60 characters fit a capacity of 64 but 120 do not, so the argument points into the very
    // buffer that is being outgrown.
    grow.Append(grow.Text);
    EXPECT_EQ(std::string(grow.c_str()), std::string(120, 'x'));
    s.Clear();
    EXPECT_EQ(s.Text, nullptr);
    EXPECT_EQ(s.IsEmpty(), 1);
}

TEST(OCStringBuild, FormatMayUseItsOwnText) {
    OCString s("C:\\Game");
    // The argument is the text about to be replaced, so the result must be complete before the old
    // text goes.
    s.Format("%s\\%s", s.c_str(), "a.exe");
    EXPECT_STREQ(s.c_str(), "C:\\Game\\a.exe");
    s.AppendFormat(" %d%%", 50);
    EXPECT_STREQ(s.c_str(), "C:\\Game\\a.exe 50%");
    OCString big;
    big.Format("%0300d", 7);
    EXPECT_EQ(big.Length, 300);
}

// The cursor carries the progress from call to call. The empty items between the two semicolons
// and after the last one are passed over, so the third call already returns null.
TEST(OCStringSearch, TokenizeSkipsEmptyItems) {
    OCString list("a;;b;");
    list.ResetCursor();
    OCString token;
    ASSERT_NE(list.Tokenize(token, ";"), nullptr);
    EXPECT_STREQ(token.c_str(), "a");
    ASSERT_NE(list.Tokenize(token, ";"), nullptr);
    EXPECT_STREQ(token.c_str(), "b");
    EXPECT_EQ(list.Tokenize(token, ";"), nullptr);
}

TEST(OCStringSearch, DeleteByCountAndPosition) {
    struct Case {
        int count, position;
        const char* left;
    };
    // Positions count from 0 and a count of 0 means up to the end, so {0, 3} leaves "abc". A count
    // past the end takes what is there: {4, 6} removes just the "f".
    for (Case c : {Case{3, 0, ".def"}, Case{0, 3, "abc"}, Case{2, 5, "abc.d"}, Case{99, 0, ""},
                   Case{7, 0, ""}, Case{4, 6, "abc.de"}}) {
        OCString s("abc.def");
        s.Delete(c.count, c.position);
        EXPECT_STREQ(s.c_str(), c.left) << c.count << " at " << c.position;
        EXPECT_EQ(s.Length, static_cast<int>(std::string(c.left).size()));
    }
    OCString at_cursor("abc.def");
    at_cursor.Cursor = at_cursor.Text + 3;
    // Without a position the deletion starts at the cursor, here on the dot.
    at_cursor.Delete(1);
    EXPECT_STREQ(at_cursor.c_str(), "abcdef");
}

TEST(OCStringSearch, ReverseFindStepsOverDoubleByteCharacters) {
    // "ソ" is 0x83 0x5C: its trail byte is a backslash that must not be found.
    OCString path("dir\\\x83\x5C");
    path.ResetCursor();
    char* found = path.ReverseFind('\\');
    ASSERT_NE(found, nullptr);
    // The real backslash is at offset 3 and the double-byte character fills 4 and 5, so a search
    // by bytes would answer 5.
    EXPECT_EQ(found - path.Text, 3);
    EXPECT_EQ(path.Cursor, found);
    OCString plain("name");
    plain.ResetCursor();
    EXPECT_EQ(plain.ReverseFind('.'), nullptr);
    // A search that fails leaves the cursor where it was.
    EXPECT_EQ(plain.Cursor, plain.Text);
    path.ResetCursor();
    // A double-byte character is passed as one number with its lead byte high, and is found at its
    // lead byte, offset 4.
    EXPECT_EQ(path.ReverseFind(0x835C) - path.Text, 4);
    EXPECT_EQ(path.CharAtCursor(), 0x835C);
}

TEST(OCStringSearch, CompareAtCursorIgnoresAsciiCase) {
    OCString s("Data.PAK");
    EXPECT_EQ(s.CompareAtCursor("data.pak"), 0);
    s.Cursor = s.Text + 5;
    EXPECT_EQ(s.CompareAtCursor("pak"), 0);
    EXPECT_LT(s.CompareAtCursor("pal"), 0);
    EXPECT_GT(s.CompareAtCursor("paj"), 0);
    OCString empty;
    // A string without text gives -1 even against an empty text, not 0.
    EXPECT_EQ(empty.CompareAtCursor(""), -1);
    // Texts compare character by character: 1.10 is below 1.9.
    EXPECT_LT(CompareTextNoCase("1.10", "1.9"), 0);
    EXPECT_LT(CompareTextNoCase("10", "9"), 0);
    EXPECT_EQ(CompareTextNoCase("1.0A", "1.0a"), 0);
}

TEST(OCStringSearch, SkipCharsAndMid) {
    OCString s("  \tvalue");
    s.ResetCursor();
    char* at = s.SkipChars(" \t");
    EXPECT_STREQ(at, "value");
    OCString out("keep");
    // The two ends may come in either order: offsets 8 and 3 give the five characters from 3 up to
    // 8.
    s.Mid(s.Text + 8, s.Text + 3, out);
    EXPECT_STREQ(out.c_str(), "value");
    const char outside[] = "x";
    // An end outside the string's text makes the call leave the output as it was.
    s.Mid(outside, s.Text, out);
    EXPECT_STREQ(out.c_str(), "value");
}

TEST(OCStringReplace, ReplacesEveryOccurrenceByWholeCharacters) {
    OCString s("a\\\\b\\\\c");
    s.Replace("\\\\", "\\");
    EXPECT_STREQ(s.c_str(), "a\\b\\c");
    // A trail byte 0x5C followed by a backslash is not a double backslash.
    OCString sjis("\x83\x5C\\x");
    sjis.Replace("\\\\", "/");
    EXPECT_STREQ(sjis.c_str(), "\x83\x5C\\x");
    OCString gone("x.tmp.tmp");
    // A null replacement deletes each match, including the one directly after another.
    gone.Replace(".tmp", nullptr);
    EXPECT_STREQ(gone.c_str(), "x");
    OCString same("abc");
    char* before = same.Text;
    // Without a match the buffer is kept, so pointers into it stay valid.
    same.Replace("z", "y");
    EXPECT_EQ(same.Text, before);
}

TEST(OCExceptions, CopiesKeepCodeAndMessage) {
    // The constructor used below takes no code and reads it from errno, so errno is set first.
    errno = 2;
    OCErrorException error("message");
    EXPECT_EQ(error.code, 2);
    OCErrorException copy(error);
    EXPECT_EQ(copy.code, 2);
    EXPECT_STREQ(copy.message.c_str(), "message");
    OCException base(0);
    OCException base_copy(base);
    EXPECT_EQ(base_copy.code, 0);
}

} // namespace
} // namespace q2
