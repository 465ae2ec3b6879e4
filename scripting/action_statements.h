#pragma once
// The timed-action statements and the node waits (registered by RegisterActionStatements).

#include <cstddef>
#include <cstdint>

namespace q2 {

// BezierMove's path argument: the text at *cursor up to the first "," outside brackets (each
// bracket switches the inside state; a Shift-JIS character is taken whole), copied into out;
// the cursor goes on after that comma.
const char* TakeRawPath(char** cursor, char* out, size_t size);
// The limit of a node wait: -1 (none) when absent, NULL... or TRUE, else the leading integer.
int32_t NodeWaitLimit(const char* text);

} // namespace q2
