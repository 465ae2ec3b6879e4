#pragma once
// The lines a message box shows for its text, wrapped to the width the screen leaves it. Kept
// apart from the drawing so that the rules can be tried without a display.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The width in pixels the box's font gives a UTF-8 text.
using MeasureText = std::function<int(std::string_view)>;

// Where a text too tall for the box has lines the box cannot show.
inline constexpr const char* MoreTextMark = "...";

// The text (UTF-8, lines broken by LF, a CR before it dropped) as lines no wider than maxWidth:
// a longer line is broken at its last blank that leaves the part before it narrow enough, and
// where it has none (Japanese text, a long path), between two characters, never inside one; the
// blanks at such a break are dropped. A character wider than maxWidth alone stands on a line of
// its own. At most maxLines lines (at least one) come back; when the text has more, the lines in
// its middle go: the empty lines (or lines of blanks) at its end go first, then the first half of
// the room (rounded down) shows the text's first lines, the last of them ending with
// MoreTextMark, and the rest its last lines, where a box's question stands (with room for one
// line only, that line is the text's last one, MoreTextMark in front).
std::vector<std::string> WrapBoxText(std::string_view text, int maxWidth, int maxLines,
                                     const MeasureText& measure);
