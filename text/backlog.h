#pragma once
// The message history shown on the backlog screen.

namespace q2 {

// Engine start: prepares the backlog from System.ini. 0 when System.ini cannot be read.
int InitBacklog();
// Shutdown: frees the backlog and its pictures. 1, or 0 when there was none.
int FreeBacklog();

} // namespace q2
