#pragma once
// The text settings read from System.ini at every game start.

namespace q2 {

// Reads the text section of System.ini. 1.
int LoadTextSettings();
// The text reveal interval in ms, mirrored into $SYSTEM_text_interval; negative values are
// refused. 1 when taken.
int SetTextInterval(int interval);
// The ruby height for a font height: the ruby rate times the height, truncated, or 10 pixels
// when the ruby rate is 0.
int RubyHeight(int fontHeight);

} // namespace q2
