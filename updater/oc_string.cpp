/*
 * Keeps a growable Shift-JIS byte string with one cursor that the searching and tokenizing calls
 * share. Text stays null until something is reserved or assigned, and growth goes through Reserve,
 * which drops the whole string when memory fails, so Text is tested after it. Length counts bytes
 * without the terminator. Scans step by CharSize from a character boundary, because a trail byte
 * can equal an ASCII character. The assignment operators rewind the cursor, while Append keeps its
 * offset.
 */
#include "updater/oc_string.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sjis.h"
#include "updater/oc_archive.h"
#include "updater/oc_exception.h"
#include "updater/oc_message.h"

namespace q2 {

namespace {

// Rounds up to a multiple of 64 strictly above n: 0 and 63 give 64, 64 gives 128.
int CapacityFor(int n) {
    return (n / 64) * 64 + 64;
}

int FoldAscii(int c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// The character code at p and its size: lead byte * 256 + trail for double-byte characters.
int CodeAt(const char* p, int* size) {
    auto c = static_cast<unsigned char>(*p);
    // A lead byte right before the terminator counts as a single byte, so a scan cannot step over
    // the end.
    if (plat::IsSjisLeadByte(c) && p[1] != '\0') {
        *size = 2;
        return c * 256 + static_cast<unsigned char>(p[1]);
    }
    *size = c ? 1 : 0;
    return c;
}

// The end is inclusive, so a pointer to the terminator counts as inside. Integers are compared
// because ordering unrelated pointers is not defined by the language.
bool InText(const OCString& s, const char* p) {
    if (!s.Text)
        return false;
    auto begin = reinterpret_cast<uintptr_t>(s.Text);
    auto at = reinterpret_cast<uintptr_t>(p);
    return at >= begin && at <= begin + static_cast<uintptr_t>(s.Length);
}

} // namespace

int CharSize(const char* p) {
    int size = 0;
    CodeAt(p, &size);
    return size;
}

// Folds single bytes, trail bytes included: 0x8341 and 0x8361 are equal here but differ in
// CompareTextNoCase, which folds whole character codes.
int CompareBytesNoCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        int ca = FoldAscii(static_cast<unsigned char>(a[i]));
        int cb = FoldAscii(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
    return 0;
}

int CompareTextNoCase(const char* a, const char* b) {
    for (;;) {
        int sa = 0, sb = 0;
        int ca = FoldAscii(CodeAt(a, &sa));
        int cb = FoldAscii(CodeAt(b, &sb));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
        a += sa;
        b += sb;
    }
}

OCString::OCString() = default;

// -1 leaves Text null, whereas 0 already allocates a 64-byte capacity holding an empty text.
OCString::OCString(int reserve) {
    if (reserve != -1) {
        Reserve(reserve);
    }
}

OCString::OCString(const char* text) {
    Assign(text);
}

OCString::OCString(const OCString& other) {
    if (other.Text)
        Assign(other.Text, other.Length);
}

OCString::~OCString() {
    std::free(Text);
}

void OCString::Reserve(int n) {
    if (n < 0)
        n = 0;
    if (Text && Capacity >= n)
        return;
    // Leaves room for the rounding and the terminator byte, so neither overflows int.
    if (n > INT_MAX - 128) {
        Clear();
        return;
    }
    int capacity = CapacityFor(n);
    auto* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(capacity) + 1));
    if (!buffer) {
        Clear();
        return;
    }
    // The cursor is kept as an offset because the buffer it points into is about to be freed.
    long cursor_offset = Cursor ? Cursor - Text : -1;
    if (Text) {
        std::memcpy(buffer, Text, static_cast<size_t>(Length) + 1);
    } else {
        buffer[0] = '\0';
        Length = 0;
    }
    std::free(Text);
    Text = buffer;
    Capacity = capacity;
    Cursor = cursor_offset >= 0 ? Text + cursor_offset : nullptr;
}

void OCString::Append(const char* text, int n) {
    if (!text) {
        // Null text with a length only reserves room for that many more bytes.
        if (n != -1) {
            Reserve(Length + n);
        }
        return;
    }
    if (n == -1)
        n = static_cast<int>(std::strlen(text));
    if (n < 0 || n > INT_MAX - 128 - Length)
        return;
    // The text may lie inside our own buffer, which Reserve may move.
    long own_offset = InText(*this, text) ? text - Text : -1;
    Reserve(Length + n);
    if (!Text)
        return;
    if (own_offset >= 0)
        text = Text + own_offset;
    std::memmove(Text + Length, text, static_cast<size_t>(n));
    Length += n;
    Text[Length] = '\0';
}

void OCString::Assign(const char* text, int n) {
    if (text && text == Text)
        return;
    if (text && InText(*this, text)) {
        // A part of our own text: copy it out first.
        OCString copy;
        copy.Assign(text, n);
        Assign(copy.Text, copy.Length);
        return;
    }
    // The buffer is kept for reuse; zeroing Length makes the Append below write from the start.
    if (Text) {
        Length = 0;
        Text[0] = '\0';
    }
    // Null text becomes an empty string with a buffer, unlike Clear, which leaves Text null.
    Append(text ? text : "", text ? n : 0);
    Cursor = Text;
}

OCString& OCString::operator=(const char* text) {
    Assign(text);
    // Assign returns early when given this string's own start, so the cursor is rewound here as
    // well.
    Cursor = Text;
    return *this;
}

OCString& OCString::operator=(const OCString& other) {
    if (&other != this) {
        if (other.Text) {
            Assign(other.Text, other.Length);
        } else {
            Clear();
        }
        Cursor = Text;
    }
    return *this;
}

OCString& OCString::operator+=(const char* text) {
    Append(text);
    Cursor = Text;
    return *this;
}

void OCString::AssignNumber(int value) {
    Format("%d", value);
}

void OCString::AppendNumber(int value) {
    AppendFormat("%d", value);
}

void OCString::Clear() {
    std::free(Text);
    Text = nullptr;
    Cursor = nullptr;
    Capacity = 0;
    Length = 0;
}

int OCString::IsEmpty() const {
    return (!Text || Text[0] == '\0') ? 1 : 0;
}

// Looks for the last match from the cursor to the end, scanning forward since a trail byte cannot
// be told from a character going backward. A match moves the cursor onto it, so a later search
// covers only the text from there on.
char* OCString::ReverseFind(int ch) {
    if (!Text)
        return nullptr;
    char* found = nullptr;
    int size = 0;
    for (char* p = Cursor ? Cursor : Text; *p; p += size) {
        if (CodeAt(p, &size) == ch)
            found = p;
    }
    if (found)
        Cursor = found;
    return found;
}

char* OCString::SkipChars(const char* set) {
    if (!Text)
        return nullptr;
    if (!Cursor)
        Cursor = Text;
    // strchr also matches the terminator, so the end is tested first.
    while (*Cursor && std::strchr(set, *Cursor))
        ++Cursor;
    return Cursor;
}

int OCString::CompareAtCursor(const char* text) const {
    if (!Cursor)
        return -1;
    return CompareTextNoCase(Cursor, text ? text : "");
}

// Counts bytes, not characters. Position -1 means the cursor, and a count of 0 or less deletes to
// the end. A count above the whole length empties the string whatever the position.
void OCString::Delete(int count, int position) {
    if (!Text)
        return;
    if (position == -1)
        position = Cursor ? static_cast<int>(Cursor - Text) : 0;
    if (position < 0 || position > Length)
        return;
    if (count > Length) {
        Length = 0;
        Text[0] = '\0';
        Cursor = Text;
        return;
    }
    if (count <= 0 || count > Length - position)
        count = Length - position;
    // The extra byte moves the terminator: deleting 2 at position 1 of "abcdef" moves 4 bytes and
    // leaves "adef".
    std::memmove(Text + position, Text + position + count,
                 static_cast<size_t>(Length - position - count) + 1);
    Length -= count;
    if (Cursor && Cursor - Text > Length)
        Cursor = Text + Length;
}

// The two pointers may come in either order; if one lies outside the text, out stays unchanged.
void OCString::Mid(const char* start, const char* end, OCString& out) const {
    if (!InText(*this, start) || !InText(*this, end))
        return;
    if (start > end) {
        const char* t = start;
        start = end;
        end = t;
    }
    out.Assign(start, static_cast<int>(end - start));
}

// Matches start on character boundaries and inserted text is not searched again: replacing "aa"
// with "b" in "aaa" gives "ba". Null new_text deletes the matches.
void OCString::Replace(const char* old_text, const char* new_text) {
    if (!Text || !old_text || !*old_text)
        return;
    size_t old_length = std::strlen(old_text);
    OCString result;
    const char* copied = Text;
    bool found = false;
    for (const char* p = Text; *p;) {
        if (std::strncmp(p, old_text, old_length) == 0) {
            result.Append(copied, static_cast<int>(p - copied));
            if (new_text)
                result.Append(new_text);
            p += old_length;
            copied = p;
            found = true;
            // Even an empty Append allocates, so null Text here means that growing failed.
            if (!result.Text)
                throw OCException(0);
            continue;
        }
        p += CharSize(p);
    }
    if (!found)
        return;
    result.Append(copied);
    if (!result.Text)
        throw OCException(0);
    *this = result;
}

// Runs of delimiters yield no empty tokens: "a,,b" gives "a", "b", then null. The cursor stays on
// the delimiter that ended the token, and the next call skips it.
char* OCString::Tokenize(OCString& out, const char* delimiters) {
    if (!Text)
        return nullptr;
    char* p = Cursor ? Cursor : Text;
    while (*p && std::strchr(delimiters, *p))
        ++p;
    if (!*p) {
        Cursor = p;
        return nullptr;
    }
    char* start = p;
    while (*p && !std::strchr(delimiters, *p))
        p += CharSize(p);
    Cursor = p;
    out.Assign(start, static_cast<int>(p - start));
    return start;
}

// Reads a 32-bit byte count, then the text. A count of 0 succeeds with Text null.
int OCString::ReadFrom(OCArchive& archive) {
    uint32_t count = 0;
    if (!archive.ReadU32(count))
        return 0;
    Clear();
    if (count == 0)
        return 1;
    if (count > archive.Remaining())
        return 0;
    Reserve(static_cast<int>(count));
    if (!Text)
        return 0;
    if (archive.Read(static_cast<int>(count), Text) != static_cast<int>(count)) {
        Clear();
        return 0;
    }
    Text[count] = '\0';
    // The stored bytes may hold a terminator, so Length is measured rather than taken from count.
    Length = static_cast<int>(std::strlen(Text));
    Cursor = Text;
    return 1;
}

// Arguments must not point into this string, since Reserve may free the buffer before they are
// printed.
void OCString::AppendFormatList(const char* format, va_list args) {
    va_list measure;
    // Measuring uses up a va_list, so it works on a copy and args stays fresh for the real print.
    va_copy(measure, args);
    int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n < 0)
        return;
    Reserve(Length + n);
    if (!Text)
        return;
    std::vsnprintf(Text + Length, static_cast<size_t>(n) + 1, format, args);
    Length += n;
    Cursor = Text;
}

void OCString::Format(const char* format, ...) {
    // Built aside, so an argument may be this string's own text.
    OCString result(0);
    va_list args;
    va_start(args, format);
    result.AppendFormatList(format, args);
    va_end(args);
    *this = result;
}

void OCString::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatList(format, args);
    va_end(args);
}

int OCString::CharAtCursor() const {
    if (!Cursor)
        return 0;
    int size = 0;
    return CodeAt(Cursor, &size);
}

int OCString::ShowMessage(void* owner, const char* caption, int style) const {
    return ShowUpdaterMessage(owner, caption, c_str(), style);
}

} // namespace q2
