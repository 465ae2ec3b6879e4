// The lines a message box shows for its text: wrapped to the width the screen leaves the box, at
// blanks where a line has them and between characters where it has none, never inside a
// character, and with a mark for the lines of its middle that go when the screen is too low for
// all of them.
#include "platform/message_box_helper/box_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A font of fixed widths: 10 pixels an ASCII character, 20 any other (a Japanese one).
int measure(std::string_view text) {
    int width = 0;
    for (unsigned char c : text)
        width += c < 0x80 ? 10 : (c & 0xC0) == 0xC0 ? 20 : 0;
    return width;
}

std::vector<std::string> wrap(std::string_view text, int width, int lines = 100) {
    return WrapBoxText(text, width, lines, measure);
}

// Whole UTF-8 characters only: no line starts or ends inside one.
bool whole_characters(const std::string& line) {
    for (size_t i = 0; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if ((lead & 0xC0) == 0x80 || i + length > line.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

std::string without_blanks(std::string_view text) {
    std::string kept;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            kept += c;
    return kept;
}

struct WrapCase {
    const char* name;
    const char* text;
    int width;
    std::vector<std::string> lines;
};

TEST(BoxText, LinesBreakAtBlanksElseBetweenCharacters) {
    const WrapCase cases[] = {
        {"short lines stay", "go on?\nsecond line", 200, {"go on?", "second line"}},
        {"at the last blank that fits",
         "the quick brown fox jumps",
         100,
         {"the quick", "brown fox", "jumps"}},
        {"a blank just past the width", "aaaaaaaaaa bbb", 100, {"aaaaaaaaaa", "bbb"}},
        {"a word longer than the line",
         "aaaa bbbbbbbbbbbbbbb",
         100,
         {"aaaa", "bbbbbbbbbb", "bbbbb"}},
        {"a path has no blank",
         "/opt/games/Tessaloom/data/x",
         100,
         {"/opt/games", "/Tessaloom", "/data/x"}},
        {"Japanese has no blank",
         "アップデートが終了しました。",
         100,
         {"アップデー", "トが終了し", "ました。"}},
        {"Japanese beside Latin",
         "Code 0x2 :ファイル update.ini",
         100,
         {"Code 0x2", ":ファイル", "update.ini"}},
        {"a four-byte character at the break",
         "abcdefghi\xF0\x9F\x98\x80z",
         100,
         {"abcdefghi", "\xF0\x9F\x98\x80z"}},
        {"blanks at a break are dropped", "aaaa     bbbb", 60, {"aaaa", "bbbb"}},
        {"a line's own indent stays", "  indented words here", 100, {"  indented", "words here"}},
        {"empty lines stay, CR LF is one break", "a\r\n\r\nb\n", 100, {"a", "", "b"}},
        {"a character wider than the line", "アイ", 15, {"ア", "イ"}},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrap(c.text, c.width), c.lines);
    }
}

// Whatever the text and the width, every line fits (or is one character), holds whole characters
// only, and together the lines hold the whole text but the blanks dropped at breaks.
TEST(BoxText, EveryLineFitsAndHoldsWholeCharacters) {
    const std::string pieces[] = {"a",  "bc ", "ア",       "ー", " ", "表", "/", "\xF0\x9F\x98\x80",
                                  "de", "\n",  "ファイル", "x y"};
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += pieces[(i * 7 + i / 3) % 12];
    for (int width : {15, 20, 35, 100, 333, 1000}) {
        SCOPED_TRACE(width);
        const std::vector<std::string> lines = wrap(text, width, 100000);
        std::string joined;
        for (const std::string& line : lines) {
            EXPECT_TRUE(whole_characters(line)) << line;
            const bool one_character = whole_characters(line) && measure(line) <= 20 &&
                                       line.size() <= 4 && line.size() >= 1;
            EXPECT_TRUE(measure(line) <= width || one_character) << line;
            joined += line;
        }
        EXPECT_EQ(without_blanks(joined), without_blanks(text));
    }
}

struct CutCase {
    const char* name;
    const char* text;
    int width;
    int lines;
    std::vector<std::string> shown;
};

// Each text shows as the case says, in no more lines than the room and no line wider than it.
void expect_shown(const std::vector<CutCase>& cases) {
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> shown = wrap(c.text, c.width, c.lines);
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(shown.size(), static_cast<size_t>(std::max(1, c.lines)));
        for (const std::string& line : shown)
            EXPECT_LE(measure(line), c.width) << line;
    }
}

// A text taller than the room keeps its first lines and its last ones, where a question stands,
// and loses those in between, the mark at the end of the last first line.
TEST(BoxText, TextTooTallLosesItsMiddleWithTheMark) {
    expect_shown({
        {"as many lines as room", "one\ntwo\nthree", 100, 3, {"one", "two", "three"}},
        {"one line more", "one\ntwo\nthree\nfour", 100, 3, {"one...", "three", "four"}},
        {"an even room", "1\n2\n3\n4\n5\n6\n7", 100, 4, {"1", "2...", "6", "7"}},
        {"the mark takes room of a full line",
         "aaaaaaaaaabbbbbbbbbbcccccccccc",
         100,
         2,
         {"aaaaaaa...", "cccccccccc"}},
        {"one line of room keeps the end", "アイウエオカキクケコ", 100, 1, {"...クケコ"}},
        {"wrapped lines count",
         "the quick brown fox jumps over",
         100,
         2,
         {"the qui...", "jumps over"}},
        {"at least one line", "one\ntwo", 100, 0, {"...two"}},
        {"the question after a long path stays",
         "File /aaaaaaaaa/bbbbbbbbb/ccccccccc/ddddddddd/eeeeeeeee cannot be opened.",
         100,
         5,
         {"File", "/aaaaaa...", "/eeeeeeeee", "cannot be", "opened."}},
    });
}

// The empty lines after a text's last words are not where its question stands: a text too tall
// for the room loses them first, and keeps the last lines that say something in their place.
// Where it fits, it keeps them, as every other empty line.
TEST(BoxText, EmptyLinesAtTheEndAreNotTheTextsEnd) {
    expect_shown({
        {"trailing empty lines",
         "L1\nL2\nL3\nL4\nquestion?\n\n\n\n",
         100,
         3,
         {"L1...", "L4", "question?"}},
        {"trailing lines of blanks",
         "L1\nL2\nL3\nL4\nquestion?\n  \n\t\n",
         100,
         3,
         {"L1...", "L4", "question?"}},
        {"trailing CR LF lines",
         "L1\r\nL2\r\nL3\r\nquestion?\r\n\r\n\r\n",
         100,
         2,
         {"L1...", "question?"}},
        {"one line of room", "L1\nquestion?\n\n", 200, 1, {"...question?"}},
        {"fits once they are gone", "one\ntwo\n\n\n\n", 100, 3, {"one", "two"}},
        {"a wrapped question",
         "L1\nL2\nL3\ngo on with the update?\n\n\n",
         120,
         4,
         {"L1", "L2...", "go on with", "the update?"}},
        {"empty lines inside stay where they fit",
         "L1\n\nL3\nL4\nL5\nq?\n\n",
         100,
         4,
         {"L1", "...", "L5", "q?"}},
        {"fits with them", "question?\n\n\n", 100, 3, {"question?", "", ""}},
        {"nothing but empty lines", "\n\n\n\n\n", 100, 2, {""}},
    });
}

} // namespace
