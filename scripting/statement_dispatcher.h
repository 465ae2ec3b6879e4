#pragma once
// The dispatcher of the built-in statements: keyword match, the handler frame every handler
// follows, the argument conventions, creator statements and user-function calls.
//
// Each statement family lives in its own file and fills its rows of the one keyword table
// through its Register...Statements function; the table itself (all 80 keywords) is assembled
// in statement_dispatcher.cpp. A keyword whose family is not built yet keeps the shared
// handler that takes its arguments and does nothing.

#include "scripting/argument_scanner.h"
#include "scripting/script_context.h"

namespace q2 {

// A statement handler: (block, context, position of the keyword's first byte) → the position
// where the statement loop goes on. A handler never reports an error.
using StatementHandler = const char* (*)(ScriptBlock* block, ScriptContext* context,
                                         const char* keyword);

// One row of the keyword table.
struct StatementEntry {
    const char* Keyword;
    StatementHandler Handler;
};

inline constexpr int BuiltinStatementCount = 80;
inline constexpr int CreatorStatementSize = 512;
// Most arguments one statement takes through a frame (extra ones are ignored).
inline constexpr int StatementValueSlots = 16;

// The 80 rows, assembled on first use (thread-safe). Never null.
const StatementEntry* StatementTable();
// Replaces the handler of a keyword of the table; 1, or 0 when the keyword is not one of the 80.
// Called only by the Register...Statements functions while the table is assembled.
int SetStatementHandler(const char* keyword, StatementHandler handler);
// The handler of the keyword that matches at text (keyword followed by "(", blank, TAB, CR,
// LF or the full-width space), or null. *keywordLength receives its length when given.
StatementHandler FindStatementHandler(const char* text, int* keywordLength = nullptr);

// The statement families, one per subsystem. Each fills its keywords' handlers.
void RegisterPictureStatements();    // CreateAnimation ... LoadColor
void RegisterNodeStatements();       // CreateName ... CreateSystem
void RegisterButtonStatements();     // CreateChoice, CreateScrollbar, SetNextFocus
void RegisterTextStatements();       // CreateText ... SetBaseTextInterval
void RegisterSoundStatements();      // CreateSound ... SetStream
void RegisterMovieStatements();      // CreateMovie, MoviePlay
void RegisterCubeStatements();       // CreateCube, SetFov
void RegisterActionStatements();     // Move ... SetScrollbar
void RegisterCommandStatements();    // Request, Delete, Disable, SetChip ... SetComposite
void RegisterEffectStatements();     // CreateEffect, DrawEffect
void RegisterTransitionStatements(); // DrawTransition, SetBlur
void RegisterWaitStatements();       // WaitMove ... Draw
void RegisterStateStatements();      // Save ... LoadQMT

// 1 when a built-in keyword matched at *cursor (the cursor becomes the handler's result);
// 0 when none matched: the cursor becomes CallUserFunction's result (unchanged when no
// function was called).
int DispatchBuiltinStatement(ScriptBlock* block, ScriptContext* context, const char** cursor);
// The keyword match alone, without the user-function fallback (slot restores replay through
// it). 1 when a keyword matched and its handler ran.
int DispatchKeywordOnly(ScriptBlock* block, ScriptContext* context, const char** cursor);

// Calls the user function (a Kind 8 block of the context) named at cursor with its argument
// list: binds the parameters, links the function as the calling block's callee. Returns the
// position after the argument list when a function was called (also when its argument list
// was 512 bytes or longer: then it is passed over, not called); else the cursor unchanged.
const char* CallUserFunction(ScriptContext* context, ScriptBlock* block, const char* cursor);

// The handler that takes its arguments and does nothing: the table's default row.
const char* TakeArgumentsOnly(ScriptBlock* block, ScriptContext* context, const char* keyword);

// The common frame of a handler:
//   StatementFrame f;
//   if (!BeginStatement(&f, block, context, keyword, "CreateName")) // or null: no creator
//       return RefuseStatement(&f);
//   const char* name = TakeLastArgument(&f, ArgumentText);
//   ... work (f.Creator holds the creator statement when one was asked for) ...
//   return EndStatement(&f);
struct StatementFrame {
    ScriptBlock* Block;
    ScriptContext* Context;
    const char* Keyword;
    // Position after the argument list's ")" (or where ExtractArgumentList stopped).
    const char* After;
    char Arguments[ArgumentListSize];
    char* ArgumentCursor;
    // The creator statement; Creator[0] is 0 when none is recorded. A statement whose
    // normalised text would not fit leaves it empty (the node is then not replayed).
    char Creator[CreatorStatementSize];
    NormalisedText CreatorText;
    char Values[StatementValueSlots][ArgumentValueSize];
    int ValueCount;
};

// Cuts out the argument list. With a creator keyword the creator statement starts with it and
// "(". 0 when the argument text is 512 bytes or longer: return RefuseStatement then.
int BeginStatement(StatementFrame* frame, ScriptBlock* block, ScriptContext* context,
                   const char* keyword, const char* creatorKeyword);
// The next argument in its mode (ArgumentPlain, ArgumentText, ArgumentName), recorded with ","
// after it; null when absent. TakeLastArgument records ")" and ";" after it.
const char* TakeArgument(StatementFrame* frame, int mode);
const char* TakeLastArgument(StatementFrame* frame, int mode);
// Where the loop goes on after a handled statement: past the ")" and the ";".
const char* EndStatement(const StatementFrame* frame);
// Where the loop goes on after a refused argument list: also past its ")" and ";", so the
// argument text is never run as script.
const char* RefuseStatement(const StatementFrame* frame);

// Argument conventions.
// 1 and *value when the text passes IsIntegerText (digits, '+', '-'), else 0.
int RequiredInteger(const char* text, int* value);
// The leading integer (leading blanks, optional sign, digits); 0 for none or null.
int LeadingInteger(const char* text);
// TRUE 1, FALSE 0 (whole argument, any case), anything else or null -1.
int ThreeWayFlag(const char* text);
// 1 when the text is TRUE (whole argument, any case).
int IsTrueWord(const char* text);
// NULL and AUTO by their first four letters, any case.
int IsNullWord(const char* text);
int IsAutoWord(const char* text);
// Qualifies a node-name argument with the block's folder into out (ObjectNameSize bytes);
// 0 for a null or empty name (the statement then does nothing).
int QualifyArgumentName(const StatementFrame* frame, const char* name, char* out);

} // namespace q2
