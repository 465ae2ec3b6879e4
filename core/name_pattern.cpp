/*
 * Vets a printf-style pattern by hand before handing it to snprintf, so the one int argument
 * always meets exactly one integer conversion.
 */
#include "core/name_pattern.h"

#include <cstdio>
#include <cstring>

namespace q2 {

int IsNumberedNamePattern(const char* pattern) {
    if (!pattern)
        return 0;
    int conversions = 0;
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p && std::strchr("-+ #0", *p))
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        // A length modifier, a '*' width or a lone '%' at the end stops here: "%02d" passes, "%ld"
        // and "%s" are refused.
        if (!*p || !std::strchr("diuxXo", *p))
            return 0;
        ++conversions;
    }
    return conversions == 1 ? 1 : 0;
}

int FormatNumberedName(char* out, size_t size, const char* pattern, int value) {
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    if (!IsNumberedNamePattern(pattern))
        return 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int written = std::snprintf(out, size, pattern, value);
#pragma GCC diagnostic pop
    // snprintf returns the length it needed, so a value equal to size has already lost its last
    // character.
    if (written < 0 || static_cast<size_t>(written) >= size) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

} // namespace q2
