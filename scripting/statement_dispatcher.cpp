/*
 * Finds the handler for the keyword at a script position, runs it and moves the position past the
 * statement; a word that is no keyword is tried as a user function. The table of keywords starts
 * with neutral handlers, and the first StatementTable call lets the statement families put in
 * their own. A handler begins a frame, takes its arguments from left to right and ends the frame,
 * which yields the next position. Calling a user function only binds the parameters and links the
 * two blocks; the body is not run here. Small readers for integers and words serve the handlers.
 */
#include "scripting/statement_dispatcher.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/text_helpers.h"
#include "platform/thread.h"
#include "scripting/script_loader.h"
#include "scripting/script_variable.h"
#include "text/backlog_statements.h"

namespace q2 {

namespace {

// The 80 keywords in the order of the statement table; every row starts with the handler that
// takes its arguments and does nothing, and the families fill in theirs.
StatementEntry g_table[BuiltinStatementCount] = {
    {"CreateAnimation", TakeArgumentsOnly},
    {"CreateTexture", TakeArgumentsOnly},
    {"CreateClipTexture", TakeArgumentsOnly},
    {"CreateFrame", TakeArgumentsOnly},
    {"CreateColor", TakeArgumentsOnly},
    {"CreateMask", TakeArgumentsOnly},
    {"CreateCube", TakeArgumentsOnly},
    {"LoadImage", TakeArgumentsOnly},
    {"LoadClipImage", TakeArgumentsOnly},
    {"LoadColor", TakeArgumentsOnly},
    {"CreateName", TakeArgumentsOnly},
    {"CreateChoice", TakeArgumentsOnly},
    {"CreateProcess", TakeArgumentsOnly},
    {"CreateEffect", TakeArgumentsOnly},
    {"CreateWindow", TakeArgumentsOnly},
    {"CreateCamera", TakeArgumentsOnly},
    {"CreateBacklog", TakeArgumentsOnly},
    {"CreateScrollbar", TakeArgumentsOnly},
    {"CreateSystem", TakeArgumentsOnly},
    {"CreateText", TakeArgumentsOnly},
    {"LoadText", TakeArgumentsOnly},
    {"LoadFont", TakeArgumentsOnly},
    {"SetFont", TakeArgumentsOnly},
    {"SetBacklog", SetBacklogStatement},
    {"ClearBacklog", ClearBacklogStatement},
    {"SetBaseTextInterval", TakeArgumentsOnly},
    {"CreateSound", TakeArgumentsOnly},
    {"CreateMovie", TakeArgumentsOnly},
    {"MoviePlay", TakeArgumentsOnly},
    {"SetVolume", TakeArgumentsOnly},
    {"SetPan", TakeArgumentsOnly},
    {"SetFrequency", TakeArgumentsOnly},
    {"SetLoop", TakeArgumentsOnly},
    {"SetStream", TakeArgumentsOnly},
    {"Move", TakeArgumentsOnly},
    {"MoveCamera", TakeArgumentsOnly},
    {"MoveCube", TakeArgumentsOnly},
    {"BezierMove", TakeArgumentsOnly},
    {"Zoom", TakeArgumentsOnly},
    {"Rotate", TakeArgumentsOnly},
    {"Shake", TakeArgumentsOnly},
    {"Fade", TakeArgumentsOnly},
    {"DrawTransition", TakeArgumentsOnly},
    {"DrawEffect", TakeArgumentsOnly},
    {"Request", TakeArgumentsOnly},
    {"Delete", TakeArgumentsOnly},
    {"Disable", TakeArgumentsOnly},
    {"SetChip", TakeArgumentsOnly},
    {"SetAlias", TakeArgumentsOnly},
    {"SetVertex", TakeArgumentsOnly},
    {"SetShade", TakeArgumentsOnly},
    {"SetTone", TakeArgumentsOnly},
    {"SetImage", TakeArgumentsOnly},
    {"SetComposite", TakeArgumentsOnly},
    {"SetBlur", TakeArgumentsOnly},
    {"SetFov", TakeArgumentsOnly},
    {"SetNextFocus", TakeArgumentsOnly},
    {"SetScrollbar", TakeArgumentsOnly},
    {"WaitMove", TakeArgumentsOnly},
    {"WaitFade", TakeArgumentsOnly},
    {"WaitZoom", TakeArgumentsOnly},
    {"WaitRotate", TakeArgumentsOnly},
    {"WaitShake", TakeArgumentsOnly},
    {"WaitAction", TakeArgumentsOnly},
    {"WaitPlay", TakeArgumentsOnly},
    {"WaitText", TakeArgumentsOnly},
    {"Wait", TakeArgumentsOnly},
    {"WaitKey", TakeArgumentsOnly},
    {"Draw", TakeArgumentsOnly},
    {"Save", TakeArgumentsOnly},
    {"Load", TakeArgumentsOnly},
    {"DeleteSaveFile", TakeArgumentsOnly},
    {"Reset", TakeArgumentsOnly},
    {"Exit", TakeArgumentsOnly},
    {"ClearScore", TakeArgumentsOnly},
    {"CursorPosition", TakeArgumentsOnly},
    {"DateTime", TakeArgumentsOnly},
    {"WriteFile", TakeArgumentsOnly},
    {"System", TakeArgumentsOnly},
    {"LoadQMT", TakeArgumentsOnly},
};

// What may follow a keyword or a function name: "(", blank, TAB, CR, LF, full-width space.
bool ends_statement_word(const char* p) {
    // The end of the text is not in the set, so a bare word with nothing after it matches neither
    // a keyword nor a function.
    return *p == '(' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || IsFullWidthSpace(p);
}

// The bool result exists for the static in StatementTable, whose initialisation makes this run
// once. When two families enter the same keyword, the later call wins.
bool assemble_table() {
    RegisterPictureStatements();
    RegisterNodeStatements();
    RegisterButtonStatements();
    RegisterTextStatements();
    RegisterSoundStatements();
    RegisterMovieStatements();
    RegisterCubeStatements();
    RegisterActionStatements();
    RegisterCommandStatements();
    RegisterEffectStatements();
    RegisterTransitionStatements();
    RegisterWaitStatements();
    RegisterStateStatements();
    return true;
}

// The word compared as a whole, any case.
bool equals_word(const char* text, const char* word) {
    // The word must be given in upper case, as only the text is converted. A text that is too
    // short stops the loop at its terminator, so nothing is read past its end.
    if (!text)
        return false;
    size_t i = 0;
    for (; word[i]; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return text[i] == 0;
}

// A prefix test: "null" and "NULLABLE" both start with NULL. The whole-word test is equals_word.
bool starts_with_word(const char* text, const char* word) {
    if (!text)
        return false;
    for (size_t i = 0; word[i]; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return true;
}

// A block that a call must not enter again: the calling block itself or one of its callers,
// one waiting for its own callee, one linked as a callee elsewhere, or a process block whose
// thread is alive.
bool block_is_busy(const ScriptBlock* target, const ScriptBlock* block) {
    // Rules out recursion, direct or through others: if A calls B and B names A, the walk from B
    // reaches A as its caller.
    for (const ScriptBlock* b = block; b; b = b->Caller)
        if (b == target)
            return true;
    // The handle is compared first, so the thread query is made only for a block that has a
    // thread.
    if (target->ProcessThread != plat::kNoHandle && plat::IsThreadAlive(target->ProcessThread))
        return true;
    return target->Caller != nullptr || target->State == BlockCallPending;
}

ScriptBlock* find_function(ScriptContext* context, const char* cursor) {
    for (ScriptBlock* b = &context->FirstBlock; b; b = b->NextBlock) {
        // An empty name has length 0 and would match at any bracket or blank, so it is skipped
        // along with unused blocks and other kinds.
        if (!b->InUse || b->Kind != BlockKindFunction || !b->BlockName[0])
            continue;
        size_t n = std::strlen(b->BlockName);
        // The name is compared with its case, and the character after it must end the word, so a
        // function "Show" is not found at "ShowAll(". The first match in the list wins.
        if (std::strncmp(cursor, b->BlockName, n) == 0 && ends_statement_word(cursor + n))
            return b;
    }
    return nullptr;
}

void bind_variable_parameter(const char* name, const char* argument, bool quoted) {
    VariableLockGuard guard;
    ScriptVariable* v = FindOrCreateVariable(name);
    if (!v)
        return;
    // A missing argument empties the variable, so no value from an earlier call shows through.
    if (!argument) {
        v->Text[0] = 0;
        v->Type = VariableText;
        return;
    }
    // Quotes keep digits as text: 12 is stored as a number, "12" as a string. For a number the
    // text is printed from the value, so the two agree.
    if (!quoted && IsIntegerText(argument)) {
        int value = LeadingInteger(argument);
        v->Type = VariableNumber;
        v->Number = value;
        std::snprintf(v->Text, VariableTextSize, "%d", value);
    } else if (equals_word(argument, "TRUE") || equals_word(argument, "FALSE")) {
        // Only type and number are set; the variable's text stays as it was.
        v->Type = VariableNumber;
        v->Number = equals_word(argument, "TRUE") ? 1 : 0;
    } else {
        v->Type = VariableText;
        CopySjisCut(v->Text, VariableTextSize, argument);
    }
}

void bind_parameters(ScriptBlock* function, ScriptBlock* block, char* arguments) {
    char* cursor = arguments;
    char value[ArgumentValueSize];
    // Goes by the declared parameters, so surplus arguments are ignored. All arguments share one
    // value buffer, so each must be copied out before the next is taken.
    for (int i = 0; i < function->ParamCount && i < MaxBlockParams; ++i) {
        const char* name = function->ParamNames[i];
        const char* next = SkipScriptBlanks(cursor);
        // Noted before NextArgument moves the cursor on, as the quotes can be seen only in the raw
        // argument list.
        bool quoted = *next == '"' || *next == '\\';
        // A parameter named with "#" or "$" is a script variable: the argument goes into the
        // variable, and the block's parameter value holds the variable's name.
        if (name[0] == '#' || name[0] == '$') {
            const char* argument = NextArgument(&cursor, block, nullptr, ',', ArgumentText, value);
            // Tested after the argument has been taken, so that a variable that cannot be made
            // does not shift the later arguments to the wrong parameters.
            if (!FindOrCreateVariable(name))
                continue;
            if (argument)
                CopyBounded(function->ParamValues[i], ParamValueSize, name);
            bind_variable_parameter(name, argument, quoted);
            continue;
        }
        int mode = function->ParamKinds[i] == ParamKindText ? ArgumentText : ArgumentPlain;
        const char* argument = NextArgument(&cursor, block, nullptr, ',', mode, value);
        // An argument that is absent leaves the parameter value as it stands.
        if (argument)
            CopySjisCut(function->ParamValues[i], ParamValueSize, argument);
    }
}

} // namespace

const StatementEntry* StatementTable() {
    // The static makes the table complete before its first reader sees it. The families must not
    // come back here while it is being set up, which is why SetStatementHandler walks g_table
    // directly.
    static const bool assembled = assemble_table();
    (void)assembled;
    return g_table;
}

int SetStatementHandler(const char* keyword, StatementHandler handler) {
    if (!keyword || !handler)
        return 0;
    for (StatementEntry& entry : g_table) {
        // An exact comparison; an unknown keyword returns 0 and adds no row.
        if (std::strcmp(entry.Keyword, keyword) == 0) {
            entry.Handler = handler;
            return 1;
        }
    }
    return 0;
}

StatementHandler FindStatementHandler(const char* text, int* keywordLength) {
    if (!text || !*text)
        return nullptr;
    for (const StatementEntry* e = StatementTable(); e < StatementTable() + BuiltinStatementCount;
         ++e) {
        // A cheap test of the first letter before the full comparison.
        if (e->Keyword[0] != text[0])
            continue;
        size_t n = std::strlen(e->Keyword);
        // The character after the keyword decides between words with a common start: at "WaitKey("
        // the row "Wait" is followed by K and fails. The order of the rows therefore does not
        // affect the result.
        if (std::strncmp(text, e->Keyword, n) == 0 && ends_statement_word(text + n)) {
            if (keywordLength)
                *keywordLength = static_cast<int>(n);
            return e->Handler;
        }
    }
    return nullptr;
}

int DispatchKeywordOnly(ScriptBlock* block, ScriptContext* context, const char** cursor) {
    if (!cursor || !*cursor)
        return 0;
    StatementHandler handler = FindStatementHandler(*cursor);
    if (!handler)
        return 0;
    *cursor = handler(block, context, *cursor);
    return 1;
}

int DispatchBuiltinStatement(ScriptBlock* block, ScriptContext* context, const char** cursor) {
    if (!cursor || !*cursor)
        return 0;
    if (DispatchKeywordOnly(block, context, cursor))
        return 1;
    *cursor = CallUserFunction(context, block, *cursor);
    // Returns 0 for a user function too. A call that was set up shows in the moved cursor and in
    // the block's BlockCallPending state.
    return 0;
}

const char* CallUserFunction(ScriptContext* context, ScriptBlock* block, const char* cursor) {
    if (!context || !block || !cursor)
        return cursor;
    ScriptBlock* function = find_function(context, cursor);
    if (!function)
        return cursor;
    const char* after = cursor;
    char arguments[ArgumentListSize];
    // Without a complete argument list no call is made, but the position still moves, by one
    // character unless the text has ended.
    if (!ExtractArgumentList(&after, arguments))
        return *after ? after + 1 : after;
    if (*after)
        ++after;
    // A call to a busy function is dropped with its arguments unevaluated, and the script goes on
    // behind it.
    if (block_is_busy(function, block))
        return after;
    // Binding comes before the linking, while the calling block still has its own state; the
    // arguments are evaluated in that block, not in the function.
    bind_parameters(function, block, arguments);
    block->Callee = function;
    function->Caller = block;
    // Both positions go back to the start of the body, so a function that has run before begins
    // again from the top.
    function->ResumePos = function->BodyStart;
    function->Cursor = function->BodyStart;
    function->State = BlockRunning;
    block->State = BlockCallPending;
    function->RunMode = block->RunMode;
    function->DeleteObjectsAtEnd = 0;
    // The function takes over the caller's object folder, so names in its body are qualified as
    // they would be at the place of the call.
    std::memcpy(function->ObjectFolder, block->ObjectFolder, ObjectFolderSize);
    return after;
}

int BeginStatement(StatementFrame* frame, ScriptBlock* block, ScriptContext* context,
                   const char* keyword, const char* creatorKeyword) {
    frame->Block = block;
    frame->Context = context;
    frame->Keyword = keyword;
    frame->ValueCount = 0;
    frame->Creator[0] = 0;
    // Creating statements pass their keyword, and the creator text opens as, for example,
    // "CreateSound(". With null there is no text buffer, and that is how take() knows to collect
    // nothing.
    if (creatorKeyword) {
        InitNormalisedText(&frame->CreatorText, frame->Creator, CreatorStatementSize);
        AppendNormalised(&frame->CreatorText, creatorKeyword);
        AppendNormalised(&frame->CreatorText, "(");
    } else {
        InitNormalisedText(&frame->CreatorText, nullptr, 0);
    }
    const char* after = keyword;
    // The position and the cursor are set even when this fails, so that RefuseStatement can still
    // return a place to go on from.
    int ok = ExtractArgumentList(&after, frame->Arguments);
    frame->After = after;
    frame->ArgumentCursor = frame->Arguments;
    return ok;
}

namespace {

const char* take(StatementFrame* frame, int mode, char terminator) {
    // Every value gets its own slot, so earlier results stay valid while later ones are taken.
    // Past the last slot the values overwrite each other there, which matters only to a handler
    // that keeps more than StatementValueSlots.
    int slot =
        frame->ValueCount < StatementValueSlots ? frame->ValueCount++ : StatementValueSlots - 1;
    NormalisedText* creator = frame->CreatorText.Text ? &frame->CreatorText : nullptr;
    return NextArgument(&frame->ArgumentCursor, frame->Block, creator, terminator, mode,
                        frame->Values[slot]);
}

} // namespace

const char* TakeArgument(StatementFrame* frame, int mode) {
    return take(frame, mode, ',');
}

const char* TakeLastArgument(StatementFrame* frame, int mode) {
    return take(frame, mode, ')');
}

const char* EndStatement(const StatementFrame* frame) {
    // Steps over the character the argument list stopped at, but never past the terminator of the
    // script text.
    return *frame->After ? frame->After + 1 : frame->After;
}

const char* RefuseStatement(const StatementFrame* frame) {
    return EndStatement(frame);
}

const char* TakeArgumentsOnly(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame frame;
    if (!BeginStatement(&frame, block, context, keyword, nullptr))
        return RefuseStatement(&frame);
    // Ends at the first null result. The arguments are still evaluated, through the same path as
    // in a real handler.
    while (TakeArgument(&frame, ArgumentText))
        ;
    return EndStatement(&frame);
}

// Leaves the caller's value untouched on failure, so a default set beforehand survives.
// LeadingInteger is the lenient counterpart, which yields 0.
int RequiredInteger(const char* text, int* value) {
    if (!text || !IsIntegerText(text))
        return 0;
    *value = LeadingInteger(text);
    return 1;
}

int LeadingInteger(const char* text) {
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    // One sign at most is accepted; in "--5" the second one ends the number, and the result is 0.
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long long value = 0;
    while (*text >= '0' && *text <= '9') {
        // Growth stops once the value reaches 2147483648, so it stays far inside long long; the
        // remaining digits are only skipped.
        if (value < 0x80000000LL)
            value = value * 10 + (*text - '0');
        ++text;
    }
    // Negated before the clamping, because the negative range is one larger: "-2147483648" is kept
    // exactly, while "2147483648" becomes 2147483647.
    if (negative)
        value = -value;
    if (value > 0x7FFFFFFFLL)
        value = 0x7FFFFFFFLL;
    if (value < -0x80000000LL)
        value = -0x80000000LL;
    return static_cast<int>(value);
}

// The -1 covers null and any other word, so a caller can tell an unset flag from FALSE.
int ThreeWayFlag(const char* text) {
    if (equals_word(text, "TRUE"))
        return 1;
    if (equals_word(text, "FALSE"))
        return 0;
    return -1;
}

int IsTrueWord(const char* text) {
    return equals_word(text, "TRUE") ? 1 : 0;
}

int IsNullWord(const char* text) {
    return starts_with_word(text, "NULL") ? 1 : 0;
}

int IsAutoWord(const char* text) {
    return starts_with_word(text, "AUTO") ? 1 : 0;
}

int QualifyArgumentName(const StatementFrame* frame, const char* name, char* out) {
    // Without a block there is no folder to qualify with, and null is passed in its place.
    return QualifyObjectName(name, frame->Block ? frame->Block->ObjectFolder : nullptr, out);
}

} // namespace q2
