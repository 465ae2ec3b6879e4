/*
 * Reads values out of INI text, turns colour texts into numbers and does small byte-level work on
 * Shift-JIS strings held in memory. ReadIniValue walks the text line by line with the blank and
 * line helpers, gathers the value in a work buffer, then copies or converts it. ParseColour splits
 * a colour into components and passes each piece to ParseColourValue, which upper-cases a private
 * copy before it looks for names or digits. Nothing is remembered between calls, so a result
 * depends on the arguments alone.
 */
#include "core/text_helpers.h"

#include <climits>
#include <cstring>

namespace q2 {
namespace {

using Byte = unsigned char;

// Length of the blank at p (space, TAB, CR, LF or the full-width space), 0 when none.
int blank_length(const char* p) {
    Byte b = static_cast<Byte>(p[0]);
    if (b == ' ' || b == '\t' || b == '\r' || b == '\n')
        return 1;
    // The second byte is read only after 0x81 has matched, so at worst the terminating zero is
    // looked at, not a byte beyond it.
    if (b == 0x81 && static_cast<Byte>(p[1]) == 0x40)
        return 2;
    return 0;
}

// A blank that does not end the line: space, TAB or the full-width space.
int inline_blank_length(const char* p) {
    if (*p == '\r' || *p == '\n')
        return 0;
    return blank_length(p);
}

// Stops at CR and LF, which keeps ReadIniValue on one line: for "key=" with nothing after it the
// value is empty instead of starting on the next line.
const char* skip_inline_blanks(const char* p) {
    while (int n = inline_blank_length(p))
        p += n;
    return p;
}

// Bytes of the character at p: 2 for a lead byte with a trail byte, else 1. Trail bytes are
// 0x40 and above, so a broken lead byte before a line end never swallows the CR or LF.
int char_length(const char* p) {
    return IsSjisLeadByte(static_cast<Byte>(p[0])) && static_cast<Byte>(p[1]) >= 0x40 ? 2 : 1;
}

// At the end of the text this returns the terminating zero itself, which is what the line loops in
// ReadIniValue test to stop.
const char* next_line(const char* p) {
    while (*p && *p != '\n')
        ++p;
    return *p ? p + 1 : p;
}

// The decimal integer the text begins with, as the C runtime's atoi reads it (clamped).
int32_t leading_integer(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        // The cap is one above INT_MAX so that -2147483648 can still be formed; the positive case
        // is cut to INT_MAX below. Capping at each digit also keeps value from overflowing on a
        // long run of digits: "-99999999999" gives -2147483648.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int32_t>(value);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// ParseColourValue of the next count bytes (fewer at the end of the text).
uint32_t parse_digits(const char* p, int count) {
    // ParseColourValue reads up to a zero byte, so the digits are copied out first to keep it from
    // running into the next component. The array has room for two digits and the zero, so count
    // must not exceed 2.
    char part[3] = {};
    for (int i = 0; i < count && p[i]; ++i)
        part[i] = p[i];
    return ParseColourValue(part) & 0xFF;
}

// One hexadecimal digit written twice (F becomes FF).
uint32_t parse_doubled_digit(char digit) {
    char part[3] = {digit, digit, 0};
    return ParseColourValue(part) & 0xFF;
}

struct ColourName {
    const char* Name;
    uint32_t Value;
};

// ParseColourValue takes the first entry that the text begins with, so a name that begins with
// another name must stand before it. Names must be upper case because the text is upper-cased
// before the comparison.
const ColourName ColourNames[] = {
    {"CLEAR", 0x000000},  {"BLACK", 0x000000},   {"GRAY", 0x808080},   {"SILVER", 0xC0C0C0},
    {"WHITE", 0xFFFFFF},  {"RED", 0xFF0000},     {"LIME", 0x00FF00},   {"BLUE", 0x0000FF},
    {"AQUA", 0x00FFFF},   {"FUCHSIA", 0xFF00FF}, {"MAROON", 0x800000}, {"GREEN", 0x008000},
    {"NAVY", 0x000080},   {"OLIVE", 0x808000},   {"TEAL", 0x008080},   {"PURPLE", 0x800080},
    {"YELLOW", 0xFFFF00},
};

} // namespace

int ReadIniValue(const char* iniText, const char* section, const char* key, void* out, int outSize,
                 int kind) {
    if (out && outSize > 0)
        std::memset(out, 0, outSize);
    if (!iniText || !*iniText || !section || !key || !*key || !out || outSize <= 0)
        return 0;
    const size_t sectionLength = std::strlen(section);
    const size_t keyLength = std::strlen(key);

    // The section header must open a line.
    const char* line = iniText;
    for (;;) {
        if (!*line)
            return 0;
        const char* p = skip_inline_blanks(line);
        // The "]" straight after the name makes this a whole-name match: looking for "Font" passes
        // over "[FontEx]". The comparison is case-sensitive.
        if (*p == '[' && std::strncmp(p + 1, section, sectionLength) == 0 &&
            p[1 + sectionLength] == ']')
            break;
        line = next_line(line);
    }

    // The key must open a line of that section and be followed by "=".
    const char* value = nullptr;
    for (line = next_line(line); *line; line = next_line(line)) {
        const char* p = skip_inline_blanks(line);
        // The next header ends the search, so a second section of the same name further down is
        // not looked at.
        if (*p == '[')
            return 0;
        if (std::strncmp(p, key, keyLength) != 0)
            continue;
        p = skip_inline_blanks(p + keyLength);
        // When something other than "=" follows, the key was just the beginning of a longer one,
        // as with "Size" against "Size2=5", and the search goes on. The first line that fits wins.
        if (*p == '=') {
            value = skip_inline_blanks(p + 1);
            break;
        }
    }
    if (!value)
        return 0;

    // The value ends at its line end, or at a blank followed by a blank or ";".
    char work[IniValueLimit] = {};
    int length = 0;
    for (const char* p = value; *p && *p != '\r' && *p != '\n';) {
        int blank = blank_length(p);
        // A single blank inside a value is kept: "MS Gothic  ; face" gives "MS Gothic", because
        // the first blank has a letter after it and the second has another blank. CR and LF count
        // as blanks here, so one blank before the line end is dropped too.
        if (blank && (blank_length(p + blank) || p[blank] == ';' || p[blank] == 0))
            break;
        // Copying whole characters means the limit check below refuses a value before half a
        // character is stored.
        int n = blank ? blank : char_length(p);
        if (length + n > IniValueLimit - 1)
            return 0; // too long for the work buffer: refused rather than cut
        std::memcpy(work + length, p, n);
        length += n;
        p += n;
    }
    while (length > 0 && work[length - 1] == ' ')
        work[--length] = 0;
    if (length == 0)
        return 0;

    if (kind == IniText) {
        // The length must stay below outSize to leave a byte for the terminator, which is already
        // there from the zero fill at the top.
        if (length >= outSize)
            return 0;
        std::memcpy(out, work, length);
        return 1;
    }
    if (kind == IniInteger) {
        if (outSize == 4) {
            // Text that does not begin with a number stores 0 and still counts as found; "12px"
            // stores 12.
            int32_t number = leading_integer(work);
            std::memcpy(out, &number, sizeof number);
        }
        return 1;
    }
    return 0;
}

int StringsEqual(const char* a, const char* b) {
    if (!a || !b || !*a || !*b)
        return 0;
    return std::strcmp(a, b) == 0 ? 1 : 0;
}

int IsIntegerText(const char* text) {
    if (!text || !*text)
        return 0;
    for (const char* p = text; *p; ++p)
        if (!((*p >= '0' && *p <= '9') || *p == '+' || *p == '-'))
            return 0;
    return 1;
}

int UpperCaseText(char* text) {
    if (!text || !*text)
        return 0;
    for (char* p = text; *p;) {
        // Double-byte characters are stepped over whole because their second byte can have the
        // value of a lower-case letter, and changing it would turn the character into another one.
        Byte b = static_cast<Byte>(*p);
        if (b <= 0x80) {
            if (b >= 0x61)
                *p = static_cast<char>(b - 32);
            ++p;
        } else {
            // A last byte without a partner ends the loop, since a step of two would jump over the
            // terminator.
            if (p[1] == 0)
                break;
            p += 2;
        }
    }
    return 1;
}

int ByteSum(const char* text) {
    if (!text)
        return 0;
    int sum = 0;
    for (const char* p = text; *p; ++p)
        sum += static_cast<Byte>(*p);
    return sum;
}

int ParseColour(const char* text, uint32_t* colour, int32_t* alpha) {
    if (colour)
        *colour = 0;
    if (alpha)
        *alpha = 0;
    if (!text || !*text)
        return 0;
    uint32_t c = 0;
    int32_t a = 0;
    if (text[0] == '#') {
        const char* d = text + 1;
        // The length chooses the form: "#F80" doubles each digit to 0xFF8800, while "#FF8800" is
        // read in pairs. With any other length colour and alpha stay 0, yet the call returns 1.
        switch (std::strlen(d)) {
        case 3:
        case 4:
            c = parse_doubled_digit(d[0]) << 16 | parse_doubled_digit(d[1]) << 8 |
                parse_doubled_digit(d[2]);
            // For the three-digit form d[3] is the terminating zero, which selects the opaque
            // alpha of 255. The test of d[6] below works the same way.
            a = d[3] ? static_cast<int32_t>(parse_doubled_digit(d[3])) : 255;
            break;
        case 6:
        case 8:
            c = parse_digits(d, 2) << 16 | parse_digits(d + 2, 2) << 8 | parse_digits(d + 4, 2);
            a = d[6] ? static_cast<int32_t>(parse_digits(d + 6, 2)) : 255;
            break;
        default:
            break;
        }
    } else if (std::strncmp(text, "RGB(", 4) == 0 || std::strncmp(text, "RGBA(", 5) == 0) {
        const bool withAlpha = text[3] == 'A';
        const char* p = text + (withAlpha ? 5 : 4);
        while (int n = blank_length(p))
            p += n;
        uint32_t components[4] = {};
        const int count = withAlpha ? 4 : 3;
        for (int i = 0; i < count; ++i) {
            // Components are hexadecimal, two characters each: "RGB(FF,80,00)" gives 0xFF8000.
            // When the text ends early the remaining components read as 0.
            components[i] = parse_digits(p, 2);
            for (int k = 0; k < 2 && *p; ++k)
                ++p;
            for (;;) {
                if (int n = blank_length(p))
                    p += n;
                else if (*p == ',' || *p == ')')
                    ++p;
                else
                    break;
            }
        }
        for (int i = 0; i < 3; ++i)
            c = c * 256 + components[i];
        a = withAlpha ? static_cast<int32_t>(components[3]) : 255;
    } else {
        c = ParseColourValue(text);
        a = 255;
    }
    if (colour)
        *colour = c;
    if (alpha)
        *alpha = a;
    return 1;
}

uint32_t ParseColourValue(const char* text) {
    if (!text)
        return 0;
    char copy[256] = {};
    std::strncpy(copy, text, 255);
    UpperCaseText(copy);
    const char* p = copy;
    if (*p == '"' || *p == '#')
        ++p;
    else if (p[0] == '0' && p[1] == 'X')
        p += 2;
    // Names are tried before digits because their letters can be hexadecimal themselves: "BLUE"
    // read as digits would give 0xBE. A text starting with "0" skips the names.
    if (*p != '0') {
        for (const ColourName& name : ColourNames)
            if (std::strncmp(p, name.Name, std::strlen(name.Name)) == 0)
                return name.Value;
    }
    uint32_t value = 0;
    for (; *p; ++p) {
        int digit = hex_digit(*p);
        // Characters that are not hexadecimal digits are passed over without ending the number, so
        // "12-34" gives 0x1234. Beyond eight digits the earliest ones are shifted out.
        if (digit >= 0)
            value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

// Every refusal comes before the first write, so out keeps its old content when 0 is returned.
int FileNameOfPath(const char* path, int outSize, char* out) {
    if (!path || !*path || !out)
        return 0;
    const size_t length = std::strlen(path);
    if (path[length - 1] == '/' || path[length - 1] == '\\')
        return 0;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    const size_t nameLength = std::strlen(name);
    if (outSize <= 0 || nameLength >= static_cast<size_t>(outSize))
        return 0;
    std::memset(out, 0, outSize);
    std::memcpy(out, name, nameLength);
    return 1;
}

const char* SkipNestedComment(const char* p, const char* end, bool by_character) {
    const auto at_end = [end](const char* q) { return end ? q >= end : *q == 0; };
    const auto pair_at = [&](const char* q, char first, char second) {
        // Checking the second position against the end first keeps a lone "/" or "*" at the end
        // from being paired with a byte outside the text.
        return !at_end(q + 1) && q[0] == first && q[1] == second;
    };
    int depth = 0;
    while (!at_end(p)) {
        if (pair_at(p, '/', '*')) {
            ++depth;
            p += 2;
        } else if (pair_at(p, '*', '/')) {
            p += 2;
            if (--depth == 0)
                break;
        } else if (by_character && IsSjisLeadByte(static_cast<unsigned char>(*p)) &&
                   !at_end(p + 1) && p[1] != 0) {
            p += 2;
        } else {
            ++p;
        }
    }
    return p;
}

int CopySjisCut(char* dst, int size, const char* text) {
    if (!dst || size <= 0)
        return 0;
    int n = 0;
    if (text) {
        while (text[n] && n < size - 1) {
            // A lead byte at the very end has lost its trail byte: it is not copied.
            if (IsSjisLeadByte(static_cast<unsigned char>(text[n])) && text[n + 1] == 0)
                break;
            int step = SjisCharLength(text + n);
            // One byte is reserved for the terminator. With size 3 and a text of "A" plus a
            // double-byte character, n is 1 and the step of 2 would reach 3, above the limit of 2,
            // so just "A" is copied.
            if (n + step > size - 1)
                break;
            n += step;
        }
        // memmove allows text and dst to overlap, so a buffer can be cut in place.
        std::memmove(dst, text, static_cast<size_t>(n));
    }
    dst[n] = 0;
    return n;
}

} // namespace q2
