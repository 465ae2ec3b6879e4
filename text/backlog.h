#pragma once
#include <cstdint>
// The message history shown on the backlog screen.

namespace q2 {

struct VoiceTag;

// Engine start: prepares the backlog from System.ini. 0 when System.ini cannot be read.
int InitBacklog();
// Shutdown: frees the backlog and its pictures. 1, or 0 when there was none.
int FreeBacklog();
// Empties the message history (a new game). 1.
int ResetBacklog();

// Opens the backlog screen, or hands the code of the key, wheel or button that asked to the open
// screen. 1 when it acted, 0 when refused.
int OpenBacklog(int32_t code);
// 1 while the backlog view is shown.
int IsBacklogVisible();
// 1 when the backlog's rows must be laid out and drawn again.
int BacklogNeedsRedraw();
// Number of lines the backlog holds (the newest one counted while still open), and its scroll
// offset in lines.
int BacklogLineCount();
int BacklogScrollOffset();
// Appends a character code (10 ends a line) or, with a voice, the voice's record. 1.
int AppendBacklog(int32_t code, const VoiceTag* voice);

} // namespace q2
