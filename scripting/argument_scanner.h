#pragma once
// Node-name qualification and the argument scanner every statement handler uses.

#include "scripting/script_context.h"

namespace q2 {

inline constexpr int ObjectNameSize = 128;
inline constexpr int ArgumentListSize = 512;
// A substituted argument holds at most a variable's text.
inline constexpr int ArgumentValueSize = 512;

// Modes of NextArgument.
enum ArgumentMode : int {
    ArgumentPlain = 0, // up to the next comma as written, quotes included
    ArgumentText = 1,  // may be written in double quotes, which are removed
    ArgumentName = 2,  // the name of a variable to write: never substituted
};

// A bounded text that arguments are appended to (the normalised statement).
struct NormalisedText {
    char* Text;
    int Size;
    int Length;
    // Set when an append did not fit; the text is then left empty for good.
    int Overflow;
};
void InitNormalisedText(NormalisedText* text, char* buffer, int size);
// Appends bytes; on overflow empties the text and sets Overflow. 1 when it fit.
int AppendNormalised(NormalisedText* text, const char* bytes, int length);
int AppendNormalised(NormalisedText* text, const char* bytes);

// "folder/name" into out (ObjectNameSize bytes, at most 127 used, a longer name cut there); a
// name starting with '@' or an empty folder gives the name unchanged. 0 for an empty name.
int QualifyObjectName(const char* name, const char* folder, char* out);

// Cuts the argument text of the statement at *cursor into out (ArgumentListSize bytes): after
// the first "(" or ";" outside quotes, up to the last ")" before the next ";" outside quotes.
// The cursor is left after that ")" (at the "(" or ";" when there is none). 0 when the text is
// 512 bytes or longer: out is then empty, but the cursor is still moved past the ")".
int ExtractArgumentList(const char** cursor, char* out);

// The next argument of the list at *cursor (cut in place), in its mode. A parameter name of a
// function block becomes its value, and (not in name mode) a '#' or '$' name of an existing
// variable its text (a number as "%d"); substituted texts are written into value
// (ArgumentValueSize bytes). With normalised, the argument is appended (in double quotes in
// text mode) followed by the terminator, and after ')' by ';'. Null at the end of the list
// and for an empty pair of quotes.
char* NextArgument(char** cursor, ScriptBlock* block, NormalisedText* normalised,
                   char terminator, int mode, char* value);

// Blanks of the scanners: blank, TAB, CR, LF.
inline bool IsScriptBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// Skips blanks, TABs, CR, LF and full-width spaces.
const char* SkipScriptBlanks(const char* p);

} // namespace q2
