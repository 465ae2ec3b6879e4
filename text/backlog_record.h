#pragma once
// The backlog's record: the message history as one array of 16-bit codes, wrapped into lines of
// 20 characters, with the voices that went with the text recorded in place, and the 20-row view
// over it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/sprite.h"
#include "platform/font.h"

namespace q2 {

struct Image;
struct PressTarget;
struct ScrollbarRecord;
struct ScrollPointer;
struct SoundChannel;
struct VoiceTag;

using BacklogCode = uint16_t;

inline constexpr int BacklogCapacity = 2097152;
inline constexpr int BacklogRows = 20;
inline constexpr int BacklogLineLength = 20;
// A row has a cell more than a line has characters: a character pulled back onto a full line.
inline constexpr int BacklogRowCells = 21;
inline constexpr int BacklogCellBytes = 1024;
inline constexpr int BacklogScriptPathSize = 260;
inline constexpr int32_t BacklogNoDrag = -32768;
inline constexpr int32_t BacklogRowTopNormal = 50;
inline constexpr int32_t BacklogRowHeight = 24;
inline constexpr int BacklogScreenRows = 600;
inline constexpr int32_t BacklogRowTopAfterLineDown = 62;
inline constexpr int32_t BacklogRowTopAfterLineUp = 38;
inline constexpr int32_t BacklogCursorArrow = 0x7F00;
inline constexpr int32_t BacklogCursorHand = 0x7F89;
// Icon states, and the RowIconFlags that remember which was last shown.
inline constexpr int BacklogIconStates = 3; // normal, hover, pressed
inline constexpr int32_t BacklogIconHover = 0x10;
inline constexpr int32_t BacklogIconPressed = 0x1000;

// The codes that are not characters.
inline constexpr BacklogCode BacklogSoftBreak = 9;
inline constexpr BacklogCode BacklogLineBreak = 10;
inline constexpr BacklogCode BacklogWrapBreak = 13;
inline constexpr BacklogCode BacklogVoiceMark = 16;
inline constexpr BacklogCode BacklogVoiceField = 17;

inline bool IsBacklogBreak(BacklogCode code) {
    return code == BacklogSoftBreak || code == BacklogLineBreak || code == BacklogWrapBreak;
}

struct Backlog {
    int32_t Ready;
    int32_t Changed;
    int32_t Visible;
    int32_t Column;       // characters on the last line
    int32_t ScrollOffset; // 0 shows the newest line, -k hides the k newest
    int32_t LineCount;    // breaks in Codes
    int32_t LastDragX;
    int32_t LastDragY;
    int32_t RowTop;
    BacklogCode* WritePosition;
    BacklogCode Codes[BacklogCapacity];
    int32_t CursorPending;
    int32_t PendingCursorId;
    char ScriptPath[BacklogScriptPathSize];
    int32_t RowHasVoice[BacklogRows];
    int32_t RowVoicePlayed[BacklogRows];
    int32_t RowIconState[BacklogRows];
    int32_t RowIconFlags[BacklogRows];
    // A press counted on the row's icon whose voice the next drawing starts, however short the
    // press was; the last press (of core's press record) the icons have looked at; and the
    // rows' showing, counted up each time they show other lines, which tells a press on a row's
    // icon from a press on the same row of other lines.
    int32_t RowReplayPending[BacklogRows];
    uint32_t SeenPresses;
    uint32_t RowsShowing;
    // Per row and column: the grey glyph bitmap drawn there (null: nothing), fetched once per
    // change of the rows, and its metrics.
    uint8_t* CellBitmap[BacklogRows][BacklogRowCells];
    uint8_t CellBuffers[BacklogRows][BacklogRowCells][BacklogCellBytes];
    plat::GlyphMetrics CellGlyphMetrics[BacklogRows][BacklogRowCells];
    plat::TextMetrics CellTextMetrics[BacklogRows][BacklogRowCells];
    // One clip rectangle per icon sprite, the icon images (null-terminated, owned), the icon
    // sprites per row and state (owned), and the voice being replayed (owned).
    ByteClipRect IconClips[BacklogRows][BacklogIconStates];
    Image** IconFrames;
    Sprite* IconSprites[BacklogRows][BacklogIconStates];
    // The scroll bar whose operations are the backlog's (not owned); its destruction clears it.
    ScrollbarRecord* LinkedScrollbar;
    SoundChannel* ReplayChannel;
};

// The program's one backlog, made by InitBacklog; null before it and after FreeBacklog.
extern Backlog* TheBacklog;

using BacklogCharacterTest = int (*)(int32_t code);

// The append rules on one record: with a voice, its block (16, 17, CLASS, 17, path, 16); with a
// character code (not 0), the code and the breaks the line rules ask for. An append that would
// not fit whole into the rest of the buffer is refused (0) and writes nothing. 1 otherwise.
int AppendBacklogCodes(Backlog* log, int32_t code, const VoiceTag* voice,
                       BacklogCharacterTest lineStartForbidden,
                       BacklogCharacterTest lineEndForbidden);

// Clears RowHasVoice, RowVoicePlayed and RowIconState, and with `cells` every CellBitmap.
void ClearBacklogRows(Backlog* log, bool cells);

// The same rules with the voice given as its class and path (a null class: no voice).
int AppendBacklogEntry(Backlog* log, int32_t code, const char* voiceClass, const char* voicePath,
                       BacklogCharacterTest lineStartForbidden,
                       BacklogCharacterTest lineEndForbidden);
// A voice block for a voice file named by a script (no sound of its own). 1, or 0 in a system
// screen or when it does not fit.
int AppendBacklogVoice(const char* voiceClass, const char* voicePath);

// Number of codes written so far.
size_t BacklogCodeCount(const Backlog* log);

// The `bklg` record of a save slot: "QMSB", the save marker, the length 20 + 2n, Column,
// LineCount, then the n codes. A heap block (FreeBlock) or null; *size gets the length.
inline constexpr uint32_t BacklogRecordHeaderSize = 20;
uint8_t* BuildBacklogSaveRecord(uint32_t* size);
// Empties the backlog and fills it from a record of `size` bytes. 0 for a null record, one
// whose first byte is 0 or one shorter than its header (the backlog is then left as it was).
int RestoreBacklog(const uint8_t* record, uint32_t size);

// The view: the first and last code the 20 rows show for the current scroll offset. 0 for an
// empty buffer.
int FindBacklogView(const Backlog* log, size_t* first, size_t* last);
int ShowBacklog();
int HideBacklog();
void CloseBacklog();
// The scroll operations: 1 when the view changed, else 0 (nothing is done while hidden).
int BacklogLineDown();
int BacklogLineUp();
int BacklogPageDown();
int BacklogPageUp();
int BacklogToNewest();
int BacklogToOldest();
// Draws the rows of the view onto the back buffer, inside its dirty rectangle. While Changed is
// set the cells' glyphs are fetched again, else the stored ones are drawn. 0 for an empty
// buffer or a glyph that cannot be fetched; a glyph too large for its cell leaves it empty.
int DrawBacklog();

// Moves the row's icon sprite of that state (when there is one) and its clip top to y and
// projects it again.
void PlaceBacklogIcon(Backlog* log, int row, int state, int32_t y);
// Destroys the voice being replayed.
void DestroyReplayChannel(Backlog* log);
// Puts the icons at their rows and works out which one the mouse is over or presses. A press counts
// however short it was, on the voice icon that was shown where it went down.
void UpdateBacklogIconHover();
// What a press at the point finds of the backlog's view, added to out: the voice icon of a row
// with a voice there, while the view is shown (takes the scene lock). The press record asks it
// once InitBacklog has registered it.
void BacklogIconTargetsAt(int32_t x, int32_t y, std::vector<PressTarget>* out);

// The lines the view scrolls over: the ended lines and, while the newest one is still open (no
// break after its last code), that one too.
int32_t BacklogViewLines(const Backlog* log);
// The scroll bar knob's point for the current offset on a track whose last point is lastIndex,
// counted from the newest line's end of the track (0) to the oldest's (lastIndex).
uint32_t BacklogKnobIndex(uint32_t lastIndex);
// The linked scroll bar's mouse routine: a press on the track beside the knob pages the view; a
// drag on the knob sets the offset from the cursor's place along the track (its low end the
// oldest line, its high end the newest) and moves the knob with it; the button let go ends the
// drag at the place it was let go (1). 0 while hidden, or not held and not dragging.
int DragBacklogScrollbar(ScrollbarRecord* record, int held);
int DragBacklogScrollbarAt(ScrollbarRecord* record, const ScrollPointer& pointer);
int DragBacklogScrollbarAt(ScrollbarRecord* record, int held, int32_t x, int32_t y);

} // namespace q2
