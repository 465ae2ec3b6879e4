/*
 * Cuts the text of a script statement into its arguments and turns node names into full paths.
 * ExtractArgumentList copies the bracketed text into a buffer, and NextArgument then walks such a
 * list, writing NULs over its delimiters, so its results live no longer than that buffer or the
 * value buffer passed with it. An argument that names a block parameter or a variable is swapped
 * for its value in that second buffer. The delimiter searches step by whole Shift-JIS characters,
 * so a trail byte never passes for a delimiter or a backslash. On request each argument is also
 * appended to a normalised copy of the statement.
 */
#include "scripting/argument_scanner.h"

#include <cstdio>
#include <cstring>

#include "scripting/script_loader.h"
#include "scripting/script_variable.h"

namespace q2 {

namespace {

// A double quote at p that opens or closes a quoted text: one not preceded by a backslash
// character (a trail byte 0x5C does not count, so callers track the previous character).
struct QuoteScan {
    bool quoted = false;
    // Looks back one character only: after two backslashes in a row a quote still counts as
    // escaped.
    bool afterBackslash = false;
    // Steps over the character at p and returns its length.
    int Step(const char* p) {
        int n = SjisCharLength(p);
        if (n == 1) {
            if (*p == '"' && !afterBackslash)
                quoted = !quoted;
            afterBackslash = *p == '\\';
        } else {
            afterBackslash = false;
        }
        return n;
    }
};

// The first ',' or ';' outside quotes at or after p, else the terminating NUL.
char* find_delimiter(char* p) {
    // Starts outside quotes, so p must not lie inside a quoted text. From the start of "a,b",c
    // this finds the second comma.
    QuoteScan scan;
    while (*p) {
        if (!scan.quoted && (*p == ',' || *p == ';'))
            return p;
        p += scan.Step(p);
    }
    return p;
}

// Substitutes a variable or parameter name; returns the text to use.
char* substitute(char* argument, ScriptBlock* block, int mode, char* value) {
    // The whole argument must equal the parameter name; a name inside a longer text is left alone.
    if (block && block->Kind == BlockKindFunction) {
        for (int i = 0; i < block->ParamCount && i < MaxBlockParams; ++i) {
            if (block->ParamNames[i][0] && std::strcmp(argument, block->ParamNames[i]) == 0) {
                CopySjisCut(value, ArgumentValueSize, block->ParamValues[i]);
                argument = value;
                break;
            }
        }
    }
    // Runs on the parameter's value too, so a parameter holding $name ends up as that variable's
    // text.
    if (mode == ArgumentName || (argument[0] != '#' && argument[0] != '$'))
        return argument;
    ScriptVariable variable;
    // An unknown variable is no error: its name is used as the literal text.
    if (!ReadVariable(argument, &variable))
        return argument;
    if (variable.Type == VariableNumber)
        std::snprintf(value, ArgumentValueSize, "%d", TruncateToInt(variable.Number));
    else
        CopySjisCut(value, ArgumentValueSize, variable.Text);
    return value;
}

} // namespace

void InitNormalisedText(NormalisedText* text, char* buffer, int size) {
    // A null buffer is allowed and turns every later append into a no-op that returns 0.
    text->Text = buffer;
    text->Size = size;
    text->Length = 0;
    text->Overflow = 0;
    if (buffer && size > 0)
        buffer[0] = 0;
}

int AppendNormalised(NormalisedText* text, const char* bytes, int length) {
    if (!text || !text->Text || text->Overflow)
        return 0;
    // The comparison keeps one byte for the NUL: a Size of 8 holds at most 7 bytes of text.
    if (length < 0 || text->Length + length >= text->Size) {
        // Emptied rather than cut, so a reader finds the whole statement or nothing, never a
        // shortened one that still looks valid.
        text->Overflow = 1;
        text->Length = 0;
        text->Text[0] = 0;
        return 0;
    }
    std::memcpy(text->Text + text->Length, bytes, static_cast<size_t>(length));
    text->Length += length;
    text->Text[text->Length] = 0;
    return 1;
}

int AppendNormalised(NormalisedText* text, const char* bytes) {
    return AppendNormalised(text, bytes, static_cast<int>(std::strlen(bytes)));
}

const char* SkipScriptBlanks(const char* p) {
    for (;;) {
        if (IsScriptBlank(*p))
            ++p;
        else if (IsFullWidthSpace(p))
            p += 2;
        else
            return p;
    }
}

int QualifyObjectName(const char* name, const char* folder, char* out) {
    out[0] = 0;
    if (!name || !*name)
        return 0;
    // A longer name is cut where the name field ends.
    if (name[0] == '@' || !folder || !*folder) {
        CopyCut(out, ObjectNameSize, name, static_cast<int>(strnlen(name, ObjectNameSize)));
        return 1;
    }
    // Only a formatting error is negative. A result that is too long is cut and still counts as
    // success: a folder of 100 bytes and a name of 40 need 141, and the first 127 are kept.
    if (std::snprintf(out, ObjectNameSize, "%s/%s", folder, name) < 0) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

int ExtractArgumentList(const char** cursor, char* out) {
    out[0] = 0;
    const char* p = *cursor;
    QuoteScan scan;
    while (*p && (scan.quoted || (*p != '(' && *p != ';')))
        p += scan.Step(p);
    if (!*p) {
        *cursor = p;
        return 1;
    }
    const char* opening = p;
    const char* start = p + 1;
    // The next ';' outside quotes, noting the last ')' outside quotes before it.
    const char* close = nullptr;
    QuoteScan inner;
    // Keeps going past inner brackets, so (a, (1)); gives a, (1) and not a text ending at the
    // first closing bracket.
    for (p = start; *p && (inner.quoted || *p != ';');) {
        if (!inner.quoted && *p == ')')
            close = p;
        p += inner.Step(p);
    }
    if (!close) {
        *cursor = opening;
        return 1;
    }
    *cursor = close + 1;
    long length = close - start;
    // The cursor has moved already, so the caller can go on behind a statement whose arguments are
    // refused. The longest list accepted is 511 bytes.
    if (length >= ArgumentListSize)
        return 0;
    std::memcpy(out, start, static_cast<size_t>(length));
    out[length] = 0;
    return 1;
}

char* NextArgument(char** cursor, ScriptBlock* block, NormalisedText* normalised, char terminator,
                   int mode, char* value) {
    char* p = const_cast<char*>(SkipScriptBlanks(*cursor));
    char terminatorText[3] = {terminator, terminator == ')' ? ';' : '\0', '\0'};
    // A missing argument still writes its terminator, which keeps the normalised statement closed
    // and its commas in number.
    if (!*p) {
        *cursor = p;
        if (normalised)
            AppendNormalised(normalised, terminatorText);
        return nullptr;
    }
    char* argument = nullptr;
    bool quotedArgument = false;
    // A text argument written without quotes takes the plain branch below.
    if (mode == ArgumentText && (*p == '"' || *p == '\\')) {
        quotedArgument = true;
        char* end = nullptr;
        if (*p == '"') {
            argument = p + 1;
            bool afterBackslash = false;
            for (char* q = argument; *q; q += SjisCharLength(q)) {
                // An escaped quote does not end the text and keeps its backslash: "a\"b" yields
                // a\"b.
                if (*q == '"' && !afterBackslash) {
                    end = q;
                    break;
                }
                afterBackslash = SjisCharLength(q) == 1 && *q == '\\';
            }
        } else {
            // \"text\" inside a quoted text: from after the quote to the next backslash.
            char* quote = std::strchr(p, '"');
            // With no quote after the backslash the argument is empty, the rest of the list is
            // used up and the result is null.
            argument = quote ? quote + 1 : p + std::strlen(p);
            for (char* q = argument; *q; q += SjisCharLength(q)) {
                if (*q == '\\') {
                    end = q;
                    break;
                }
            }
        }
        char* rest = end ? end + 1 : argument + std::strlen(argument);
        // The quote after the closing backslash is stepped over as well; find_delimiter would take
        // it as an opening quote and run past the next comma.
        if (end && *end == '\\' && *rest == '"')
            ++rest;
        if (end)
            *end = 0;
        // Anything between the closing quote and the delimiter is dropped.
        char* delimiter = find_delimiter(rest);
        *cursor = *delimiter ? delimiter + 1 : delimiter;
    } else {
        // Blanks before the delimiter stay in the argument, and two commas in a row give an empty
        // string, not null.
        argument = p;
        char* delimiter = find_delimiter(p);
        *cursor = *delimiter ? delimiter + 1 : delimiter;
        *delimiter = 0;
    }
    if (quotedArgument && !*argument) {
        if (normalised) {
            AppendNormalised(normalised, "\"\"");
            AppendNormalised(normalised, terminatorText);
        }
        return nullptr;
    }
    // Done before the append, so the normalised statement carries values and not the names of
    // parameters or variables.
    argument = substitute(argument, block, mode, value);
    if (normalised) {
        if (mode == ArgumentText)
            AppendNormalised(normalised, "\"");
        AppendNormalised(normalised, argument);
        if (mode == ArgumentText)
            AppendNormalised(normalised, "\"");
        AppendNormalised(normalised, terminatorText);
    }
    return argument;
}

} // namespace q2
