/*
 * Turns script text into a context that can run: it reads files into the context's slots, follows
 * their includes and registers each block definition it accepts as a ScriptBlock. Loading a
 * context fills slot 0 first; the includes of a file are then loaded, recursively through the same
 * path, before the file's own blocks are parsed. Blocks hold pointers into the slot's text, so
 * that buffer must outlive them. The load functions work under ScriptLoadLock, which an include
 * takes again on the same thread, so the lock has to be re-entrant. The fault message and the
 * include chain are kept per thread.
 */
#include "scripting/script_loader.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/heap.h"
#include "core/locks.h"
#include "core/system_settings.h"
#include "scripting/read_progress.h"
#include "scripting/script_variable.h"

namespace q2 {

namespace {

// Nested block definitions are registered recursively; a deeper nesting rejects the file
// rather than running the thread out of stack.
constexpr int MaxBlockNesting = 200;

// Why the main file of the context being loaded on this thread was refused, in words for a
// message about that file; empty while none is known. Only the file a context is loaded from (slot
// 0) says it: an included file that fails does not fail its context.
thread_local std::string g_load_fault;

// The line of `at` in the text of the context's file slot, counted from 1.
int line_of(const ScriptContext* context, int fileIndex, const char* at) {
    const char* text = context->Files[fileIndex].DataBuffer;
    int line = 1;
    for (const char* p = text; p && p < at && *p; ++p)
        line += *p == '\n' ? 1 : 0;
    return line;
}

void note_fault(const ScriptContext* context, int fileIndex, const char* at, const char* block,
                const char* what) {
    if (fileIndex != 0)
        return;
    const bool named = block && *block;
    g_load_fault = (named ? "the block " + std::string(block) + " " : std::string("it ")) + what +
                   " (line " + std::to_string(line_of(context, fileIndex, at)) + ")";
}

bool is_blank_byte(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Blanks, tabs, CR, LF and full-width spaces.
const char* skip_all_blanks(const char* p) {
    for (;;) {
        if (is_blank_byte(*p))
            ++p;
        else if (IsFullWidthSpace(p))
            p += 2;
        else
            return p;
    }
}

// The terminating NUL does not count as an end, so a keyword that is the last word of the text
// opens nothing.
bool ends_keyword(const char* p) {
    return is_blank_byte(*p) || IsFullWidthSpace(p);
}

// The length leaves out the NUL and must match the word exactly: it bounds the comparison and also
// gives the offset where the following blank is tested.
struct BlockKeyword {
    const char* word;
    size_t length;
    BlockKind kind;
};

constexpr BlockKeyword kBlockKeywords[] = {
    {"chapter", 7, BlockKindChapter},
    {"scene", 5, BlockKindScene},
    {"cut", 3, BlockKindCut},
    {"function", 8, BlockKindFunction},
};

// The block keyword starting at p (followed by a blank), or BlockKindNone.
BlockKind keyword_at(const char* p, size_t* length) {
    // The comparison is case-sensitive, and the length is written only on a match, so callers must
    // test the kind before using it.
    for (const BlockKeyword& k : kBlockKeywords) {
        if (std::strncmp(p, k.word, k.length) == 0 && ends_keyword(p + k.length)) {
            *length = k.length;
            return k.kind;
        }
    }
    return BlockKindNone;
}

// First occurrence of the single-byte character c at or after p, stepping whole characters.
const char* find_char(const char* p, char c, const char* limit = nullptr) {
    // Stepping by whole characters matters because the second byte of a Shift-JIS character can
    // have the value of "{" or "]". A match at the limit itself is not reported.
    while (*p && (!limit || p < limit)) {
        if (*p == c)
            return p;
        p += SjisCharLength(p);
    }
    return nullptr;
}

// The letters P, R, E in any case.
bool matches_pre_word(const char* p) {
    // The && chain stops at the first mismatch, so a NUL ends the test before the bytes behind it
    // are read. The casts keep bytes above 127 from reaching toupper as negative values.
    return std::toupper(static_cast<unsigned char>(p[0])) == 'P' &&
           std::toupper(static_cast<unsigned char>(p[1])) == 'R' &&
           std::toupper(static_cast<unsigned char>(p[2])) == 'E';
}

// What follows the word is left to the caller, so both "<PRE>" and "<pre intro>" match.
bool matches_pre_open(const char* p) {
    return p[0] == '<' && matches_pre_word(p + 1);
}

// The ">" must follow directly, which makes a match exactly six bytes long; parse_pre_section
// relies on that when it steps over the tag.
bool matches_pre_close(const char* p) {
    return p[0] == '<' && p[1] == '/' && matches_pre_word(p + 2) && p[5] == '>';
}

// Toggles the quote state at a double quote, or skips a comment outside quotes: true when the
// cursor moved.
bool pass_quote_or_comment(const char** p, bool* quoted) {
    if (**p == '"') {
        *quoted = !*quoted;
        ++*p;
        return true;
    }
    return !*quoted && SkipComment(p);
}

// A null SkipStart marks a free entry, so ranges fill the array from the front and an entry is
// taken as soon as its start is stored. Returns -1 once all 1024 are used.
int free_skip_slot(const ScriptBlock* block) {
    for (int i = 0; i < SkipRangeCount; ++i)
        if (!block->SkipStart[i])
            return i;
    return -1;
}

// Paths of the files whose includes are being processed on this thread, normalised for
// comparison, so a file never includes itself through the chain.
struct IncludeChain {
    char paths[64][ScriptPathSize];
    int depth;
    int overflow;
};
thread_local IncludeChain g_include_chain;

// Makes spellings of one path compare equal: "Scripts\Main.txt" becomes "scripts/main.txt".
// Double-byte characters are copied untouched, because their second byte may equal a backslash or
// a capital letter.
void normalise_path(const char* in, char* out) {
    int i = 0;
    while (*in && i < ScriptPathSize - 1) {
        int n = SjisCharLength(in);
        if (n == 2) {
            // A double-byte character that no longer fits is dropped whole rather than split.
            if (i + 2 > ScriptPathSize - 1)
                break;
            out[i++] = in[0];
            out[i++] = in[1];
        } else {
            char c = *in;
            out[i++] =
                c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        in += n;
    }
    out[i] = 0;
}

// Only files still being processed are on the chain. A file that has been finished can therefore
// be included again from elsewhere, and then gets another slot.
bool on_include_chain(const char* fullPath) {
    char norm[ScriptPathSize];
    normalise_path(fullPath, norm);
    for (int i = 0; i < g_include_chain.depth; ++i)
        if (std::strcmp(g_include_chain.paths[i], norm) == 0)
            return true;
    return false;
}

// Keeps a path on the chain for the lifetime of the object. Entries must end in reverse order of
// creation, which holding them as local variables ensures.
struct IncludeChainEntry {
    explicit IncludeChainEntry(const char* fullPath) {
        // Beyond 64 levels the path is not recorded, only counted, so the destructor can undo the
        // uncounted-path levels first and leave the recorded depth right.
        if (g_include_chain.depth < 64)
            normalise_path(fullPath, g_include_chain.paths[g_include_chain.depth++]);
        else
            ++g_include_chain.overflow;
    }
    ~IncludeChainEntry() {
        if (g_include_chain.overflow)
            --g_include_chain.overflow;
        else
            --g_include_chain.depth;
    }
};

// Reads the whole file into the slot and makes sure its text is NUL-terminated.
int load_file_into_slot(ScriptContext* context, int slot, const char* fullPath) {
    FileObject* file = &context->Files[slot];
    if (!OpenFileObject(file, fullPath))
        return 0;
    if (!file->FileOpLoad(file) || !file->DataBuffer) {
        file->FileOpRelease(file);
        return 0;
    }
    // The extra byte is for the terminator, yet nothing here writes it: the text ends properly
    // only because AllocBlock is expected to hand out zeroed memory. DataSize keeps the length
    // without that byte.
    char* text = static_cast<char*>(AllocBlock(file->DataSize + 1));
    if (!text) {
        file->FileOpRelease(file);
        return 0;
    }
    std::memcpy(text, file->DataBuffer, file->DataSize);
    // The loaded buffer is replaced by the terminated copy, so the slot again owns exactly one
    // buffer.
    FreeBlock(file->DataBuffer);
    file->DataBuffer = text;
    return 1;
}

// Prefers the release operation stored in the slot and falls back to ReleaseFileObject when none
// is set.
void release_slot(ScriptContext* context, int slot) {
    FileObject* file = &context->Files[slot];
    if (file->FileOpRelease)
        file->FileOpRelease(file);
    else
        ReleaseFileObject(file);
}

// Includes and blocks of a freshly filled slot. The slot's text stays loaded even when its
// blocks fail, since blocks registered before the failure point into it.
int process_slot(ScriptContext* context, int slot, const char* fullPath) {
    const char* text = context->Files[slot].DataBuffer;
    // Lives until the function returns, so the path is on the chain while the includes below are
    // loaded.
    IncludeChainEntry chain(fullPath);
    // Includes go first, which puts their blocks ahead of this file's own in the context's list;
    // searches that take the first match depend on that order.
    if (!LoadIncludes(context, text)) {
        if (slot == 0)
            g_load_fault = "an #include names no file";
        return 0;
    }
    return ParseBlocks(context, slot, text);
}

// Declared ahead because parse_nested_blocks and register_block call each other.
int register_block(ScriptContext* context, int fileIndex, BlockKind kind, const char* afterKeyword,
                   int depth, const char** closing);

// Reads the parameter list of a function; returns where the scan goes on.
const char* parse_parameters(ScriptBlock* block, const char* p) {
    const char* open = p;
    // Stopping at "{" keeps a function without a parameter list from taking a parenthesis in its
    // body for one.
    while (*open && *open != '(' && *open != '{')
        open += SjisCharLength(open);
    if (*open != '(')
        return p;
    p = open + 1;
    int count = 0;
    // At 16 parameters the loop ends and the rest of the list is ignored; register_block then
    // looks for the "{" from the returned position.
    while (count < MaxBlockParams) {
        // Blanks and comments may alternate in any number, so both are tried until neither moves
        // the position.
        for (;;) {
            const char* q = skip_all_blanks(p);
            if (SkipComment(&q) || q != p) {
                p = q;
                continue;
            }
            break;
        }
        // Covers an empty list as well as a comma with nothing after it.
        if (*p == 0 || *p == ')')
            break;
        // A quote before the name is what makes a parameter text: ("msg", count) gives msg as
        // ParamKindText and count as ParamKindNumber.
        int32_t kindOfParam = ParamKindNumber;
        if (*p == '"') {
            kindOfParam = ParamKindText;
            ++p;
        }
        const char* name = p;
        while (*p && *p != ',' && *p != ')' && !(kindOfParam == ParamKindText && *p == '"'))
            ++p;
        CopyCut(block->ParamNames[count], ParamNameSize, name, static_cast<int>(p - name));
        block->ParamKinds[count] = kindOfParam;
        ++count;
        // The closing quote and the blanks after it are passed so that the test for a comma sees
        // the separator.
        if (*p == '"') {
            ++p;
            while (*p == ' ' || *p == '\t')
                ++p;
        }
        if (*p == ',')
            ++p;
        else
            break;
    }
    block->ParamCount = count;
    return p;
}

// Nested block definitions of a body become skip ranges of the outer block and blocks of
// their own.
int parse_nested_blocks(ScriptContext* context, ScriptBlock* block, int fileIndex,
                        const char* close, int depth) {
    const char* limit = close - 10;
    const char* p = block->BodyStart;
    bool quoted = false;
    while (p < limit && *p) {
        char c = *p;
        if (c == '"') {
            quoted = !quoted;
            ++p;
            continue;
        }
        if (quoted) {
            ++p;
            continue;
        }
        // A definition is recognised only after a blank byte: "{ cut a" opens one, "{cut a" does
        // not. In included files the chapter keyword is passed over.
        if (is_blank_byte(c)) {
            size_t length = 0;
            BlockKind kind = keyword_at(p + 1, &length);
            if (kind != BlockKindNone && !(kind == BlockKindChapter && fileIndex != 0)) {
                int slot = free_skip_slot(block);
                if (slot < 0) {
                    note_fault(context, fileIndex, p + 1, block->BlockName,
                               "holds more blocks than it can");
                    return 0;
                }
                // The range runs from the keyword's first letter to the nested block's closing
                // brace, both included. The end is known only after the nested block, with
                // everything inside it, has been registered.
                block->SkipStart[slot] = p + 1;
                const char* nestedClose = nullptr;
                if (!register_block(context, fileIndex, kind, p + 1 + length, depth + 1,
                                    &nestedClose))
                    return 0;
                block->SkipEnd[slot] = nestedClose;
                p = nestedClose + 1;
                continue;
            }
            ++p;
            continue;
        }
        // A line comment is passed together with its line end, so the scan steps back onto that
        // line end. In "// note", newline, "cut a" the newline then serves as the blank that must
        // precede "cut".
        const char* q = p;
        if (SkipComment(&q)) {
            p = is_blank_byte(q[-1]) ? q - 1 : q;
            continue;
        }
        ++p;
    }
    return 1;
}

const char* parse_anonymous_block(const char* text, ScriptContext* context, int fileIndex);

// Appends an entry at the tail, so the list keeps the order of the labels in the text. NextEntry
// is not set here and relies on zeroed memory from AllocBlock.
PreTextEntry* new_pre_entry(ScriptBlock* block, int slot, const char* sectionName) {
    auto* entry = static_cast<PreTextEntry*>(AllocBlock(sizeof(PreTextEntry)));
    if (!entry)
        return nullptr;
    entry->SectionIndex = slot;
    // Copies the full field size, so the caller must pass an array of at least PreNameSize bytes,
    // not just a short string.
    std::memcpy(entry->SectionName, sectionName, PreNameSize);
    PreTextEntry** link = &block->PreTexts;
    PreTextEntry* prev = nullptr;
    while (*link) {
        prev = *link;
        link = &(*link)->NextEntry;
    }
    entry->PrevEntry = prev;
    *link = entry;
    return entry;
}

// One <PRE> section starting at p: its labels and anonymous blocks. The position after its
// closing tag, or null when the section is malformed.
const char* parse_pre_section(ScriptContext* context, ScriptBlock* block, int fileIndex,
                              const char* p, const char* close) {
    // The slot number does double duty: it is the section's skip range and the SectionIndex shared
    // by its labels, by which EnterPreText finds them.
    int slot = free_skip_slot(block);
    if (slot < 0)
        return nullptr;
    block->SkipStart[slot] = p;
    // Steps over "<PRE"; the name then runs to a blank or ">". "<PRE intro>" gives "intro",
    // "<PRE>" gives an empty name, and the rest of the tag is ignored.
    const char* q = p + 4;
    while (*q == ' ' || *q == '\t' || IsFullWidthSpace(q))
        q += *q == ' ' || *q == '\t' ? 1 : 2;
    const char* name = q;
    while (*q && *q != '>' && !ends_keyword(q))
        q += SjisCharLength(q);
    char sectionName[PreNameSize] = {};
    CopyCut(sectionName, PreNameSize, name, static_cast<int>(q - name));
    q = find_char(q, '>', close);
    if (!q)
        return nullptr;
    ++q;
    PreTextEntry* entry = nullptr;
    // A flag, not a counter: while it is set, the next closing tag ends the inner section and not
    // this one.
    bool nested = false;
    for (;;) {
        if (*q == 0 || q >= close)
            return nullptr;
        if (matches_pre_close(q)) {
            if (nested) {
                nested = false;
                q += 6;
                continue;
            }
            // TextEnd is the last byte of the text, not the one after it. For an empty text, as in
            // "[a]</PRE>", it lies one byte before TextStart.
            if (entry)
                entry->TextEnd = q - 1;
            block->SkipEnd[slot] = q + 6;
            return q + 6;
        }
        if (matches_pre_open(q)) {
            nested = true;
            q += 4;
            continue;
        }
        // A label ends the text of the previous one and starts a new entry. "[top]", line end,
        // "Hello" gives the label "top" with TextStart at the "H".
        if (*q == '[') {
            if (entry)
                entry->TextEnd = q - 1;
            entry = new_pre_entry(block, slot, sectionName);
            if (!entry)
                return nullptr;
            ++q;
            while (*q == ' ' || *q == '\t')
                ++q;
            const char* label = q;
            // The label stops at a space or tab; anything between there and the "]" is skipped.
            while (*q && *q != ']' && *q != ' ' && *q != '\t' && q < close)
                q += SjisCharLength(q);
            CopyCut(entry->Label, PreNameSize, label, static_cast<int>(q - label));
            if (*q != ']') {
                const char* bracket = find_char(q, ']', close);
                if (bracket)
                    q = bracket;
            }
            if (*q == ']')
                ++q;
            while (is_blank_byte(*q))
                ++q;
            entry->TextStart = q;
            continue;
        }
        // A brace counts as code only after a label; before the first one it is passed like other
        // text.
        if (*q == '{' && entry) {
            const char* end = parse_anonymous_block(q, context, fileIndex);
            // An end at or past the outer closing brace means the braces do not match up within
            // the section, so the section is refused.
            if (!end || end >= close)
                return nullptr;
            q = end + 1;
            continue;
        }
        q += SjisCharLength(q);
    }
}

// Collects the sections that belong to this block itself. The nested blocks must be registered
// first, since their skip ranges are used here to step over them; each has already collected its
// own sections.
int parse_pre_texts(ScriptContext* context, ScriptBlock* block, int fileIndex, const char* close) {
    const char* limit = close - 4;
    const char* p = block->BodyStart;
    bool quoted = false;
    int nextRange = 0;
    while (p < limit && *p) {
        // Passes ranges that started inside a section just read, and the ranges those sections
        // added behind the nested ones, so the next candidate is at or after p.
        while (nextRange < SkipRangeCount && block->SkipStart[nextRange] &&
               block->SkipStart[nextRange] < p)
            ++nextRange;
        if (nextRange < SkipRangeCount && block->SkipStart[nextRange] == p &&
            block->SkipEnd[nextRange]) {
            p = block->SkipEnd[nextRange];
            ++nextRange;
            continue;
        }
        if (matches_pre_open(p)) {
            const char* after = parse_pre_section(context, block, fileIndex, p, close);
            if (!after) {
                note_fault(context, fileIndex, p, block->BlockName,
                           "has a <PRE> that is not whole");
                return 0;
            }
            p = after;
            continue;
        }
        if (pass_quote_or_comment(&p, &quoted))
            continue;
        p += SjisCharLength(p);
    }
    return 1;
}

const char* parse_anonymous_block(const char* text, ScriptContext* context, int fileIndex) {
    const char* open = find_char(text, '{');
    if (!open)
        return nullptr;
    ScriptBlock* block = AllocateScriptBlock(context);
    if (!block)
        return nullptr;
    block->Kind = BlockKindAnonymous;
    block->FileIndex = fileIndex;
    block->BodyStart = block->BeginPos = block->Cursor = block->ResumePos = open + 1;
    const char* end = FindBlockEnd(open);
    if (!end)
        return nullptr;
    // Brace groups separated only by line ends join into one block. In "{a}", newline, "{b}" the
    // first end is at offset 2 and the next at 6, so the body runs from offset 1 to 5 and keeps
    // the inner braces.
    for (;;) {
        const char* q = end + 1;
        while (*q == '\r' || *q == '\n')
            ++q;
        if (*q != '{')
            break;
        const char* next = FindBlockEnd(q);
        if (!next)
            return nullptr;
        end = next;
    }
    block->BodyEnd = end - 1;
    block->ObjectFolder[0] = 0;
    return end;
}

// The first "begin:" of the body followed by a blank; the byte after its colon, or null.
const char* find_begin_label(const char* body, const char* close) {
    for (const char* p = body; p < close && *p; p += SjisCharLength(p)) {
        if (std::strncmp(p, "begin:", 6) == 0 && ends_keyword(p + 6))
            return p + 6;
    }
    return nullptr;
}

// Registers the block whose keyword ends at afterKeyword; *closing receives its final '}'.
int register_block(ScriptContext* context, int fileIndex, BlockKind kind, const char* afterKeyword,
                   int depth, const char** closing) {
    // Top-level blocks have depth 0, so depth 200 is still accepted and 201 is refused.
    if (depth > MaxBlockNesting) {
        note_fault(context, fileIndex, afterKeyword, nullptr, "has blocks nested too deep");
        return 0;
    }
    // The block joins the list before its text is checked, so an outer block precedes its nested
    // ones, and a block that fails below stays in the list, partly filled.
    ScriptBlock* block = AllocateScriptBlock(context);
    if (!block)
        return 0;
    block->FileIndex = fileIndex;
    block->Kind = kind;
    const char* p = skip_all_blanks(afterKeyword);
    if (*p == 0) {
        note_fault(context, fileIndex, afterKeyword, nullptr, "ends before the block's name");
        return 0;
    }
    const char* name = p;
    // Only a function's name ends at a parenthesis: "function add(a)" is named "add", while "scene
    // a(b)" is named "a(b)".
    while (*p && !ends_keyword(p) && *p != '{' && !(kind == BlockKindFunction && *p == '('))
        p += SjisCharLength(p);
    CopyCut(block->BlockName, BlockNameSize, name, static_cast<int>(p - name));
    if (kind == BlockKindFunction) {
        p = parse_parameters(block, p);
    }
    const char* open = find_char(p, '{');
    if (!open) {
        note_fault(context, fileIndex, name, block->BlockName, "has no \"{\"");
        return 0;
    }
    block->BodyStart = block->BeginPos = block->Cursor = block->ResumePos = open + 1;
    // The end has to be known before the body is scanned, as it bounds the searches for the label,
    // nested blocks and sections.
    const char* close = FindBlockEnd(open);
    if (!close) {
        note_fault(context, fileIndex, name, block->BlockName, "is not closed by a \"}\"");
        return 0;
    }
    // A label moves only BeginPos; Cursor and ResumePos still start at the top of the body.
    if (const char* begin = find_begin_label(open + 1, close))
        block->BeginPos = begin;
    if (!parse_nested_blocks(context, block, fileIndex, close, depth))
        return 0;
    if (!parse_pre_texts(context, block, fileIndex, close))
        return 0;
    // BodyEnd is the last byte inside the braces, so for an empty body it lies one byte before
    // BodyStart.
    block->BodyEnd = close - 1;
    block->ObjectFolder[0] = 0;
    // Progress is looked up by file path and block name, so the name must already be stored in the
    // block.
    block->ReadOffset = LookupReadProgress(context->Files[fileIndex].Path, block->BlockName);
    *closing = close;
    return 1;
}

} // namespace

// Returns 1 with the full path in out, or 0 with out empty when the path is missing or does not
// fit.
int BuildScriptPath(const char* path, char* out) {
    out[0] = 0;
    if (!path || !*path)
        return 0;
    // "file:demo/a.txt" gives "demo/a.txt" without the current path in front. A bare "file:" is
    // joined to the current path like any other name.
    if (std::strncmp(path, "file:", 5) == 0 && path[5] != 0)
        return CopyBounded(out, ScriptPathSize, path + 5);
    size_t prefix = strnlen(Settings.CurrentPath, ScriptPathSize);
    size_t length = std::strlen(path);
    // The equal case is refused too, since the NUL needs the last byte. No separator is inserted
    // between the two parts.
    if (prefix + length >= static_cast<size_t>(ScriptPathSize))
        return 0;
    std::memcpy(out, Settings.CurrentPath, prefix);
    std::memcpy(out + prefix, path, length + 1);
    return 1;
}

// Passes one comment or one line end and returns 1, or returns 0 with the cursor unmoved. Line
// ends are handled here because a line starting with "." is a comment, and that can only be told
// right after a line end.
int SkipComment(const char** cursor) {
    const char* p = *cursor;
    if (p[0] == '/' && p[1] == '/') {
        p += 2;
        while (*p && *p != '\r' && *p != '\n')
            ++p;
        if (*p == '\r')
            ++p;
        if (*p == '\n')
            ++p;
    } else if (p[0] == '/' && p[1] == '*') {
        p = SkipNestedComment(p, nullptr, false);
        if (*p == '\r')
            ++p;
        if (*p == '\n')
            ++p;
    } else if (p[0] == '\r' || p[0] == '\n') {
        if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\n'))
            p += 2;
        else
            ++p;
        if (*p == '.') {
            // Stops at the line end of the "." line without passing it, so the next call can
            // recognise another such line directly below.
            while (*p && *p != '\r' && *p != '\n')
                ++p;
        }
    } else {
        return 0;
    }
    *cursor = p;
    return 1;
}

// Expects text to point at the opening brace; a "}" met before any "{" gives null. For "{a{b}c}"
// the depth goes 1, 2, 1, 0 and the brace at offset 6 is returned. Braces in quotes and comments
// do not count.
const char* FindBlockEnd(const char* text) {
    if (!text)
        return nullptr;
    int depth = 0;
    bool quoted = false;
    bool afterBackslash = false;
    const char* p = text;
    while (*p) {
        if (!quoted) {
            const char* q = p;
            if (SkipComment(&q)) {
                p = q;
                afterBackslash = false;
                continue;
            }
        }
        // The second byte of a double-byte character can equal a brace or a backslash, so only
        // single-byte characters are examined.
        int n = SjisCharLength(p);
        if (n == 1) {
            char c = *p;
            // A quote right after a backslash does not toggle the quoted state.
            if (c == '"') {
                if (!afterBackslash)
                    quoted = !quoted;
            } else if (!quoted && c == '{') {
                ++depth;
            } else if (!quoted && c == '}') {
                if (depth == 0)
                    return nullptr;
                if (--depth == 0)
                    return p;
            }
            afterBackslash = c == '\\';
        } else {
            afterBackslash = false;
        }
        p += n;
    }
    return nullptr;
}

// Returns 0 only when the text ends right after an #include; an included file that cannot be
// loaded is passed over and the scan goes on.
int LoadIncludes(ScriptContext* context, const char* text) {
    const char* p = text;
    bool quoted = false;
    while (*p) {
        if (pass_quote_or_comment(&p, &quoted))
            continue;
        if (!quoted) {
            if (std::strncmp(p, "#include", 8) == 0) {
                p = skip_all_blanks(p + 8);
                if (*p == 0)
                    return 0;
                if (*p == '"')
                    ++p;
                const char* name = p;
                while (*p && *p != '"')
                    ++p;
                char include[ScriptPathSize];
                char fullPath[ScriptPathSize];
                if (CopyBounded(include, ScriptPathSize, name, static_cast<int>(p - name)) &&
                    BuildScriptPath(include, fullPath) && !on_include_chain(fullPath)) {
                    // A file whose blocks fail keeps its slot (the blocks found before the
                    // failure point into it); it is still an included file, never one that
                    // snapshots store and parse again on their own.
                    int taken = FindFreeFileSlot(context);
                    int slot = AddScriptFile(include, context);
                    if (slot < 0 && taken >= 0 && context->Files[taken].DataBuffer)
                        slot = taken;
                    if (slot >= 0)
                        context->IncludedFlags[slot] = 1;
                }
                // The closing quote is passed here; otherwise the loop would take it for the start
                // of a quoted text.
                if (*p == '"')
                    ++p;
                continue;
            }
        }
        ++p;
    }
    return 1;
}

// Registers the blocks at the top level of one file; register_block handles what is nested in
// them. Stops with 0 at the first bad block, leaving those registered so far in the context.
int ParseBlocks(ScriptContext* context, int fileIndex, const char* text) {
    if (!context || !text)
        return 0;
    const char* p = text;
    bool quoted = false;
    // A keyword at the text's very first byte has no blank before it and still opens a block:
    // a script may begin with "chapter main".
    {
        size_t length = 0;
        const BlockKind kind = keyword_at(p, &length);
        if (kind != BlockKindNone && !(kind == BlockKindChapter && fileIndex != 0)) {
            const char* close = nullptr;
            if (!register_block(context, fileIndex, kind, p + length, 0, &close))
                return 0;
            p = close;
        }
    }
    while (*p) {
        char c = *p;
        if (c == '"') {
            quoted = !quoted;
            ++p;
            continue;
        }
        if (!is_blank_byte(c) && !IsFullWidthSpace(p)) {
            const char* q = p;
            if (!quoted && SkipComment(&q)) {
                // Resume at the comment's last byte: a line end there lets a keyword follow.
                p = is_blank_byte(q[-1]) ? q - 1 : q;
                continue;
            }
            ++p;
            continue;
        }
        if (quoted || !is_blank_byte(c)) {
            ++p;
            continue;
        }
        size_t length = 0;
        BlockKind kind = keyword_at(p + 1, &length);
        // A chapter in an included file is not registered, but the scan walks on into its body, so
        // a scene inside it becomes a top-level block.
        if (kind == BlockKindNone || (kind == BlockKindChapter && fileIndex != 0)) {
            ++p;
            continue;
        }
        const char* close = nullptr;
        if (!register_block(context, fileIndex, kind, p + 1 + length, 0, &close))
            return 0;
        // Continues at the closing brace, so the body just registered is not scanned a second
        // time.
        p = close;
    }
    return 1;
}

// Returns the slot of the file, or -1. After -1 the slot may still hold the text, because blocks
// found before the failure point into it.
int AddScriptFile(const char* path, ScriptContext* context) {
    if (!path || !*path || !context)
        return -1;
    AcquireLock(ScriptLoadLock);
    int result = -1;
    char fullPath[ScriptPathSize];
    int slot = FindFreeFileSlot(context);
    if (slot >= 0 && BuildScriptPath(path, fullPath) &&
        load_file_into_slot(context, slot, fullPath)) {
        result = process_slot(context, slot, fullPath) ? slot : -1;
    }
    ReleaseLock(ScriptLoadLock);
    return result;
}

// Like AddScriptFile, but the text comes from the caller and the path is used as given, without
// the current path. Its includes are still loaded from files. The text is copied, so the caller
// keeps its own buffer.
int AddSnapshotFile(const char* path, const char* text, uint32_t length, ScriptContext* context) {
    if (!path || !*path || !text || !context)
        return -1;
    AcquireLock(ScriptLoadLock);
    int result = -1;
    int slot = FindFreeFileSlot(context);
    FileObject* file = slot >= 0 ? &context->Files[slot] : nullptr;
    if (file && OpenFileObject(file, path)) {
        // The length is widened before adding one, so with a 64-bit size_t even 4294967295 does
        // not wrap to zero. The terminator again relies on zeroed memory.
        char* copy = static_cast<char*>(AllocBlock(static_cast<size_t>(length) + 1));
        if (copy) {
            std::memcpy(copy, text, length);
            file->DataBuffer = copy;
            file->DataSize = length;
            result = process_slot(context, slot, path) ? slot : -1;
        } else {
            release_slot(context, slot);
        }
    }
    ReleaseLock(ScriptLoadLock);
    return result;
}

// Returns the new context, or null after freeing whatever had been built. A bad block in the main
// file fails the whole load, while a failing include does not.
ScriptContext* LoadScriptContext(const char* path, const char* entryName, ScriptContext* caller) {
    // Cleared before the first return, so an earlier load's message is not reported for this one.
    g_load_fault.clear();
    if (!path || !*path)
        return nullptr;
    AcquireLock(ScriptLoadLock);
    char fullPath[ScriptPathSize];
    ScriptContext* context = nullptr;
    bool ok = BuildScriptPath(path, fullPath);
    if (ok) {
        context = AllocateContext(LastContext());
        ok = context != nullptr;
    }
    if (ok)
        ok = load_file_into_slot(context, 0, fullPath) && process_slot(context, 0, fullPath);
    if (ok) {
        context->CallerContext = caller;
        if (entryName && *entryName) {
            // Reset so that a null after the loop means the name was not found. Without an entry
            // name the entry block stays as AllocateContext left it.
            context->EntryBlock = nullptr;
            // The first match in list order wins, so a scene from an included file comes before
            // one of the same name in the main file. Functions and cuts cannot be entry blocks.
            for (ScriptBlock* b = &context->FirstBlock; b; b = b->NextBlock) {
                if (b->InUse && (b->Kind == BlockKindChapter || b->Kind == BlockKindScene) &&
                    std::strcmp(b->BlockName, entryName) == 0) {
                    context->EntryBlock = b;
                    break;
                }
            }
            ok = context->EntryBlock != nullptr;
            if (!ok)
                g_load_fault = std::string("it has no chapter or scene ") + entryName;
        }
    }
    // The id is made last, once the text and the entry block have been accepted.
    if (ok)
        ok = MakeContextId(context);
    if (!ok && context) {
        FreeContext(context);
        context = nullptr;
    }
    ReleaseLock(ScriptLoadLock);
    return context;
}

// Speaks for the last load on the calling thread, and is empty when no reason was noted, as when
// the file could not be read. The pointer holds only until that thread loads again.
const char* LastScriptLoadFault() {
    return g_load_fault.c_str();
}

// Points the two system variables at the first label of the section: its name and, for a label
// "top", the text "@top". Returns 0 and leaves them alone when the section has no labels.
int EnterPreText(const PreTextEntry* preTexts, int sectionIndex) {
    for (const PreTextEntry* e = preTexts; e; e = e->NextEntry) {
        if (e->SectionIndex != sectionIndex)
            continue;
        char label[PreNameSize + 1];
        label[0] = '@';
        std::memcpy(label + 1, e->Label, PreNameSize);
        // The label field is copied whole behind the "@", so its last byte lands at index 128.
        // CopyCut has already kept that byte free for the terminator, so nothing of the label is
        // lost.
        label[PreNameSize] = 0;
        SetTextVariable("$SYSTEM_present_preprocess", e->SectionName);
        SetTextVariable("$SYSTEM_present_text", label);
        return 1;
    }
    return 0;
}

} // namespace q2
