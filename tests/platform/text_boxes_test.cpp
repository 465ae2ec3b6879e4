// Shift-JIS conversion and the headless message box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/message_box.h"
#include "platform/sjis.h"

namespace {

TEST(Sjis, RoundTripsJapaneseText) {
    // Each of the seven Japanese characters takes three bytes in UTF-8 and two in Shift-JIS while
    // the space stays one byte, so 22 bytes here match 15 below.
    const std::string utf8 = "\xef\xbc\xad\xef\xbc\xb3 \xef\xbc\xb0\xe3\x82\xb4\xe3\x82\xb7"
                             "\xe3\x83\x83\xe3\x82\xaf"; // ＭＳ Ｐゴシック
    const std::string sjis = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";
    // Starts at 0, so the first conversion has to write the 1 itself.
    int complete = 0;
    EXPECT_EQ(plat::Utf8ToSjis(utf8, &complete), sjis);
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(plat::SjisToUtf8(sjis, &complete), utf8);
    EXPECT_EQ(complete, 1);
}

// A scan that looked at single bytes would take 0x5C for a path separator or an escape and split
// the character, so the converter has to consume lead and trail byte as a pair.
TEST(Sjis, TrailByteBackslashStaysInsideCharacter) {
    // 表 is 0x95 0x5C: the second byte is the ASCII backslash.
    EXPECT_EQ(plat::SjisToUtf8("\x95\x5c"), "\xe8\xa1\xa8");
    EXPECT_EQ(plat::Utf8ToSjis("\xe8\xa1\xa8"), "\x95\x5c");
}

// One unconvertible character gives one question mark, however many bytes it had: the four-byte
// emoji becomes a single ?, and the text around it is kept. The emoji literal is split before b
// because b is a hex digit and would be read as part of the \x80 escape.
TEST(Sjis, BrokenInputBecomesQuestionMark) {
    // Starts at 1, so the 0 checked below must come from the failed conversion.
    int complete = 1;
    // A lead byte at the end has no trail byte.
    EXPECT_EQ(plat::SjisToUtf8("ab\x82", &complete), "ab?");
    EXPECT_EQ(complete, 0);
    // A character code page 932 lacks (an emoji).
    EXPECT_EQ(plat::Utf8ToSjis("a\xf0\x9f\x98\x80"
                               "b",
                               &complete),
              "a?b");
    EXPECT_EQ(complete, 0);
    EXPECT_EQ(plat::SjisToUtf8(""), "");
}

// A carriage return with its line feed counts as one break, so the two breaks here give two \n
// escapes and the message stays on one line.
TEST(MessageBox, LineIsCaptionColonTextWithEscapedLineBreaks) {
    EXPECT_EQ(plat::MessageLine("Tessaloom", "first\nsecond\r\nthird"),
              "Tessaloom: first\\nsecond\\nthird");
    // A null caption or text counts as empty; the separator is still written.
    EXPECT_EQ(plat::MessageLine(nullptr, nullptr), ": ");
    // Shift-JIS in, UTF-8 out: エラー
    EXPECT_EQ(plat::MessageLine("\x83\x47\x83\x89\x81\x5b", "x"),
              "\xe3\x82\xa8\xe3\x83\xa9\xe3\x83\xbc: x");
}

struct BoxCase {
    uint32_t Style;
    const char* Answer; // Q2_MESSAGE_BOX_ANSWER, or null
    int Expected;
};

TEST(MessageBox, HeadlessBoxWritesOneLineAndAnswersDefaultButton) {
    setenv("Q2_MESSAGE_BOXES", "stderr", 1);
    // A usable answer beats the default button, and its case is ignored: "YES" wins over a default
    // of No. An answer or default naming a button the box lacks is passed over.
    const BoxCase cases[] = {
        {plat::kMbOk | plat::kMbIconError, nullptr, plat::kIdOk},
        {plat::kMbYesNo | plat::kMbIconQuestion, nullptr, plat::kIdYes},
        {plat::kMbYesNo | plat::kMbDefaultButton2, nullptr, plat::kIdNo},
        {plat::kMbYesNoCancel | plat::kMbDefaultButton3, nullptr, plat::kIdCancel},
        {plat::kMbOkCancel | plat::kMbDefaultButton2, nullptr, plat::kIdCancel},
        {plat::kMbOk | plat::kMbDefaultButton3, nullptr, plat::kIdOk}, // no third button
        {plat::kMbYesNo, "no", plat::kIdNo},
        {plat::kMbYesNo | plat::kMbDefaultButton2, "YES", plat::kIdYes},
        {plat::kMbOk, "no", plat::kIdOk}, // the box has no No button
        {plat::kMbAbortRetryIgnore | plat::kMbIconError, nullptr, plat::kIdAbort},
        {plat::kMbAbortRetryIgnore, "ignore", plat::kIdIgnore},
        {plat::kMbAbortRetryIgnore | plat::kMbDefaultButton2, nullptr, plat::kIdRetry},
    };
    for (const BoxCase& c : cases) {
        // The environment outlives each pass, so a case without an answer must clear the one set
        // before it.
        if (c.Answer)
            setenv("Q2_MESSAGE_BOX_ANSWER", c.Answer, 1);
        else
            unsetenv("Q2_MESSAGE_BOX_ANSWER");
        // The capture encloses the call alone, so err holds just what the box wrote.
        testing::internal::CaptureStderr();
        int r = plat::ShowMessageBox(nullptr, "Caption", "line1\nline2", c.Style);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, c.Expected) << "style " << c.Style;
        EXPECT_EQ(err, "Caption: line1\\nline2\n");
    }
    unsetenv("Q2_MESSAGE_BOX_ANSWER");
}

} // namespace

TEST(MessageBox, ButtonsReadInJapaneseBesideJapaneseText) {
    struct Case {
        const char* text;
        bool japanese;
    };
    // Lying outside ASCII is not enough to count as Japanese, and empty text falls to English.
    const Case texts[] = {
        {"再生中のムービー終了しますか？", true},
        {"セーブしますか", true}, // katakana only
        {"ＯＫ？", true},         // full-width forms
        {"Stop the film?", false},
        {"", false},
        {"caf\xc3\xa9 \xe2\x80\x94 ok?", false}, // accented Latin and a dash are not Japanese
    };
    struct Label {
        int id;
        const char* english;
        const char* japanese;
    };
    const Label labels[] = {
        {plat::kIdYes, "Yes", "はい"},       {plat::kIdNo, "No", "いいえ"},
        {plat::kIdOk, "OK", "OK"},           {plat::kIdCancel, "Cancel", "キャンセル"},
        {plat::kIdAbort, "Abort", "中止"},   {plat::kIdRetry, "Retry", "再試行"},
        {plat::kIdIgnore, "Ignore", "無視"},
    };
    // Every text meets every label, 6 by 7, and the strings are compared by content, not by
    // pointer.
    for (const Case& t : texts)
        for (const Label& l : labels)
            EXPECT_STREQ(plat::ButtonLabel(l.id, t.text), t.japanese ? l.japanese : l.english)
                << t.text << " / " << l.english;
}
