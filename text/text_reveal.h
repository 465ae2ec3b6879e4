#pragma once
// The typewriter reveal of a laid-out text: glyph by glyph on the render thread, with timed
// waits, click waits, voices, inline script blocks, auto and skip modes.
#include <cstdint>

namespace q2 {

struct Image;
struct SceneNode;
struct TextObject;

// One reveal step of the node's text: 1 when something changed, 0 when nothing is left to
// reveal (or an inline script cannot be started), -4 while a wait runs. 1 without a text.
int AdvanceText(SceneNode* node);
// Draws the glyph at the current glyph index (with its ruby); the caller advances the index.
void DrawNextGlyph(SceneNode* node);
// Draws the ruby that starts at the current glyph onto the target.
void DrawRubyGlyphs(SceneNode* node, Image* target);
// Starts the inline script block of the current glyph. 1, or 0 when its thread cannot start.
int StartInlineScript(SceneNode* node);
// Copies the glyph's pixels whose alpha is not 0 onto the target at (x, y) (a negative y is
// raised to 0; clipped at the edges). 1 when drawn, 0 when refused.
int CopyGlyphImage(Image* target, const Image* glyph, int x, int y);

// The frames stop (a script goes on after its wait, a system screen opens): the reveal's time
// runs up to this moment, not only up to its last step. Nothing for a text not stepped since
// its layout or its restore.
void HoldTextClock(TextObject* text);
// Restarts the reveal's clock after frames were held (a system screen, the backlog, a window
// film, a script running between waits): the time the reveal had already waited when the
// frames stopped is kept and the held time is not counted.
void RestartTextClock(TextObject* text);

// The reveal's time also runs from `from` to `to` (times of its clock), while the game's picture
// stood in view waiting for a system screen; what it counted already is not counted twice.
// Nothing for a text not stepped since its layout or its restore.
void CountTextClockSpan(TextObject* text, uint32_t from, uint32_t to);

// A click during the reveal: asks the text to show the rest up to its next stop, unless it
// waits for a click, has asked already or runs an inline script. 1 when asked.
int RequestTextFinish(TextObject* text);
// Stops the node's text voice when it plays and unlinks it from the node. 1 when stopped.
int StopNodeTextVoice(SceneNode* node);

} // namespace q2
