#pragma once
// File-name patterns that take a frame or slot number, such as "sys/icon%02d.png". Patterns
// come from System.ini or script variables, so they may hold exactly one integer conversion
// (flags, width and precision allowed, "%%" for a percent sign) and nothing else.
#include <cstddef>

namespace q2 {

// 1 when the pattern holds exactly one integer conversion (d, i, u, x, X or o).
int IsNumberedNamePattern(const char* pattern);

// Formats the pattern with value into out (size bytes). 0 when the pattern is refused or the
// result does not fit; out is then empty.
int FormatNumberedName(char* out, size_t size, const char* pattern, int value);

} // namespace q2
