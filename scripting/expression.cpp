/*
 * Evaluates script expressions by recursive descent, giving a number and a text together.
 * EvaluateExpression decides whether a string is an expression at all; EvalAssignAndLogic then
 * handles assignment, && and ||, EvalOperators arithmetic and comparison, EvalParenthesised
 * brackets, and EvalPrimary numbers, functions, quoted texts and variables. They share one cursor,
 * which a level leaves at the first byte it did not use. The text may carry a variable's name
 * instead of its contents, so that the level above can find the variable. Variable fields are read
 * and written under the store's lock.
 */
#include "scripting/expression.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/archives.h"
#include "core/engine.h"
#include "core/file_object.h"
#include "core/text_helpers.h"
#include "platform/clock.h"
#include "scenegraph/action_wait.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_request.h"
#include "scenegraph/scrollbar.h"
#include "scripting/argument_scanner.h"
#include "scripting/save_slots.h"
#include "scripting/script_loader.h"
#include "scripting/script_variable.h"
#include "scripting/system_variables.h"
#include "text/backlog.h"

namespace q2 {

namespace {

// Nesting deeper than this gives 0 instead of running the thread out of stack.
constexpr int MaxEvalDepth = 200;

// The evaluation running on this thread: how deeply the grammar's levels are nested, and
// whether the last EvalParenthesised found its closing parenthesis missing.
struct EvalState {
    // Counts the open calls of EvalAssignAndLogic, EvalOperators and EvalPrimary, so one nested
    // parenthesis adds two.
    int depth;
    // Describes only the latest EvalParenthesised call, so it has to be read straight after that
    // call.
    bool close_missing;
};
thread_local EvalState g_eval = {};

// Counts a level for as long as its function runs; the destructor takes it back on every return
// path. The guard must exist before too_deep is asked, since the count includes the asking level.
struct DepthGuard {
    DepthGuard() { ++g_eval.depth; }
    ~DepthGuard() { --g_eval.depth; }
    bool too_deep() const { return g_eval.depth > MaxEvalDepth; }
};

// A copy of a variable's fields, taken under the store's lock.
struct VarView {
    // The defaults stand for a variable that does not exist: untyped, 0 and empty.
    uint8_t type = VariableUntyped;
    double number = 0;
    char name[VariableNameSize] = {};
    char text[VariableTextSize] = {};
};

// The lock is held only for the copy, so callers can evaluate further or take the lock again. The
// copy does not follow later changes; a caller that needs the current value calls view again.
VarView view(const ScriptVariable* v) {
    VarView out;
    VariableLockGuard guard;
    out.type = v->Type;
    out.number = v->Number;
    std::memcpy(out.name, v->VarName, sizeof(out.name));
    std::memcpy(out.text, v->Text, sizeof(out.text));
    return out;
}

// The variable's Text is left as it was; only the type and the number change.
void set_number(ScriptVariable* v, double number) {
    VariableLockGuard guard;
    v->Type = VariableNumber;
    v->Number = number;
}

// Only the name is handed over, so the new value has to be in the store before this call.
void pass_to_bridge(const char* name) {
    if (IsSystemVariableName(name))
        ApplySystemVariable(name);
}

void set_text(char* text, const char* value) {
    CopySjisCut(text, ExpressionTextSize, value);
}

// The length is bounded by one less than the buffer, which keeps room for the terminator even when
// the text is full; the addition is then cut to nothing.
void append_text(char* text, const char* more) {
    size_t used = strnlen(text, ExpressionTextSize - 1);
    CopySjisCut(text + used, ExpressionTextSize - static_cast<int>(used), more);
}

void append_int(char* text, double number) {
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%d", TruncateToInt(number));
    append_text(text, digits);
}

bool is_variable_name(const char* text) {
    return text[0] == '#' || text[0] == '$';
}

// FindVariable for texts that may name one (only '#' and '$' names do).
ScriptVariable* named_variable(const char* text) {
    return is_variable_name(text) ? FindVariable(text) : nullptr;
}

// The bytes that end an unquoted name: the operators, the closing parenthesis, comma, dot and the
// terminator. An opening parenthesis does not end one.
bool is_name_end(char c) {
    return c == 0 || std::strchr("!%&)*,-./<=>|+", c) != nullptr;
}

// Steps by whole characters, because the second byte of a Shift-JIS character can have the value
// of '|' and would end the name too early.
const char* scan_name(const char* p) {
    while (!is_name_end(*p))
        p += SjisCharLength(p);
    return p;
}

// The bytes [from, to) as a text, cut at a whole character when they do not fit.
void copy_span(char* text, const char* from, const char* to) {
    size_t n = 0;
    size_t length = static_cast<size_t>(to - from);
    while (n < length) {
        // A lead byte with nothing after it in the span counts as one byte, so the copy does not
        // read past the end.
        size_t step = IsSjisLeadByte(static_cast<unsigned char>(from[n])) && n + 1 < length ? 2 : 1;
        if (n + step > ExpressionTextSize - 1)
            break;
        n += step;
    }
    std::memcpy(text, from, n);
    text[n] = 0;
}

// The word must be given in upper case, since only the text is raised before comparing. The whole
// text has to match: "true" equals "TRUE", "true " does not.
bool equals_word_nocase(const char* text, const char* word) {
    size_t n = std::strlen(word);
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return text[n] == 0;
}

bool is_true_or_false(const char* text) {
    return equals_word_nocase(text, "TRUE") || equals_word_nocase(text, "FALSE");
}

// The decimal integer a text begins with, saturated.
int32_t decimal_prefix(const char* text) {
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    double value = 0;
    // Digits stop counting once the value reaches 1e10, which is already beyond 32 bits, so a long
    // run of digits cannot grow without bound. "12ab" gives 12, and "ab" gives 0.
    while (std::isdigit(static_cast<unsigned char>(*p)) && value < 1e10)
        value = value * 10 + (*p++ - '0');
    return TruncateToInt(negative ? -value : value);
}

// A divisor of -1 is answered directly because the lowest int32 value % -1 overflows. The divisor
// must not be 0; callers test for that first.
int32_t int_remainder(int32_t a, int32_t b) {
    return b == -1 ? 0 : a % b;
}

double logical_not(double v) {
    return v == 0 ? 1 : 0;
}

double apply_prefix(char prefix, double v) {
    if (prefix == '-')
        return -v;
    if (prefix == '!')
        return logical_not(v);
    return v;
}

// The argument's text, or the text of the text variable it names.
void argument_text(const char* argument, char* out) {
    set_text(out, argument);
    // Only a text variable replaces the argument. The name of a number variable, or of one that
    // does not exist, stays as the literal text.
    if (ScriptVariable* v = named_variable(argument)) {
        VarView vv = view(v);
        if (vv.type == VariableText)
            set_text(out, vv.text);
    }
}

// A node-name argument (see argument_text) qualified with the block's object folder into out
// (ObjectNameSize bytes) as the statements qualify it, so a long name is cut where theirs is.
void node_name(ScriptBlock* block, const char* argument, char* out) {
    char name[ExpressionTextSize];
    argument_text(argument, name);
    QualifyObjectName(name, block ? block->ObjectFolder : nullptr, out);
}

// A block that belongs to no context gets the key -1.
ContextId block_tree_key(ScriptBlock* block) {
    ScriptContext* context = FindContextOfBlock(block);
    return context ? context->Id : -1;
}

// Gives 0 for an empty name and for a node whose size cannot be had, so a script cannot tell these
// from a real size of 0.
int32_t image_size(ScriptBlock* block, const char* argument, bool width) {
    char name[ObjectNameSize];
    node_name(block, argument, name);
    int32_t w = 0;
    int32_t h = 0;
    if (!name[0] || !NodeImageSize(name, block_tree_key(block), &w, &h))
        return 0;
    return width ? w : h;
}

void read_file_head(const char* argument, char* text) {
    char name[ExpressionTextSize];
    argument_text(argument, name);
    // A refused path or a failed read leaves the text as the caller set it; EvalPrimary has
    // emptied it by then, so the script sees an empty text.
    if (!IsGameRelativePath(name))
        return;
    char head[512] = {};
    if (ReadFileHead(name, head))
        set_text(text, head);
}

enum FunctionId {
    FnRandom,
    FnRemainTime,
    FnDurationTime,
    FnPassageTime,
    FnImageHorizon,
    FnImageVertical,
    FnStrlen,
    FnEnableBacklog,
    FnExistSave,
    FnReadFile,
    FnBacklogRow,
    FnBacklogLine,
    FnScrollbarValue,
    FnTime,
    FnMilliTime,
    FnInteger,
    FnEnableDirect3DHAL,
};

// A new function needs an id, a row in the table and a case in call_function. Because the name
// includes the parenthesis, no row is the beginning of another and their order does not matter.
struct Function {
    const char* name; // with its opening parenthesis
    FunctionId id;
};

constexpr Function kFunctions[] = {
    {"Random(", FnRandom},
    {"RemainTime(", FnRemainTime},
    {"DurationTime(", FnDurationTime},
    {"PassageTime(", FnPassageTime},
    {"ImageHorizon(", FnImageHorizon},
    {"ImageVertical(", FnImageVertical},
    {"Strlen(", FnStrlen},
    {"EnableBacklog(", FnEnableBacklog},
    {"ExistSave(", FnExistSave},
    {"ReadFile(", FnReadFile},
    {"BacklogRow(", FnBacklogRow},
    {"BacklogLine(", FnBacklogLine},
    {"ScrollbarValue(", FnScrollbarValue},
    {"Time(", FnTime},
    {"MilliTime(", FnMilliTime},
    {"Integer(", FnInteger},
    {"EnableDirect3DHAL(", FnEnableDirect3DHAL},
};

// The argument arrives in both forms, and each function uses the one it needs. The text is empty
// on entry and only ReadFile fills it; the others answer with the number alone.
double call_function(ScriptBlock* block, FunctionId id, double arg, const char* argText,
                     char* text) {
    char name[ObjectNameSize];
    switch (id) {
    case FnRandom: {
        int32_t n = TruncateToInt(arg);
        if (n == 0)
            return 0;
        // RandomValue lies in 0 to 32767, so Random(10) gives 0 to 9, and an argument above 32768
        // does not widen the range.
        return int_remainder(RandomValue(plat::TimeMs()), n);
    }
    case FnRemainTime:
    case FnDurationTime:
    case FnPassageTime: {
        node_name(block, argText, name);
        if (!name[0])
            return 0;
        if (id == FnRemainTime)
            return ActionTimeLeft(name);
        if (id == FnDurationTime)
            return ActionTotalTime(name);
        // Subtracted as doubles, so the difference cannot overflow an int.
        return static_cast<double>(ActionTotalTime(name)) - ActionTimeLeft(name);
    }
    case FnImageHorizon:
        return image_size(block, argText, true);
    case FnImageVertical:
        return image_size(block, argText, false);
    case FnStrlen:
        node_name(block, argText, name);
        return name[0] ? TextNodeGlyphCount(name, block_tree_key(block)) : 0;
    case FnEnableBacklog:
        return IsBacklogVisible() ? 1 : 0;
    case FnExistSave:
        return SlotExists(TruncateToInt(arg)) ? 1 : 0;
    case FnReadFile:
        read_file_head(argText, text);
        return arg;
    case FnBacklogRow:
        return BacklogLineCount();
    case FnBacklogLine:
        return BacklogScrollOffset();
    case FnScrollbarValue:
        node_name(block, argText, name);
        return name[0] ? ScrollbarPosition(name) : 0;
    case FnTime:
        return static_cast<double>(std::time(nullptr));
    case FnMilliTime:
        return static_cast<double>(plat::TimeMs());
    case FnInteger:
        // Infinity and NaN become 0.
        return std::isfinite(arg) ? std::trunc(arg) : 0;
    case FnEnableDirect3DHAL:
        return Core.HardwareScalingAvailable.load() ? 1 : 0;
    }
    return 0;
}

// In-place operators on an untyped or number variable; value is its value so far.
double number_in_place(ScriptBlock* block, const char*& c, ScriptVariable* v, const char* name,
                       double value) {
    char rest[ExpressionTextSize];
    // Stores first and then informs the system variable bridge, which works from the name.
    auto store = [&](double number) {
        set_number(v, number);
        pass_to_bridge(name);
        return number;
    };
    // The postfix forms return the value from before the change: with #a at 5, #a++ gives 5 and
    // leaves 6.
    if (c[0] == '+' && c[1] == '+') {
        c += 2;
        store(value + 1);
        return value;
    }
    if (c[0] == '-' && c[1] == '-') {
        c += 2;
        store(value - 1);
        return value;
    }
    // The terminator is tested separately because strchr would find it in the operator list.
    if (c[0] == 0 || !std::strchr("+-*/%", c[0]) || c[1] != '=')
        return value;
    char op = c[0];
    c += 2;
    double r = 0;
    // "+=" takes a single operand, while the others take the rest of the chain. With #a at 1,
    // #a+=2*3 stores 3 and the outer chain goes on to 9, whereas #a-=2*3 stores -5.
    if (op == '+') {
        r = EvalParenthesised(block, &c, rest);
    } else {
        r = EvalOperators(block, &c, rest);
    }
    // Read again because the right side may have changed this variable: with #a at 5, #a-=#a++
    // computes 6 - 5 and stores 1.
    double current = view(v).number;
    switch (op) {
    case '+':
        return store(current + r);
    case '-':
        return store(current - r);
    case '*':
        return store(current * r);
    case '/':
        // A zero divisor counts as 1 here, so the variable keeps its value. The plain "/" of
        // EvalOperators gives 0 instead.
        return store(current / (r == 0 ? 1 : r));
    default: {
        // The remainder works on truncated integers; a divisor that truncates to 0 counts as 1 and
        // stores 0.
        int32_t divisor = TruncateToInt(r);
        return store(int_remainder(TruncateToInt(current), divisor == 0 ? 1 : divisor));
    }
    }
}

// In-place operators on a text variable (or an untyped one named by a quoted text).
void text_in_place(ScriptBlock* block, const char*& c, ScriptVariable* v) {
    if ((c[0] == '+' || c[0] == '.') && c[1] == '=') {
        c += 2;
        char rest[ExpressionTextSize];
        EvalOperators(block, &c, rest);
        // Locked only after the right side is evaluated, since that evaluation takes the same lock
        // to read variables. The length is measured afterwards for the same reason: the text may
        // have changed meanwhile.
        VariableLockGuard guard;
        v->Type = VariableText;
        size_t used = strnlen(v->Text, VariableTextSize - 1);
        CopySjisCut(v->Text + used, VariableTextSize - static_cast<int>(used), rest);
        return;
    }
    // These operators do nothing to a text: the cursor moves past the two bytes and the variable
    // stays unchanged.
    static const char* const kPassedOver[] = {"++", "--", "-=", "*=", "/="};
    for (const char* op : kPassedOver) {
        if (c[0] == op[0] && c[1] == op[1]) {
            c += 2;
            return;
        }
    }
}

} // namespace

// Reads one operand with its prefix and any in-place operator after it. Numbers come back with an
// empty text, quoted texts and plain words with the value 0, and number variables with their name
// as the text.
double EvalPrimary(ScriptBlock* block, const char** cursor, char* text) {
    const char*& c = *cursor;
    text[0] = 0;
    DepthGuard depth;
    if (depth.too_deep())
        return 0;
    char prefix = 0;
    // A doubled sign is a pre-increment or pre-decrement, handled further down, and must not be
    // split into a prefix and a sign.
    bool doubled = (c[0] == '+' && c[1] == '+') || (c[0] == '-' && c[1] == '-');
    if (!doubled && (c[0] == '!' || c[0] == '+' || c[0] == '-'))
        prefix = *c++;

    // EvalParenthesised takes an opening parenthesis itself, so it comes here after a prefix, as
    // in -(2+3), which gives -5. The text of the group is dropped because a prefix makes the
    // result a number.
    if (*c == '(') {
        double v = EvalParenthesised(block, &c, text);
        text[0] = 0;
        return apply_prefix(prefix, v);
    }

    if (std::isdigit(static_cast<unsigned char>(*c))) {
        double v = 0;
        while (std::isdigit(static_cast<unsigned char>(*c)))
            v = v * 10 + (*c++ - '0');
        if (*c == '.') {
            ++c;
            // Each decimal digit is added at a tenth of the previous weight: 1.25 is 1 + 2 * 0.1 +
            // 5 * 0.01.
            double scale = 0.1;
            while (std::isdigit(static_cast<unsigned char>(*c))) {
                v += (*c++ - '0') * scale;
                scale /= 10;
            }
        }
        return apply_prefix(prefix, v);
    }

    for (const Function& f : kFunctions) {
        size_t n = std::strlen(f.name);
        if (std::strncmp(c, f.name, n) != 0)
            continue;
        // Stops on the opening parenthesis, which EvalParenthesised needs to see in order to read
        // the argument as a group.
        c += n - 1;
        char argText[ExpressionTextSize];
        double arg = EvalParenthesised(block, &c, argText);
        double result = call_function(block, f.id, arg, argText, text);
        return prefix == '!' ? logical_not(result) : result;
    }

    // The test covers the rest of the expression, so TRUE or FALSE counts as a truth value only as
    // the last thing in it.
    if (is_true_or_false(c)) {
        double v = std::toupper(static_cast<unsigned char>(*c)) == 'T' ? 1 : 0;
        set_text(text, c);
        c += std::strlen(c);
        return prefix == '!' ? logical_not(v) : v;
    }

    int step = 0;
    if ((c[0] == '+' && c[1] == '+') || (c[0] == '-' && c[1] == '-')) {
        step = c[0] == '+' ? 1 : -1;
        c += 2;
    }

    bool quoted = *c == '"';
    ScriptVariable* v = nullptr;
    if (quoted) {
        const char* start = ++c;
        while (*c && *c != '"') {
            int n = SjisCharLength(c);
            // An escaped quote is stepped over as a pair so that it does not end the text. The
            // backslash stays in the copied text.
            if (n == 1 && *c == '\\' && c[1] == '"')
                n = 2;
            c += n;
        }
        copy_span(text, start, c);
        if (*c == '"')
            ++c;
        // A quoted name is only looked up, while an unquoted one below is created when it does not
        // exist.
        v = named_variable(text);
    } else {
        const char* start = c;
        c = scan_name(c);
        copy_span(text, start, c);
        // A plain word is its own text and has the value 0.
        if (!is_variable_name(text))
            return apply_prefix(prefix, 0);
        // A longer name is the variable its cut names, as when it was written.
        v = FindOrCreateVariable(text);
        if (!v)
            return 0;
    }
    if (!v)
        return apply_prefix(prefix, 0);

    VarView vv = view(v);
    // The text becomes the variable's name, which assign and concatenate use to find the variable
    // again. An untyped variable named in quotes takes the text path below instead.
    if (vv.type == VariableNumber || (vv.type == VariableUntyped && !quoted)) {
        set_text(text, vv.name);
        double value = vv.number;
        // The prefix form changes the variable before its value is used: with #a at 5, ++#a gives
        // 6.
        if (step) {
            value += step;
            set_number(v, value);
            pass_to_bridge(vv.name);
        }
        value = number_in_place(block, c, v, vv.name, value);
        return apply_prefix(prefix, value);
    }
    text_in_place(block, c, v);
    // Read again, because text_in_place may just have appended to it.
    set_text(text, view(v).text);
    return apply_prefix(prefix, 0);
}

namespace {

// The text form after "+": see the concatenation rules of the chain.
void concatenate(char* left, const char* right, double v, double* value) {
    // A right side with text makes this a joining of texts as well as a sum; without one it is a
    // plain sum, unless the left side names a text variable.
    if (right[0]) {
        ScriptVariable* x = left[0] ? FindOrCreateVariable(left) : nullptr;
        ScriptVariable* y = named_variable(right);
        if (x) {
            VarView xv = view(x);
            VarView yv;
            if (y)
                yv = view(y);
            left[0] = 0;
            if (xv.type == VariableNumber) {
                double add = (y && yv.type != VariableNumber) ? decimal_prefix(yv.text) + v : v;
                *value = xv.number + add;
                // Two variables give only a sum, but a literal text is joined to the number: with
                // #a at 5, #a+"px" gives the text "5px" and the value 5.
                if (!y) {
                    append_int(left, xv.number);
                    append_text(left, right);
                }
            } else {
                // A left variable that is not a number gives its text, followed by the right
                // side's contents: "abc" and a number variable at 3 make "abc3".
                set_text(left, xv.text);
                if (!y)
                    append_text(left, right);
                else if (yv.type == VariableNumber)
                    append_int(left, yv.number);
                else
                    append_text(left, yv.text);
                *value += v;
            }
            return;
        }
        if (y) {
            VarView yv = view(y);
            if (yv.type == VariableNumber)
                append_int(left, yv.number);
            else
                append_text(left, yv.text);
        } else {
            // A left side without text is written out as an integer first, so 5+"px" becomes
            // "5px".
            if (!left[0])
                append_int(left, *value);
            append_text(left, right);
        }
        *value += v;
        return;
    }
    // Adding a plain number to a text variable appends its digits: with $a holding "abc", $a+5
    // gives "abc5".
    if (ScriptVariable* x = named_variable(left)) {
        VarView xv = view(x);
        if (xv.type == VariableText) {
            set_text(left, xv.text);
            append_int(left, v);
        }
    }
    *value += v;
}

// "==" (equal) and "!=" (not equal) of the chain so far against the rest of the chain.
double compare_equal(ScriptVariable* leftVar, const char* leftForm, double leftValue,
                     const char* right, double rightValue, bool equal) {
    // The words also get a number for the numeric comparisons below; a comparison by text still
    // uses the word itself.
    if (equals_word_nocase(right, "TRUE"))
        rightValue = 1;
    else if (equals_word_nocase(right, "FALSE"))
        rightValue = 0;
    VarView lv;
    if (leftVar)
        lv = view(leftVar);
    const char* leftText = leftVar ? lv.text : leftForm;
    bool same = false;
    bool leftUntypedOrText = leftVar && (lv.type == VariableUntyped || lv.type == VariableText);
    // Both sides are compared as texts, byte by byte and with case, when the right side has a text
    // and the left has one or is a variable not typed as a number.
    if ((leftText[0] || leftUntypedOrText) && right[0]) {
        VarView rv;
        const char* rightText = right;
        if (ScriptVariable* y = named_variable(right)) {
            rv = view(y);
            rightText = rv.text;
        }
        same = std::strcmp(leftText, rightText) == 0;
        // Testing with "==" has a lasting effect: an untyped variable on the left becomes a text
        // variable. "!=" leaves its type alone.
        if (equal && leftVar && lv.type == VariableUntyped) {
            VariableLockGuard guard;
            leftVar->Type = VariableText;
        }
    } else if (leftVar && lv.type == VariableText) {
        // Against a right side without text, a text variable is equal only when it is empty,
        // whatever the number is.
        same = lv.text[0] == 0;
    } else if (!leftVar) {
        // Numbers are compared after truncation, so 3.7==3 gives 1. A left text counts by its
        // leading integer.
        int32_t l = leftText[0] ? decimal_prefix(leftText) : TruncateToInt(leftValue);
        same = l == TruncateToInt(rightValue);
    } else {
        same = TruncateToInt(lv.number) == TruncateToInt(rightValue);
    }
    return (same == equal) ? 1 : 0;
}

} // namespace

// Works strictly from left to right with no precedence among + - * / %: 2+3*4 is (2+3)*4 = 20. A
// comparison takes the whole rest of the chain as its right side and ends this level.
double EvalOperators(ScriptBlock* block, const char** cursor, char* text) {
    const char*& c = *cursor;
    text[0] = 0;
    DepthGuard depth;
    if (depth.too_deep())
        return 0;
    ScriptVariable* leftVar = nullptr;
    char leftName[VariableNameSize] = {};
    // The name is noted before evaluation moves the cursor past it. It is cut to the stored length
    // so that the lookup finds the same variable.
    if (is_variable_name(c)) {
        char scanned[ExpressionTextSize];
        copy_span(scanned, c, scan_name(c));
        CutVariableName(leftName, scanned);
        leftVar = FindVariable(leftName);
    }
    char operand[ExpressionTextSize];
    double value = EvalParenthesised(block, &c, operand);
    // For a text variable EvalPrimary returns the contents; the name is put back so that
    // concatenate and assign can still tell which variable stood on the left.
    set_text(text, leftVar ? leftName : operand);
    for (;;) {
        char op = c[0];
        char rt[ExpressionTextSize];
        if ((op == '*' || op == '/' || op == '%') && c[1] != '=') {
            ++c;
            double r = 0;
            if (*c == '(') {
                r = EvalParenthesised(block, &c, rt);
                // A group without its closing parenthesis counts as 0 in a product. For "/" and
                // "%" that would be a zero divisor, so the chain ends with 0.
                if (g_eval.close_missing) {
                    r = 0;
                    if (op != '*') {
                        text[0] = 0;
                        return 0;
                    }
                }
            } else {
                r = EvalPrimary(block, &c, rt);
            }
            // After arithmetic the result is a pure number, so a text from the left side must not
            // reach a later "+" or assignment.
            text[0] = 0;
            if (op == '*') {
                value *= r;
            } else if (op == '/') {
                // Division by zero gives 0 and ends the chain at once, leaving later operators
                // unread.
                if (r == 0)
                    return 0;
                value /= r;
            } else {
                // Both sides are truncated first: 7.9%4 is 7%4 = 3. A divisor such as 0.5
                // truncates to 0 and ends the chain with 0.
                int32_t divisor = TruncateToInt(r);
                if (divisor == 0)
                    return 0;
                value = int_remainder(TruncateToInt(value), divisor);
            }
        } else if (op == '+' && c[1] != '+' && c[1] != '=') {
            ++c;
            double r = EvalParenthesised(block, &c, rt);
            concatenate(text, rt, r, &value);
        } else if (op == '-' && c[1] != '-' && c[1] != '=') {
            ++c;
            value -= EvalParenthesised(block, &c, rt);
            text[0] = 0;
        } else if ((op == '=' || op == '!') && c[1] == '=') {
            c += 2;
            double r = EvalOperators(block, &c, rt);
            value = compare_equal(leftVar, text, value, rt, r, op == '=');
            text[0] = 0;
            return value;
        } else if (op == '<' || op == '>') {
            bool orEqual = c[1] == '=';
            c += orEqual ? 2 : 1;
            // Order is decided on truncated integers, so 1.5<1.9 gives 0. The right side is the
            // rest of the chain, so 1<2<3 compares 1 with the result of 2<3, which is 1, and gives
            // 0.
            int32_t l = TruncateToInt(value);
            int32_t r = TruncateToInt(EvalOperators(block, &c, rt));
            bool result = op == '<' ? (orEqual ? l <= r : l < r) : (orEqual ? l >= r : l > r);
            text[0] = 0;
            return result ? 1 : 0;
        } else {
            // Any other byte, such as ")", "&" or a single "=", belongs to a level above and is
            // left under the cursor.
            return value;
        }
    }
}

namespace {

void assign(const char* targetName, const char* right, double v) {
    // An assignment to something that is not a variable name is dropped without effect.
    if (!is_variable_name(targetName))
        return;
    ScriptVariable* target = FindOrCreateVariable(targetName);
    if (!target)
        return;
    ScriptVariable* source = named_variable(right);
    VarView sv;
    // Copied before the guard below is taken, because view takes the same lock.
    if (source)
        sv = view(source);
    {
        VariableLockGuard guard;
        bool targetIsText = target->Type == VariableText;
        // A source variable passes on its type: a text is copied whole, while any other source
        // makes the target a number with the evaluated value.
        if (source) {
            if (sv.type == VariableText) {
                target->Type = VariableText;
                std::memcpy(target->Text, sv.text, VariableTextSize);
            } else {
                target->Type = VariableNumber;
                target->Number = v;
            }
        } else if (!right[0] || is_true_or_false(right) ||
                   (!targetIsText && is_variable_name(right))) {
            if (targetIsText) {
                CopySjisCut(target->Text, VariableTextSize, right);
                // A text target turns into a number only for a nonzero value: $a=5 makes it the
                // number 5, while $a=0 empties the text and leaves it a text variable.
                if (v != 0) {
                    target->Type = VariableNumber;
                    target->Number = v;
                }
            } else {
                target->Type = VariableNumber;
                target->Number = v;
            }
        } else if (targetIsText) {
            CopySjisCut(target->Text, VariableTextSize, right);
        } else if (IsIntegerText(right)) {
            target->Type = VariableNumber;
            target->Number = v;
            target->Text[0] = 0;
        } else {
            target->Type = VariableText;
            CopySjisCut(target->Text, VariableTextSize, right);
        }
    }
    // Called after the guarded scope has ended, so the lock taken here is no longer held while the
    // system variable is applied.
    pass_to_bridge(targetName);
}

} // namespace

// Takes &&, || and = from left to right at one rank, so 1||0&&0 is (1||0)&&0 = 0. An assignment
// ends at the next && or ||: #a=1&&0 stores 1 in #a and gives 0.
double EvalAssignAndLogic(ScriptBlock* block, const char** cursor, char* text) {
    const char*& c = *cursor;
    text[0] = 0;
    DepthGuard depth;
    if (depth.too_deep())
        return 0;
    double value = EvalOperators(block, &c, text);
    for (;;) {
        char rt[ExpressionTextSize];
        if (c[0] == '&' && c[1] == '&') {
            c += 2;
            // The right side is evaluated whatever the left side gave, so increments in it do take
            // effect. The same holds for ||.
            double r = EvalOperators(block, &c, rt);
            value = (r != 0 && TruncateToInt(value) != 0) ? 1 : 0;
            text[0] = 0;
        } else if (c[0] == '|' && c[1] == '|') {
            c += 2;
            double r = EvalOperators(block, &c, rt);
            value = (r == 0 && TruncateToInt(value) == 0) ? 0 : 1;
            text[0] = 0;
        } else if (c[0] == '=' && c[1] != '=') {
            ++c;
            char target[ExpressionTextSize];
            set_text(target, text);
            // The right side stops at a further "=", so assignments run in reading order: #a=#b=3
            // first gives #a the old value of #b and then sets #b to 3.
            value = EvalOperators(block, &c, rt);
            assign(target, rt, value);
            set_text(text, rt);
        } else {
            return value;
        }
    }
}

namespace {

// Shared by all threads, so both are atomic.
std::atomic<uint32_t> g_random_state{0};
std::atomic<int> g_random_seeded{0};

} // namespace

int RandomValue(uint32_t seed) {
    // Seeded once for the run: reseeding from the clock at each draw would repeat numbers
    // within a second.
    int expected = 0;
    // The exchange succeeds for one caller only, and the seed argument of later calls has no
    // effect.
    if (g_random_seeded.compare_exchange_strong(expected, 1))
        g_random_state.store(static_cast<uint32_t>(std::time(nullptr)) ^ (seed * 2654435761u));
    uint32_t state = g_random_state.load();
    uint32_t next = 0;
    // The exchange fails when another thread moved the state on and then reloads it, so two
    // threads do not consume the same step of the sequence.
    do {
        next = state * 1103515245u + 12345u;
    } while (!g_random_state.compare_exchange_weak(state, next));
    // The upper bits are used because the low bits of such a generator repeat after short periods.
    // The mask keeps the result in 0 to 32767.
    return static_cast<int>((next >> 16) & 0x7FFF);
}

double EvalParenthesised(ScriptBlock* block, const char** cursor, char* text) {
    const char*& c = *cursor;
    if (*c != '(') {
        const double v = EvalPrimary(block, cursor, text);
        // Parentheses inside the operand may have set the flag, so it is cleared after the call; a
        // caller asks only about its own group.
        g_eval.close_missing = false;
        return v;
    }
    ++c;
    const double v = EvalAssignAndLogic(block, cursor, text);
    // Set after the inner evaluation, which overwrites it for nested groups. With the parenthesis
    // missing the number is 0 and the cursor stays where the reading stopped.
    g_eval.close_missing = *c != ')';
    if (g_eval.close_missing)
        return 0;
    ++c;
    return v;
}

// textOut may be null when only the number is wanted. It must not be the buffer of the expression,
// since it is emptied before the expression is read.
int EvaluateExpression(char* textOut, ScriptBlock* block, const char* expression) {
    if (textOut)
        textOut[0] = 0;
    if (!expression)
        return 0;
    // An expression that does not fit the working buffers is not evaluated: the result is 0 with
    // an empty text.
    size_t length = strnlen(expression, ExpressionTextSize);
    if (length >= static_cast<size_t>(ExpressionTextSize))
        return 0;
    char first = expression[0];
    // Anything else is a literal that comes back as its own text with the value 0. A lone digit is
    // evaluated, but the other starting characters need at least three bytes, so "$a" is returned
    // as it stands.
    bool evaluated = std::isdigit(static_cast<unsigned char>(first)) ||
                     (first && std::strchr("$#(+-", first) && length >= 3);
    if (!evaluated) {
        if (textOut)
            CopySjisCut(textOut, ExpressionTextSize, expression);
        return 0;
    }
    char text[ExpressionTextSize];
    const char* cursor = expression;
    double value = EvalAssignAndLogic(block, &cursor, text);
    if (textOut)
        CopySjisCut(textOut, ExpressionTextSize, text);
    return TruncateToInt(value);
}

// Returns 1 for a nonempty path that fits the buffers, has no root, drive letter or ".."
// component, and does not name a mounted archive.
int IsGameRelativePath(const char* path) {
    if (!path || !path[0] || strnlen(path, FilePathCapacity) >= FilePathCapacity)
        return 0;
    if (path[0] == '/' || path[0] == '\\')
        return 0;
    if (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        return 0;
    const char* component = path;
    // Steps by whole characters, because the second byte of a Shift-JIS character can have the
    // value of a backslash and would pass for a separator.
    for (const char* p = path;; p += SjisCharLength(p)) {
        if (*p == 0 || *p == '/' || *p == '\\') {
            // Only a component of exactly two dots is refused: "a/../b" fails, "..a" passes.
            if (p - component == 2 && component[0] == '.' && component[1] == '.')
                return 0;
            if (*p == 0)
                break;
            component = p + 1;
        }
    }
    // Never a mounted archive itself. The file layer passes over empty and "." components
    // (".//pack.qma", "pack.qma/"), so they are dropped before the names are compared.
    char wanted[FilePathCapacity];
    // The rebuilt path cannot outgrow the buffer: components are only dropped, and one separator
    // is written between those kept. "a//./b" becomes "a\b".
    size_t used = 0;
    component = path;
    for (const char* p = path;; p += SjisCharLength(p)) {
        if (*p != 0 && *p != '/' && *p != '\\')
            continue;
        size_t n = static_cast<size_t>(p - component);
        if (n > 0 && !(n == 1 && component[0] == '.')) {
            if (used)
                wanted[used++] = '\\';
            std::memcpy(wanted + used, component, n);
            used += n;
        }
        if (*p == 0)
            break;
        component = p + 1;
    }
    wanted[used] = 0;
    // Both names go through the same normalisation, so they can be compared byte by byte. It works
    // in place, which is why the archive's name is copied first.
    NormaliseArchivePath(wanted);
    for (Archive* a = ArchiveList; a; a = a->Next) {
        char name[FilePathCapacity];
        std::snprintf(name, sizeof(name), "%s", a->FileName);
        NormaliseArchivePath(name);
        if (std::strcmp(name, wanted) == 0)
            return 0;
    }
    return 1;
}

} // namespace q2
