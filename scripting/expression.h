#pragma once
// The expression evaluator: assignments, in-place operators, conditions and built-in functions
// over '#' and '$' variables, working directly on the statement text.

#include <cstdint>

#include "scripting/script_context.h"

namespace q2 {

// Texts of the evaluator are 512-byte buffers (511 bytes and NUL).
constexpr int ExpressionTextSize = 512;

// Evaluates the text when it starts with a digit, or with '$', '#', '(', '+' or '-' and is at
// least three bytes long, and returns the number truncated; the text form goes to textOut
// (ExpressionTextSize bytes) when given. Any other text is copied to textOut and gives 0. A text
// of ExpressionTextSize bytes or more cannot have come whole from a statement buffer and is
// not evaluated (0, empty output).
int EvaluateExpression(char* textOut, ScriptBlock* block, const char* expression);

// The grammar's levels; each advances *cursor and writes its text form into text
// (ExpressionTextSize bytes).
double EvalAssignAndLogic(ScriptBlock* block, const char** cursor, char* text);
double EvalOperators(ScriptBlock* block, const char** cursor, char* text);
double EvalParenthesised(ScriptBlock* block, const char** cursor, char* text);
double EvalPrimary(ScriptBlock* block, const char** cursor, char* text);

// The next number (0..32767) of the process-wide generator, which is seeded once.
int RandomValue(uint32_t seed);

// 1 when the path stays inside the game folder: relative, no drive letter, no ".." component,
// and not the name of a mounted archive.
int IsGameRelativePath(const char* path);

} // namespace q2
