// Expression evaluator: one table of cases from the grammar, typing and function rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engine.h"
#include "platform/clock.h"
#include "scripting/expression.h"
#include "scripting/script_variable.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

using namespace q2;

namespace {

// Serves both as a starting state and as an expected one. Type, number and text are stated
// separately because an entry holds all three at once: a text variable is also expected to have
// number 0, and an untyped one may carry a text such as "40".
struct Var {
    std::string name;
    uint8_t type;
    double number;
    std::string text;
};

constexpr uint8_t U = VariableUntyped;
constexpr uint8_t T = VariableText;
constexpr uint8_t N = VariableNumber;

// An empty textForm is still compared; only null skips the check. Only the variables listed in
// after are looked at, so a row with an empty list says nothing about side effects.
struct Case {
    const char* what;
    std::vector<Var> before;
    std::string expression;
    int result;
    const char* textForm; // null: not checked
    std::vector<Var> after;
};

// Writes the fields directly, because going through an expression would let the typing rules under
// test choose the type. This makes states possible such as an untyped entry that already has a
// text. A failed assertion leaves only this helper, so the case still runs and fails in its own
// checks too.
void Define(const Var& v) {
    ScriptVariable* e = FindOrCreateVariable(v.name.c_str());
    ASSERT_NE(e, nullptr) << v.name;
    // Held while the three fields are filled, so that nobody who takes the same lock can read an
    // entry that is half written.
    VariableLockGuard guard;
    e->Type = v.type;
    e->Number = v.number;
    std::snprintf(e->Text, sizeof(e->Text), "%s", v.text.c_str());
}

// Works on a copy taken by ReadVariable, and stops if the variable is missing so that an unfilled
// copy is not compared. Numbers are compared exactly, which is fine because the expected values,
// such as 2.5 or 6, have an exact binary form.
void Expect(const Var& v) {
    ScriptVariable copy;
    ASSERT_EQ(ReadVariable(v.name.c_str(), &copy), 1) << v.name << " missing";
    EXPECT_EQ(copy.Type, v.type) << v.name;
    EXPECT_EQ(copy.Number, v.number) << v.name;
    EXPECT_EQ(std::string(copy.Text), v.text) << v.name;
}

// A scan by single bytes would take the 0x7C for an operator and end the name after its lead byte.
// The row that assigns 4 to this name passes only if the evaluator steps over both bytes together.
const std::string kPo = "\x83\x7C"; // katakana po: its trail byte is '|'

} // namespace

// Every case starts from empty stores, defines its own variables, evaluates one expression and
// then checks the integer result, the text form if one is given, and the listed variables. Integer
// results are truncated and saturate at INT_MIN and INT_MAX, while the variable keeps its
// fraction: with $a at 5, "$a/=2" returns 2 but stores 2.5. The text form is separate from the
// result, so a text "ab" plus a number variable holding 7 gives 7 and "ab7".
TEST(Expression, EachOperatorGivesItsValueAndSetsItsVariables) {
    // Arithmetic runs from left to right, so "1+2*3" is (1+2)*3 = 9. With $a at 5, "$a+=1+2" adds
    // only the 1, stores 6 and goes on to 6+2 = 8, but "$a-=1+2" subtracts the whole 3 and gives
    // 2. Remainders work on integers: "7.9%3.9" is 7%3 = 1, and a divisor of 0.5 becomes 0, which
    // ends the chain with 0. Quoted digits stay a text only if the target already is one; a new
    // variable becomes a number with value 0. Appending stops at 511 bytes: 300 plus 211 of the
    // 250.
    const std::vector<Case> cases = {
        // The operator chain has no precedence; comparisons take the rest of the chain.
        {"no precedence", {}, "1+2*3", 9, "", {}},
        {"left to right", {}, "8-2-1", 5, "", {}},
        {"decimals", {}, "1.25*4", 5, "", {}},
        {"result truncated", {}, "7/2", 3, "", {}},
        {"parentheses", {}, "1+(2*3)", 7, "", {}},
        {"comparison takes the sum", {}, "5==2+3", 1, "", {}},
        {"sum before comparison", {}, "2+3==5", 1, "", {}},
        {"less than the sum", {{"$a", N, 2, ""}}, "$a<1+2", 1, "", {}},
        {"greater or equal", {}, "3>=1+2", 1, "", {}},
        {"greater fails", {}, "3>1+2", 0, "", {}},
        {"both comparisons before &&", {}, "1==1&&2==2", 1, "", {}},
        {"&& false", {}, "1==2&&2==2", 0, "", {}},
        {"|| true", {}, "1==2||3==3", 1, "", {}},
        {"|| false", {}, "1==2||3==4", 0, "", {}},
        {"&& truncates the left", {}, "(0.5)&&1", 0, "", {}},
        {"not equal", {}, "4!=5", 1, "", {}},
        // Division by zero ends the whole chain with 0.
        {"division by zero", {}, "1+6/0", 0, "", {}},
        {"remainder by zero", {}, "9+7%0+5", 0, "", {}},
        {"remainder by a fraction under one", {}, "9+7%0.5", 0, "", {}},
        {"remainder on integers", {}, "7.9%3.9", 1, "", {}},
        {"negative remainder", {}, "-7%3", -1, "", {}},
        {"missing parenthesis in a factor", {}, "2+3*(2", 0, "", {}},
        {"missing parenthesis in a divisor", {}, "2+3/(2", 0, "", {}},
        {"missing parenthesis", {}, "(2+3", 0, "", {}},
        {"prefix on parentheses", {}, "-(2+3)", -5, "", {}},
        {"not on parentheses", {}, "$r=!(2-2)", 1, nullptr, {{"$r", N, 1, ""}}},
        // Integer conversions saturate.
        {"large result", {}, "99999*99999*99999", INT_MAX, "", {}},
        {"negative large result", {}, "-99999*99999*99999", INT_MIN, "", {}},
        {"INT_MIN remainder minus one", {}, "-2147483648%-1", 0, "", {}},
        // In-place operators on numbers.
        {"+= takes one operand", {{"$a", N, 5, ""}}, "$a+=1+2", 8, nullptr, {{"$a", N, 6, ""}}},
        {"-= takes the rest", {{"$a", N, 5, ""}}, "$a-=1+2", 2, nullptr, {{"$a", N, 2, ""}}},
        {"*= takes the rest", {{"$a", N, 5, ""}}, "$a*=2+1", 15, nullptr, {{"$a", N, 15, ""}}},
        {"/= by zero counts as one", {{"$a", N, 5, ""}}, "$a/=0", 5, nullptr, {{"$a", N, 5, ""}}},
        {"/=", {{"$a", N, 5, ""}}, "$a/=2", 2, nullptr, {{"$a", N, 2.5, ""}}},
        {"%= by zero counts as one", {{"$a", N, 5, ""}}, "$a%=0", 0, nullptr, {{"$a", N, 0, ""}}},
        {"%=", {{"$a", N, 8, ""}}, "$a%=3", 2, nullptr, {{"$a", N, 2, ""}}},
        {"postfix ++ yields the old value",
         {{"$a", N, 5, ""}},
         "$a++",
         5,
         "$a",
         {{"$a", N, 6, ""}}},
        {"postfix --", {{"$a", N, 5, ""}}, "$a--", 5, nullptr, {{"$a", N, 4, ""}}},
        {"prefix ++ yields the new value",
         {{"$a", N, 5, ""}},
         "++$a",
         6,
         nullptr,
         {{"$a", N, 6, ""}}},
        {"prefix --", {{"$a", N, 5, ""}}, "--$a", 4, nullptr, {{"$a", N, 4, ""}}},
        {"minus applies to the value",
         {{"$a", N, 5, ""}},
         "-$a+=1",
         -6,
         nullptr,
         {{"$a", N, 6, ""}}},
        {"not applies to the value",
         {{"$a", N, 5, ""}},
         "$r=!$a++",
         0,
         nullptr,
         {{"$a", N, 6, ""}, {"$r", N, 0, ""}}},
        {"untyped becomes a number", {}, "$u++", 0, nullptr, {{"$u", N, 1, ""}}},
        {"mention creates untyped", {}, "$m+1", 1, nullptr, {{"$m", U, 0, ""}}},
        // In-place operators on texts.
        {"+= appends the text form",
         {{"$t", T, 0, "ab"}},
         "$t+=\"cd\"",
         0,
         "$t",
         {{"$t", T, 0, "abcd"}}},
        {".= appends", {{"$t", T, 0, "ab"}}, "$t.=\"cd\"", 0, "$t", {{"$t", T, 0, "abcd"}}},
        {"+= a literal number appends nothing",
         {{"$t", T, 0, "ab"}},
         "$t+=5",
         0,
         "$t",
         {{"$t", T, 0, "ab"}}},
        {"-= on a text changes nothing",
         {{"$t", T, 0, "ab"}},
         "$t-=3",
         0,
         "$t",
         {{"$t", T, 0, "ab"}}},
        {"++ on a text changes nothing",
         {{"$t", T, 0, "ab"}},
         "$t++",
         0,
         "$t",
         {{"$t", T, 0, "ab"}}},
        {"append stops at the buffer",
         {{"$t", T, 0, std::string(300, 'x')}},
         "$t.=\"" + std::string(250, 'y') + "\"",
         0,
         nullptr,
         {{"$t", T, 0, std::string(300, 'x') + std::string(211, 'y')}}},
        // Concatenation with +.
        {"number plus number variable", {{"$n", N, 3, ""}, {"$m", N, 4, ""}}, "$n+$m", 7, "", {}},
        {"number plus minus variable", {{"$n", N, 3, ""}, {"$m", N, 4, ""}}, "$n+-$m", -1, "", {}},
        {"text plus number variable",
         {{"$t", T, 0, "ab"}, {"$n", N, 7, ""}},
         "$t+$n",
         7,
         "ab7",
         {}},
        {"text plus text variable",
         {{"$t", T, 0, "ab"}, {"$s", T, 0, "cd"}},
         "$t+$s",
         0,
         "abcd",
         {}},
        {"text plus literal number", {{"$t", T, 0, "ab"}}, "$t+5", 5, "ab5", {}},
        {"number variable plus text", {{"$n", N, 3, ""}}, "$n+\"x\"", 3, "3x", {}},
        {"number plus untyped variable read as integer",
         {{"$n", N, 3, ""}, {"$u", U, 0, "40"}},
         "$n+$u",
         43,
         "",
         {}},
        {"literal plus text", {}, "(2)+\"x\"", 2, "2x", {}},
        // Assignment typing.
        {"number", {}, "$a=5", 5, nullptr, {{"$a", N, 5, ""}}},
        {"text", {}, "$a=\"abc\"", 0, nullptr, {{"$a", T, 0, "abc"}}},
        {"digits in quotes", {}, "$a=\"123\"", 0, nullptr, {{"$a", N, 0, ""}}},
        {"copy of a text variable",
         {{"$s", T, 0, "hi"}},
         "$a=$s",
         0,
         nullptr,
         {{"$a", T, 0, "hi"}}},
        {"copy of a number variable", {{"$s", N, 7, ""}}, "$a=$s", 7, nullptr, {{"$a", N, 7, ""}}},
        {"number into a text target",
         {{"$x", T, 0, "old"}},
         "$x=5",
         5,
         nullptr,
         {{"$x", N, 5, ""}}},
        {"zero into a text target", {{"$x", T, 0, "old"}}, "$x=0", 0, nullptr, {{"$x", T, 0, ""}}},
        {"text into a text target",
         {{"$x", T, 0, "old"}},
         "$x=\"123\"",
         0,
         nullptr,
         {{"$x", T, 0, "123"}}},
        {"expression value", {}, "$a=1+2*3", 9, nullptr, {{"$a", N, 9, ""}}},
        {"global", {}, "#g=2", 2, nullptr, {{"#g", N, 2, ""}}},
        {"assignments left to right",
         {},
         "$a=$b=4",
         4,
         nullptr,
         {{"$a", N, 0, ""}, {"$b", N, 4, ""}}},
        // TRUE and FALSE count only as the last bytes of the text.
        {"TRUE at the end", {}, "$a=TRUE", 1, nullptr, {{"$a", N, 1, ""}}},
        {"any case", {}, "$a=true", 1, nullptr, {{"$a", N, 1, ""}}},
        {"FALSE", {}, "$a=FALSE", 0, nullptr, {{"$a", N, 0, ""}}},
        {"TRUE before more text is a word", {}, "$a=TRUE+5", 5, nullptr, {{"$a", N, 5, ""}}},
        {"TRUE text target", {{"$x", T, 0, "t"}}, "$x=TRUE", 1, nullptr, {{"$x", N, 1, "TRUE"}}},
        {"compared with TRUE", {{"$a", N, 1, ""}}, "$a==TRUE", 1, "", {}},
        {"inverted TRUE", {}, "$a=!TRUE", 0, nullptr, {{"$a", N, 0, ""}}},
        // Comparison rules.
        {"text equals quoted text", {{"$s", T, 0, "abc"}}, "$s==\"abc\"", 1, "", {}},
        {"text differs", {{"$s", T, 0, "abc"}}, "$s==\"ab\"", 0, "", {}},
        {"text not equal", {{"$s", T, 0, "abc"}}, "$s!=\"abc\"", 0, "", {}},
        {"text equals text variable", {{"$s", T, 0, "q"}, {"$t", T, 0, "q"}}, "$s==$t", 1, "", {}},
        {"empty text equals zero", {{"$s", T, 0, ""}}, "$s==0", 1, "", {}},
        {"non-empty text differs from zero", {{"$s", T, 0, "a"}}, "$s==0", 0, "", {}},
        {"untyped becomes a text", {{"$u", U, 0, ""}}, "$u==\"x\"", 0, "", {{"$u", T, 0, ""}}},
        {"!= leaves untyped", {{"$u", U, 0, ""}}, "$u!=\"x\"", 1, "", {{"$u", U, 0, ""}}},
        {"number variable", {{"$n", N, 7, ""}}, "$n==7", 1, "", {}},
        {"number variable differs", {{"$n", N, 7, ""}}, "$n==8", 0, "", {}},
        // Names end at operator characters, stepping whole characters.
        {"name ends at minus", {{"$b", N, 3, ""}}, "$b-1", 2, "", {}},
        {"name with digits", {}, "$x1=4", 4, nullptr, {{"$x1", N, 4, ""}}},
        {"trail byte '|' inside a name", {}, "$" + kPo + "=4", 4, nullptr, {{"$" + kPo, N, 4, ""}}},
        {"other words are texts", {}, "$a=abc", 0, nullptr, {{"$a", T, 0, "abc"}}},
        // Functions.
        {"Random of 0", {}, "$r=Random(0)", 0, nullptr, {{"$r", N, 0, ""}}},
        {"not Random of 0", {}, "$r=!Random(0)", 1, nullptr, {{"$r", N, 1, ""}}},
        {"Integer", {}, "$r=Integer(3.7)", 3, nullptr, {{"$r", N, 3, ""}}},
        {"Integer toward zero", {}, "$r=Integer(0-3.7)", -3, nullptr, {{"$r", N, -3, ""}}},
        {"missing node: RemainTime", {}, "$r=RemainTime(\"none\")+1", 1, nullptr, {}},
        {"missing node: DurationTime", {}, "$r=DurationTime(\"none\")+1", 1, nullptr, {}},
        {"missing node: PassageTime", {}, "$r=PassageTime(\"none\")+1", 1, nullptr, {}},
        {"missing node: ImageHorizon", {}, "$r=ImageHorizon(\"none\")+1", 1, nullptr, {}},
        {"missing node: ImageVertical", {}, "$r=ImageVertical(\"none\")+1", 1, nullptr, {}},
        {"missing node: Strlen", {}, "$r=Strlen(\"none\")+1", 1, nullptr, {}},
        {"missing node: ScrollbarValue", {}, "$r=ScrollbarValue(\"none\")+1", 1, nullptr, {}},
        {"backlog not shown", {}, "$r=EnableBacklog(0)+1", 1, nullptr, {}},
        {"empty backlog rows", {}, "$r=BacklogRow(0)+BacklogLine(0)+1", 1, nullptr, {}},
        {"no such slot", {}, "$r=ExistSave(3)+1", 1, nullptr, {}},
        {"ReadFile takes the head",
         {},
         "$r=ReadFile(\"head.txt\")",
         0,
         nullptr,
         {{"$r", T, 0, "hello"}}},
        {"ReadFile through a text variable",
         {{"$p", T, 0, "head.txt"}},
         "$r=ReadFile($p)",
         0,
         nullptr,
         {{"$r", T, 0, "hello"}}},
        {"ReadFile refuses ..", {}, "$r=ReadFile(\"../head.txt\")", 0, nullptr, {{"$r", N, 0, ""}}},
        {"ReadFile refuses absolute paths",
         {},
         "$r=ReadFile(\"/etc/hostname\")",
         0,
         nullptr,
         {{"$r", N, 0, ""}}},
        {"ReadFile refuses drive letters",
         {},
         "$r=ReadFile(\"C:head.txt\")",
         0,
         nullptr,
         {{"$r", N, 0, ""}}},
        {"ReadFile keeps whole characters",
         {},
         "$r=ReadFile(\"long.txt\")",
         0,
         nullptr,
         {{"$r", T, 0, std::string(510, 'a')}}},
        // Texts handed over whole or not at all.
        {"two bytes are copied", {}, "$a", 0, "$a", {}},
        {"words are copied", {}, "word", 0, "word", {}},
        {"single digit", {}, "7", 7, "", {}},
        {"longer than a statement buffer", {}, "$big=" + std::string(600, '1'), 0, "", {}},
    };
    // The ReadFile rows name their files relative to the current directory, so both files have to
    // be there before the loop starts.
    testsupport::TempFolder folderGuard("scr-expr");
    std::string folder = folderGuard.path();
    testsupport::WriteFile(folder + "/head.txt", "hello");
    // 510 bytes, then a double-byte character cut by the 511-byte head: the text keeps 510.
    testsupport::WriteFile(folder + "/long.txt", std::string(510, 'a') + "\x83\x41" + "tail");
    // The current directory belongs to the whole process. It is remembered here and put back after
    // the loop, so that later tests do not run in this folder and the guard does not have to
    // remove the directory the process is still in.
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Types carry over between assignments, so a leftover variable could change the next
        // result. If $a were still a text, for instance, assigning the quoted digits 123 would
        // store them as text where the row expects a number.
        ClearLocalVariables();
        ClearGlobalVariables();
        for (const Var& v : k.before)
            Define(v);
        char text[ExpressionTextSize];
        // Filled with a visible character so that a buffer the evaluator never wrote to cannot
        // pass as the empty text that many rows expect.
        std::memset(text, '?', sizeof(text));
        EXPECT_EQ(EvaluateExpression(text, nullptr, k.expression.c_str()), k.result);
        // Rows that are only about the result or the stored variables leave the text form open by
        // giving null.
        if (k.textForm) {
            EXPECT_STREQ(text, k.textForm);
        }
        for (const Var& v : k.after)
            Expect(v);
    }
    // The stores are cleared at the start of each case, so this looks at what the last row left
    // behind. That row, with its 600 digits, must stay last: it has to return 0 and create no
    // variable, rather than store a number cut short.
    EXPECT_EQ(FindVariable("$big"), nullptr);
    std::filesystem::current_path(previous);
    ClearLocalVariables();
    ClearGlobalVariables();
}

namespace {

// Entries of the store in use, apart from the named ones.
int EntriesInUseBesides(const std::vector<std::string>& besides) {
    // The table is read in place and not copied, so the lock is kept until the count is finished.
    VariableLockGuard guard;
    const ScriptVariable* table = GetVariableTable();
    int count = 0;
    // The whole table is scanned and matched by name, so the result does not depend on where an
    // entry was placed. Entries that are not in use are skipped before their name is looked at.
    for (int i = 0; i < VariableTableSize; ++i)
        if (table[i].InUse &&
            std::find(besides.begin(), besides.end(), table[i].VarName) == besides.end())
            ++count;
    return count;
}

// The string constructor can repeat only a single byte. The names below need a two-byte character
// repeated, so Times(63, a) yields 126 bytes.
std::string Times(int count, const std::string& piece) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

} // namespace

// A variable name longer than its field (127 bytes) is cut there when a script reads it, as
// when it writes it, and never inside a double-byte character: what an expression stored under
// the long name, under the cut name or under a name that differs only past the cut is read back
// by the others, and all of them are one entry of the store.
TEST(Expression, OverlongVariableNamesAreReadWhereTheirWritesCutThem) {
    const std::string a = "\x82\xA0"; // hiragana a
    const std::string i = "\x82\xA2"; // hiragana i
    // With the "$" this makes 126 bytes, and one more double-byte character brings the name to
    // 128. The limit of 127 would split that character, so it is dropped whole and 126 bytes
    // remain.
    const std::string w125 = std::string(125, 'w');
    // Two bytes of "$v" and 63 characters make 128 bytes. The limit falls inside the last
    // character, so 62 characters and 126 bytes are kept. With 64 or 65 characters the limit still
    // falls inside the 63rd, so the kept name is the same. The single-byte row is the counterpart
    // in which nothing is split: "$" and 126 letters fill the 127 bytes exactly.
    const struct {
        const char* what;
        std::string longer; // too long for the field
        std::string kept;   // what the field keeps of it
        std::string other;  // differs from longer only past the cut
    } names[] = {
        {"single-byte", "$" + std::string(126, 'v') + std::string(13, 'w'),
         "$" + std::string(126, 'v'), "$" + std::string(126, 'v') + "x"},
        // 128 bytes: the cut at 127 falls between the lead and trail byte of the last a.
        {"$v and 63 a", "$v" + Times(63, a), "$v" + Times(62, a), "$v" + Times(62, a) + i},
        {"$v and 64 a", "$v" + Times(64, a), "$v" + Times(62, a), "$v" + Times(63, a)},
        {"$v and 65 a", "$v" + Times(65, a), "$v" + Times(62, a), "$v" + Times(62, a) + i + a},
        {"$, 125 w and a", "$" + w125 + a, "$" + w125, "$" + w125 + i},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.what);
        // These two checks test the table itself. A row whose long name fitted the field, or whose
        // kept name did not, would exercise no cut at all and could pass without meaning anything.
        ASSERT_GT(n.longer.size(), 127u);
        ASSERT_LE(n.kept.size(), 127u);
        const std::string& longer = n.longer;
        const std::string& kept = n.kept;
        const std::string& other = n.other;
        // Only the one-byte prefix is exchanged, so the cut falls at the same place as in the
        // local name.
        const std::string global = "#" + longer.substr(1);
        // The writes run in order, and then one expression reads the value back, often under
        // another spelling. For the in-place row, 5 is stored, 2 is added and the increment makes
        // it 8, which must be seen under the long name and under the kept one. Inside a sum, 5*2+1
        // gives 11, which shows that the evaluator finds the end of an overlong name and carries
        // on with the operators after it.
        const struct {
            const char* what;
            std::vector<std::string> writes;
            std::string read;
            int result;
            std::vector<Var> after;
        } cases[] = {
            {"read back", {longer + "=5"}, "$r=" + longer, 5, {{"$r", N, 5, ""}, {kept, N, 5, ""}}},
            {"read by the cut name", {longer + "=5"}, "$r=" + kept, 5, {{"$r", N, 5, ""}}},
            {"cut name read long", {kept + "=6"}, "$r=" + longer, 6, {{"$r", N, 6, ""}}},
            {"differs past the cut", {longer + "=7"}, "$r=" + other, 7, {{"$r", N, 7, ""}}},
            {"global", {global + "=8"}, "$r=" + global, 8, {{"$r", N, 8, ""}}},
            {"in-place operators",
             {longer + "=5", longer + "+=2", longer + "++"},
             "$r=" + longer,
             8,
             {{"$r", N, 8, ""}, {kept, N, 8, ""}}},
            {"prefix ++", {longer + "=5", "++" + other}, "$r=" + longer, 6, {{"$r", N, 6, ""}}},
            {"inside a sum", {longer + "=5"}, "$r=" + longer + "*2+1", 11, {{"$r", N, 11, ""}}},
            {"left of ==", {longer + "=5"}, longer + "==5", 1, {}},
            {"left of !=", {longer + "=5"}, longer + "!=5", 0, {}},
            {"left of >", {longer + "=5"}, longer + ">4", 1, {}},
            {"text left of ==", {longer + "=abc"}, longer + "==\"abc\"", 1, {}},
            {"text right of ==", {longer + "=abc", "$s=abc"}, "$s==" + other, 1, {}},
            {"text copied", {longer + "=abc"}, "$r=" + longer, 0, {{"$r", T, 0, "abc"}}},
            {"text joined",
             {longer + "=abc"},
             "$r=" + longer + "+\"def\"",
             0,
             {{"$r", T, 0, "abcdef"}}},
            {"text appended",
             {longer + "=abc", other + "+=\"de\""},
             "$r=" + kept,
             0,
             {{"$r", T, 0, "abcde"}}},
        };
        for (const auto& k : cases) {
            SCOPED_TRACE(k.what);
            // Needed for each case because all of them use the same few names; an entry left by
            // the previous case could supply the expected value even if this write had gone
            // elsewhere.
            ClearLocalVariables();
            ClearGlobalVariables();
            // The results of the writes are not checked here. A write that fails or lands under
            // another name shows up in the read and in the entry count below.
            for (const std::string& w : k.writes)
                EvaluateExpression(nullptr, nullptr, w.c_str());
            EXPECT_EQ(EvaluateExpression(nullptr, nullptr, k.read.c_str()), k.result);
            for (const Var& v : k.after)
                Expect(v);
            // Merely mentioning an unknown variable creates it, so a read that cut the name
            // differently from the write would leave a second entry behind. The helpers $r and $s
            // are left out of the count, and the global row goes by the same table.
            EXPECT_EQ(EntriesInUseBesides({"$r", "$s"}), 1) << "one entry for every spelling";
        }
    }
    ClearLocalVariables();
    ClearGlobalVariables();
}

TEST(Expression, ClockAndRandomFunctions) {
    ClearLocalVariables();
    // Taken before the call, so it is a lower limit for what Time may return. The 5 seconds
    // allowed above it leave room for a slow run.
    double before = static_cast<double>(std::time(nullptr));
    EvaluateExpression(nullptr, nullptr, "$t=Time(0)");
    double t = 0;
    // The value is read from the variable as a double, because the integer that EvaluateExpression
    // returns saturates at INT_MAX.
    ASSERT_EQ(GetVariableNumber("$t", &t), 1);
    EXPECT_GE(t, before);
    EXPECT_LE(t, before + 5);

    // Only a lower limit is checked here, so a slow machine cannot make the test fail.
    uint32_t ms = plat::TimeMs();
    EvaluateExpression(nullptr, nullptr, "$m=MilliTime(0)");
    ASSERT_EQ(GetVariableNumber("$m", &t), 1);
    EXPECT_GE(t, ms);

    // The function is expected to report this flag, so the test sets it to both values and does
    // not depend on the display hardware of the machine. It is left at 0 afterwards.
    Core.HardwareScalingAvailable.store(1);
    EXPECT_EQ(EvaluateExpression(nullptr, nullptr, "$h=EnableDirect3DHAL(0)"), 1);
    Core.HardwareScalingAvailable.store(0);
    EXPECT_EQ(EvaluateExpression(nullptr, nullptr, "$h=EnableDirect3DHAL(0)"), 0);

    // Random( stays in range, and a minus in front of it is ignored.
    bool seen[5] = {};
    // Given even draws, the chance that 400 of them miss one of five values is vanishingly small,
    // so the check that each was seen does not fail by bad luck.
    for (int i = 0; i < 400; ++i) {
        int r = EvaluateExpression(nullptr, nullptr, "$r=-Random(5)");
        // Fatal, because r is used as an index into seen just below. The lower limit also covers
        // the leading minus: if it were applied, most draws would be negative.
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 5);
        seen[r] = true;
    }
    // Shows that both ends can occur: 0 is drawn as well as 4, while the argument 5 itself is
    // ruled out by the range check.
    for (bool s : seen)
        EXPECT_TRUE(s);
    ClearLocalVariables();
}

TEST(Expression, SystemNamesAndPathChecks) {
    // The check covers the prefix alone, in capitals and with its underscore. "$SYSTEM_x"
    // therefore counts although the table of system variables has no row x, while "#SYSTEMx" and
    // the lower-case form do not.
    const struct {
        const char* name;
        int system;
    } names[] = {{"#SYSTEM_skip", 1}, {"$SYSTEM_x", 1}, {"#SYSTEMx", 0},
                 {"#system_x", 0},    {"SYSTEM_x", 0},  {"", 0}};
    for (const auto& k : names)
        EXPECT_EQ(IsSystemVariableName(k.name), k.system) << k.name;
    // Two dots are refused only as a whole path component, so "a..b/c" passes, while "a/../b"
    // fails even though it would end up inside the folder again. Backslashes separate components
    // just as slashes do. A leading separator, a drive letter and an empty path are refused, but a
    // leading "./" is accepted.
    const struct {
        const char* path;
        int ok;
    } paths[] = {{"a.txt", 1}, {"save/a.txt", 1}, {"./a.txt", 1},  {"a..b/c", 1},
                 {"../a", 0},  {"a/../b", 0},     {"a\\..\\b", 0}, {"/a", 0},
                 {"\\a", 0},   {"c:a", 0},        {"", 0}};
    for (const auto& k : paths)
        EXPECT_EQ(IsGameRelativePath(k.path), k.ok) << k.path;
}
