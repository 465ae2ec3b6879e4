#pragma once
// The text settings read from System.ini at every game start.

namespace q2 {

// Reads the text section of System.ini. 1.
int LoadTextSettings();

} // namespace q2
