// Argument scanning: argument lists, argument modes, quotes, escapes, Shift-JIS trail bytes,
// variable and parameter substitution, normalised creator text, name qualification.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scripting/argument_scanner.h"
#include "scripting/script_variable.h"
#include "scripting/statement_dispatcher.h"

using namespace q2;

namespace {

// Follows statement text through its stages: a keyword is matched, the argument list is cut out,
// and NextArgument takes values from it one by one through a shared cursor, optionally writing a
// normalised record of the statement. Object names and number or flag words are then converted by
// small helpers. Only the scanner tests need the fixture, which sets variables and a block to
// substitute from; the others work on plain strings.
struct ScanCase {
    const char* what;
    std::string list;
    // One NextArgument call is made for each entry, so expected needs as many. Mode 0 keeps quotes
    // as part of the value, 1 strips them, and 2 takes the text without substitution.
    std::vector<int> modes;
    std::vector<const char*> expected; // null: no argument
    // The whole record after the last argument, including the closing ");".
    std::string normalised;
};

const std::string kSo = "\x83\x5C"; // a character whose trail byte is a backslash

class ScannerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearLocalVariables();
        ClearGlobalVariables();
        SetTextVariable("$file", "cg/bg01.png");
        // Has a fraction so that the cases can show it being dropped: the value substituted is
        // "12".
        SetNumberVariable("$n", 12.7);
        SetTextVariable("#g", "hello");
        // Zeroing leaves ParamCount at 0, so no name counts as a parameter until a test adds some.
        // RunMode must be set after this, or it would be wiped.
        std::memset(static_cast<void*>(&block_), 0, sizeof block_);
        block_.RunMode = RunModeNormal;
    }
    ScriptBlock block_;
};

TEST_F(ScannerTest, ArgumentsInTheirModesWithSubstitutionAndNormalisedText) {
    // The record is rebuilt from the values, not copied: mode 1 puts quotes around a value even
    // where the source had none, and blanks before an argument vanish. In "missing arguments" the
    // second one adds nothing but its terminator, giving "a",); with an empty place. In the trail
    // byte case the 0x5C belongs to the character and must not escape the closing quote.
    const ScanCase cases[] = {
        {"text in quotes, plain numbers", "\"a b\", 1,  2", {1, 0, 0}, {"a b", "1", "2"},
         "\"a b\",1,2);"},
        {"plain keeps trailing blanks", "name, 10 ,x", {0, 0, 0}, {"name", "10 ", "x"},
         "name,10 ,x);"},
        {"comma inside quotes", "\"a,b\", c", {1, 0}, {"a,b", "c"}, "\"a,b\",c);"},
        {"plain keeps its quotes", "\"x,y\",z", {0, 0}, {"\"x,y\"", "z"}, "\"x,y\",z);"},
        {"escaped quote inside quotes", "\"say \\\"hi\\\"\", 2", {1, 0}, {"say \\\"hi\\\"", "2"},
         "\"say \\\"hi\\\"\",2);"},
        {"quoted text inside a quoted text", "\\\"inner\\\", 3", {1, 0}, {"inner", "3"},
         "\"inner\",3);"},
        {"trail byte 0x5C before the closing quote", "\"" + kSo + "\", 1", {1, 0},
         {"\x83\x5C", "1"}, "\"" + kSo + "\",1);"},
        {"empty quotes give none", "\"\", 5", {1, 0}, {nullptr, "5"}, "\"\",5);"},
        {"missing arguments", "a", {1, 1}, {"a", nullptr}, "\"a\",);"},
        {"text variable, quoted in the record", "$file", {1}, {"cg/bg01.png"},
         "\"cg/bg01.png\");"},
        {"number variable as its integer", "$n, #g", {0, 0}, {"12", "hello"}, "12,hello);"},
        {"name mode is never substituted", "$n", {2}, {"$n"}, "$n);"},
        {"unknown variable stays", "$nope", {0}, {"$nope"}, "$nope);"},
        {"full-width space and line ends skipped", "\x81\x40\r\n abc", {0}, {"abc"}, "abc);"},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A writable copy, because NextArgument takes a pointer to a mutable cursor.
        char list[ArgumentListSize];
        std::snprintf(list, sizeof list, "%s", c.list.c_str());
        char record[CreatorStatementSize];
        NormalisedText normalised;
        InitNormalisedText(&normalised, record, sizeof record);
        char* cursor = list;
        char values[8][ArgumentValueSize];
        for (size_t i = 0; i < c.modes.size(); ++i) {
            // The last argument ends at the closing parenthesis and the others at a comma. The
            // same character goes into the record, so two arguments give "12,hello);".
            char terminator = i + 1 == c.modes.size() ? ')' : ',';
            const char* got =
                NextArgument(&cursor, &block_, &normalised, terminator, c.modes[i], values[i]);
            // An empty or missing argument is reported as a null pointer, not as an empty string.
            if (!c.expected[i])
                EXPECT_EQ(got, nullptr) << "argument " << i;
            else
                EXPECT_STREQ(got ? got : "(none)", c.expected[i]) << "argument " << i;
        }
        // Compared only after the last call, since each call appends to the record.
        EXPECT_EQ(std::string(record), c.normalised);
    }
}

TEST_F(ScannerTest, ParameterNamesOfAFunctionBlockBecomeTheirValues) {
    // Parameter names are looked up for a function block; ParamCount says how many of the entries
    // are valid.
    block_.Kind = BlockKindFunction;
    block_.ParamCount = 2;
    std::strcpy(block_.ParamNames[0], "x");
    std::strcpy(block_.ParamValues[0], "42");
    std::strcpy(block_.ParamNames[1], "$p");
    // The value is itself a variable name, so $p resolves in two steps: to $file, then to that
    // variable's text.
    std::strcpy(block_.ParamValues[1], "$file");
    char list[] = "x, y, $p";
    char* cursor = list;
    char values[3][ArgumentValueSize];
    // The record is optional: null scans without writing one.
    EXPECT_STREQ(NextArgument(&cursor, &block_, nullptr, ',', 0, values[0]), "42");
    // Not a parameter of the block, so it stays as written.
    EXPECT_STREQ(NextArgument(&cursor, &block_, nullptr, ',', 0, values[1]), "y");
    // A variable parameter stands for its variable.
    EXPECT_STREQ(NextArgument(&cursor, &block_, nullptr, ')', 1, values[2]), "cg/bg01.png");
}

TEST(ArgumentList, CutsTheTextBetweenTheParenthesesOutsideQuotes) {
    struct Case {
        const char* what;
        std::string statement;
        int ok;
        std::string text;
        std::string rest; // what follows the cursor
    };
    // The text may hold 511 bytes, which leaves one for the terminator. A longer list is refused
    // with empty text, yet the cursor still moves past the parenthesis, so the caller resumes at
    // ";$a=1;" and not inside the list. Without a closing parenthesis the result is 1 with empty
    // text, and the cursor stays at the opening one.
    const Case cases[] = {
        {"plain", "Foo(a, b);\nBar();", 1, "a, b", ";\nBar();"},
        {"quotes hide ; and )", "Foo(\"x;)\", 2);", 1, "\"x;)\", 2", ";"},
        {"blank before the parenthesis", "Foo (a);", 1, "a", ";"},
        {"; before any (", "Foo;(a);X", 1, "(a", ";X"},
        {"no closing parenthesis", "Foo(a;", 1, "", "(a;"},
        {"511 bytes fit", "F(" + std::string(511, 'x') + ");", 1, std::string(511, 'x'), ";"},
        {"512 bytes refused, cursor past )", "F(" + std::string(512, 'x') + ");$a=1;", 0, "",
         ";$a=1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const char* cursor = c.statement.c_str();
        char out[ArgumentListSize];
        EXPECT_EQ(ExtractArgumentList(&cursor, out), c.ok);
        EXPECT_EQ(std::string(out), c.text);
        EXPECT_EQ(std::string(cursor), c.rest);
    }
}

TEST(ObjectNames, QualifiedWithTheFolderUnlessAtOrEmpty) {
    char out[ObjectNameSize];
    EXPECT_EQ(QualifyObjectName("bg", "scene1", out), 1);
    EXPECT_STREQ(out, "scene1/bg");
    // A leading "@" keeps the name out of the folder, and the sign stays part of the name.
    EXPECT_EQ(QualifyObjectName("@bg", "scene1", out), 1);
    EXPECT_STREQ(out, "@bg");
    EXPECT_EQ(QualifyObjectName("bg", "", out), 1);
    EXPECT_STREQ(out, "bg");
    // An empty name is the one input here that is refused.
    EXPECT_EQ(QualifyObjectName("", "scene1", out), 0);
    // The longest fit: "f/" and 125 letters make 127 bytes, plus the terminator.
    EXPECT_EQ(QualifyObjectName(std::string(125, 'n').c_str(), "f", out), 1);
    EXPECT_EQ(std::string(out), "f/" + std::string(125, 'n'));
}

// A longer name is cut after 127 bytes, so names that differ only past the cut qualify alike.
TEST(ObjectNames, CutWhereTheNameFieldEnds) {
    // The cut applies to the joined text, not to the name alone: "f/" with 126 letters is 128
    // bytes and loses one letter. A folder of 130 bytes fills the field by itself, so the slash
    // and the name are lost entirely.
    const struct {
        std::string name;
        std::string folder;
        std::string expected;
    } cases[] = {
        {std::string(126, 'n'), "f", "f/" + std::string(125, 'n')},
        {std::string(125, 'n') + "abc", "f", "f/" + std::string(125, 'n')},
        {std::string(300, 'n'), "f", "f/" + std::string(125, 'n')},
        {std::string(128, 'n'), "", std::string(127, 'n')},
        {"@" + std::string(200, 'n'), "f", "@" + std::string(126, 'n')},
        {"x", std::string(130, 'f'), std::string(127, 'f')},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name.size());
        char out[ObjectNameSize];
        ASSERT_EQ(QualifyObjectName(k.name.c_str(), k.folder.c_str(), out), 1);
        EXPECT_EQ(std::string(out), k.expected);
    }
}

TEST(KeywordTable, EightyKeywordsMatchOnlyWithTheirTerminators) {
    int count = 0;
    // The table is walked by its count, not up to an end marker.
    for (const StatementEntry* e = StatementTable(); count < BuiltinStatementCount; ++e, ++count)
        EXPECT_NE(e->Handler, nullptr) << e->Keyword;
    struct Case {
        std::string text;
        bool matches;
        int length;
    };
    // The length covers the keyword alone, without the blanks or the parenthesis, so
    // "CreateTexture \t(" still gives 13. "WaitKey(" must give 7 and not stop at the shorter
    // keyword Wait.
    const Case cases[] = {
        {"CreateTexture(", true, 13},   {"CreateTexture \t(", true, 13},
        {"CreateTexture\r\n(", true, 13}, {"CreateTexture\x81\x40(", true, 13},
        {"createtexture(", false, 0},   {"CreateTextureX(", false, 0},
        {"Draw;", false, 0},             {"Draw(", true, 4},
        {"Draw ", true, 4},              {"WaitKey(", true, 7},
        {"Wait(", true, 4},              {"LoadQMT(", true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int length = 0;
        StatementHandler h = FindStatementHandler(c.text.c_str(), &length);
        EXPECT_EQ(h != nullptr, c.matches);
        if (c.matches) {
            EXPECT_EQ(length, c.length);
        }
    }
    // Only keywords already in the table can get another handler; an unknown one is refused with
    // 0.
    EXPECT_EQ(SetStatementHandler("NotAKeyword", TakeArgumentsOnly), 0);
}

TEST(ArgumentConventions, IntegersFlagsAndWords) {
    int v = 0;
    EXPECT_EQ(RequiredInteger("-12", &v), 1);
    EXPECT_EQ(v, -12);
    // The whole text must be a number here, whereas LeadingInteger below takes the digits it finds
    // first and gives 0 when there are none.
    EXPECT_EQ(RequiredInteger("12a", &v), 0);
    EXPECT_EQ(RequiredInteger(nullptr, &v), 0);
    EXPECT_EQ(LeadingInteger("  +34xyz"), 34);
    EXPECT_EQ(LeadingInteger("abc"), 0);
    EXPECT_EQ(ThreeWayFlag("true"), 1);
    EXPECT_EQ(ThreeWayFlag("FALSE"), 0);
    // Case is ignored but the word must match in full; anything else, null included, gives -1,
    // which keeps "not stated" apart from false.
    EXPECT_EQ(ThreeWayFlag("TRUEX"), -1);
    EXPECT_EQ(ThreeWayFlag(nullptr), -1);
    // Only the beginning is compared, so a longer word still counts, while one that is cut short,
    // like "AUT", does not.
    EXPECT_EQ(IsNullWord("nullify"), 1);
    EXPECT_EQ(IsAutoWord("AUT"), 0);
}

} // namespace
