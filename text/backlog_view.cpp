// The backlog's 20-row view: which codes it shows and how the scroll operations move it.
#include <cmath>
#include <cstring>

#include "core/engine.h"
#include "core/input_events.h"
#include "core/system_variable_names.h"
#include "core/window_procs.h"
#include "core/windows.h"
#include "graphics/compositor.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scrollbar.h"
#include "scripting/script_thread.h"
#include "scripting/script_variable.h"
#include "scripting/system_variables.h"
#include "sound/sound_channel.h"
#include "text/backlog.h"
#include "text/backlog_record.h"
#include "text/font_object.h"
#include "text/glyph_cache.h"

namespace q2 {

namespace {

// Where the rows' text starts and how far a row and a cell advance.
constexpr int32_t TextLeft = 90;
constexpr int32_t CellAdvance = 19;

// What a right click asks for; with CmdBacklog the two codes that close an open backlog screen.
constexpr int32_t RightButtonCode = 0x204;
// Time the render thread is given to park before the backlog script starts.
constexpr int OpenSettleMs = 100;

// The area around the view (the rows' area, BacklogRowsArea*, is made dirty while the rows change).
constexpr int32_t ViewAreaY = 49;
constexpr int32_t ViewAreaHeight = 504;

// The rows show other lines: a press on an icon of the lines they showed plays nothing.
void clear_rows(Backlog* log, bool cells) {
    ClearBacklogRows(log, cells);
    std::memset(log->RowReplayPending, 0, sizeof log->RowReplayPending);
    ++log->RowsShowing;
}

// The press target of a row's voice icon in the rows' present showing.
int32_t icon_target_number(const Backlog* log, int row) {
    return static_cast<int32_t>(log->RowsShowing * BacklogRows + static_cast<uint32_t>(row));
}

void reset_view(Backlog* log) {
    log->LastDragX = BacklogNoDrag;
    log->LastDragY = BacklogNoDrag;
    log->ScrollOffset = 0;
    log->RowTop = BacklogRowTopNormal;
    clear_rows(log, true);
}

// The index of the code before the last one when the last one is a break, else of the last.
size_t last_drawn(const Backlog* log, size_t count) {
    size_t last = count - 1;
    if (last > 0 && IsBacklogBreak(log->Codes[last]))
        --last;
    return last;
}

// Backwards from a closing voice mark at i to its opening mark (0 when the block is not opened).
size_t voice_block_start(const Backlog* log, size_t i) {
    while (i > 0) {
        --i;
        if (log->Codes[i] == BacklogVoiceMark)
            return i;
    }
    return 0;
}

// Forwards from an opening voice mark at i to its closing mark (the last code when unclosed).
size_t voice_block_end(const Backlog* log, size_t i, size_t count) {
    while (i + 1 < count) {
        ++i;
        if (log->Codes[i] == BacklogVoiceMark)
            return i;
    }
    return count - 1;
}

// Puts the knob on the point counted from the track's newest end. The oldest line is at the
// track's low end (the smaller x or y), where the drag takes it: on a track whose points run from
// its low end the count runs backwards from the last point.
void place_knob(ScrollbarRecord* bar, uint32_t fromNewest) {
    uint32_t index = fromNewest > bar->LastIndex ? bar->LastIndex : fromNewest;
    if (bar->TrackPoints) {
        const SourcePoint& first = bar->TrackPoints[0];
        const SourcePoint& last = bar->TrackPoints[bar->LastIndex];
        const bool fromLowEnd =
            bar->Orientation == ScrollHorizontal ? first.x < last.x : first.y < last.y;
        if (fromLowEnd)
            index = bar->LastIndex - index;
    }
    PlaceScrollbarKnobAt(bar, index);
}

// The view moved: its rows are laid out again and the linked scroll bar's knob follows.
int view_changed(Backlog* log) {
    log->Changed = 1;
    if (ScrollbarRecord* bar = log->LinkedScrollbar)
        place_knob(bar, BacklogKnobIndex(bar->LastIndex));
    InvalidateBacklogRows();
    clear_rows(log, false);
    UpdateBacklogIconHover();
    return 1;
}

int32_t oldest_offset(const Backlog* log) {
    const int32_t lines = BacklogViewLines(log);
    return lines >= BacklogRows ? BacklogRows - lines : 0;
}

Backlog* visible_backlog() {
    Backlog* log = TheBacklog;
    return log && log->Visible ? log : nullptr;
}

uint32_t bitmap_bytes(const plat::GlyphMetrics& metrics) {
    return plat::GlyphPitch(metrics.BlackBoxX) * metrics.BlackBoxY;
}

// Fetches the glyph of the cell at (row, column): from the glyph cache when the font has it, else
// from the font. 0 when the glyph cannot be fetched; a glyph larger than the cell leaves the
// cell empty.
int fetch_cell(Backlog* log, const FontObject* font, int row, int column, uint32_t code) {
    log->CellBitmap[row][column] = nullptr;
    uint8_t* cell = log->CellBuffers[row][column];
    plat::GlyphMetrics metrics = {};
    plat::TextMetrics textMetrics = {};
    uint8_t cached[GlyphBufferSize];
    if (FindCachedGlyph(&textMetrics, font, code, cached, &metrics)) {
        if (bitmap_bytes(metrics) > static_cast<uint32_t>(BacklogCellBytes))
            return 1;
        std::memcpy(cell, cached, bitmap_bytes(metrics));
    } else {
        uint32_t size = 0;
        if (!FetchGlyph(code, &metrics, nullptr, 0, &size))
            return 0;
        if (size > static_cast<uint32_t>(BacklogCellBytes))
            return 1;
        if (!FetchGlyph(code, &metrics, cell, BacklogCellBytes, &size) ||
            !plat::GetTextMetrics(WindowState.GameDc, &textMetrics))
            return 0;
        const uint32_t pitch = plat::GlyphPitch(metrics.BlackBoxX);
        metrics.BlackBoxY = pitch ? size / pitch : 0;
    }
    log->CellGlyphMetrics[row][column] = metrics;
    log->CellTextMetrics[row][column] = textMetrics;
    log->CellBitmap[row][column] = cell;
    return 1;
}

void draw_cell(const Backlog* log, FontObject* font, int row, int column, int32_t x, int32_t y) {
    const uint8_t* cell = log->CellBitmap[row][column];
    if (!cell)
        return;
    font->GlyphMetrics = log->CellGlyphMetrics[row][column];
    font->TextMetrics = log->CellTextMetrics[row][column];
    std::memcpy(font->GlyphBuffer, cell, bitmap_bytes(font->GlyphMetrics));
    DrawGlyphToScreen(x, font, y);
}

// The voice block from its opening mark at i to its closing mark at end: the row shows its icon
// and its voice is started once for each press on the icon, once a held press is seen or for a
// press counted on it (a click let go before a frame was drawn).
void draw_voice_row(Backlog* log, size_t i, size_t end, int row, int32_t y) {
    log->RowHasVoice[row] = 1;
    char path[FilePathCapacity] = {};
    size_t at = i + 1;
    int fields = 0;
    for (; at < end && fields < 2; ++at)
        fields += log->Codes[at] == BacklogVoiceField;
    for (size_t n = 0; at < end && n + 1 < sizeof path; ++at, ++n)
        path[n] = static_cast<char>(log->Codes[at] & 0xFF);
    const bool pressed = (log->RowIconFlags[row] & BacklogIconPressed) != 0;
    if (log->RowReplayPending[row] || (pressed && !log->RowVoicePlayed[row])) {
        log->RowReplayPending[row] = 0;
        DestroyReplayChannel(log);
        log->ReplayChannel = CreateSoundChannel("VOICE", path);
        if (log->ReplayChannel) {
            log->RowVoicePlayed[row] = 1;
            PlayChannel(log->ReplayChannel);
        }
    } else if (!pressed) {
        log->RowVoicePlayed[row] = 0;
    }
    const int state = log->RowIconState[row];
    if (state < 0 || state >= BacklogIconStates)
        return;
    Sprite* icon = log->IconSprites[row][state];
    if (!icon)
        return;
    if (icon->Y != y)
        PlaceBacklogIcon(log, row, state, y);
    DrawSpriteByOpacity(icon, nullptr, nullptr, nullptr);
}

void mark_shown_icons(Backlog* log, int row) {
    for (int state = 0; state < BacklogIconStates; ++state)
        if (log->IconSprites[row][state] &&
            (state == 0 || log->RowIconState[row] == state ||
             (state == 1 && (log->RowIconFlags[row] & BacklogIconHover)) ||
             (state == 2 && (log->RowIconFlags[row] & BacklogIconPressed))))
            AddDirtySprite(log->IconSprites[row][state]);
}

bool on_icon(const Sprite* icon, int32_t x, int32_t y) {
    return icon && icon->Picture && x >= icon->X && x < icon->X + icon->Picture->width &&
           y >= icon->Y && y < icon->Y + icon->Picture->height;
}

void set_cursor(Backlog* log, int32_t cursor) {
    log->PendingCursorId = cursor;
    log->CursorPending = 1;
}

} // namespace

int FindBacklogView(const Backlog* log, size_t* first, size_t* last) {
    const size_t count = log ? BacklogCodeCount(log) : 0;
    if (count == 0)
        return 0;
    size_t end = last_drawn(log, count);
    int32_t counter = log->ScrollOffset;
    for (size_t i = end + 1; i-- > 0;) {
        const BacklogCode code = log->Codes[i];
        if (code == BacklogVoiceMark) {
            i = voice_block_start(log, i);
            continue;
        }
        if (!IsBacklogBreak(code))
            continue;
        ++counter;
        if (counter == 0 && log->ScrollOffset < 0)
            end = i;
        if (counter == BacklogRows) {
            *first = i + 1;
            *last = end;
            return 1;
        }
    }
    // Fewer lines than the view needs: it shows the oldest ones.
    *first = 0;
    *last = last_drawn(log, count);
    int breaks = 0;
    for (size_t i = 0; i < count; ++i) {
        if (log->Codes[i] == BacklogVoiceMark) {
            i = voice_block_end(log, i, count);
            continue;
        }
        if (IsBacklogBreak(log->Codes[i]) && ++breaks == BacklogRows) {
            *last = i > 0 ? i - 1 : 0;
            break;
        }
    }
    return 1;
}

int DrawBacklog() {
    Backlog* log = TheBacklog;
    size_t first = 0;
    size_t last = 0;
    if (!log || !FindBacklogView(log, &first, &last))
        return 0;
    if (log->CursorPending) {
        // The window procedure shows the cursor asked for at its next cursor message.
        if (log->PendingCursorId != 0 && Core.Cursor.InUse.load()) {
            Core.Cursor.CursorId = log->PendingCursorId;
            if (WindowState.GameWindow)
                plat::PostMessage(WindowState.GameWindow, plat::MsgSetCursor, 0, 0);
        }
        log->CursorPending = 0;
    }
    // The backlog always draws in the current font settings.
    FontObject font;
    if (!InitFontObject(&font))
        return 0;
    const size_t count = BacklogCodeCount(log);
    const bool refetch = log->Changed != 0;
    int32_t x = TextLeft;
    int32_t y = log->RowTop;
    int row = 0;
    int column = 0;
    int result = 1;
    for (size_t i = first; i <= last && row < BacklogRows; ++i) {
        const BacklogCode code = log->Codes[i];
        if (code == BacklogVoiceMark) {
            const size_t end = voice_block_end(log, i, count);
            draw_voice_row(log, i, end, row, y);
            i = end;
            continue;
        }
        if (IsBacklogBreak(code)) {
            y += BacklogRowHeight;
            ++row;
            x = TextLeft;
            column = 0;
            continue;
        }
        // A character past the row's last cell takes its place but is not drawn.
        if (code != CodeSpace && code != CodeIdeographicSpace && column < BacklogRowCells) {
            if (refetch && !fetch_cell(log, &font, row, column, code)) {
                result = 0;
                break;
            }
            draw_cell(log, &font, row, column, x, y);
        }
        x += CellAdvance;
        ++column;
    }
    DestroyFont(&font);
    if (!result)
        return 0;
    if (log->RowTop != BacklogRowTopNormal) {
        // Drawn once at the place a one-line scroll starts from; the next frame draws again.
        log->RowTop = BacklogRowTopNormal;
        return 1;
    }
    log->Changed = 0;
    return 1;
}

uint32_t BacklogKnobIndex(uint32_t lastIndex) {
    const Backlog* log = TheBacklog;
    const int32_t lines = log ? BacklogViewLines(log) : 0;
    // At exactly 20 lines (or fewer) there is no range to spread over the track.
    if (!log || log->ScrollOffset >= 0 || lines <= BacklogRows)
        return 0;
    const double share =
        static_cast<double>(-log->ScrollOffset) / static_cast<double>(lines - BacklogRows);
    const auto k = static_cast<uint32_t>(static_cast<double>(lastIndex) * share);
    return k > lastIndex ? lastIndex : k;
}

namespace {

// The knob's point for an offset set by the drag: the newest line on point 0, the oldest on the
// last. Exactly 20 lines leave no range (the offset is then 0): point 0.
uint32_t dragged_knob_index(const Backlog* log, uint32_t lastIndex) {
    const int32_t lines = BacklogViewLines(log);
    const int32_t range = lines - BacklogRows;
    if (range == 0)
        return 0;
    const double shown = static_cast<double>(lines + log->ScrollOffset - BacklogRows);
    const double back = std::trunc(static_cast<double>(lastIndex) * shown / range);
    if (back <= 0)
        return lastIndex;
    return back >= lastIndex ? 0 : lastIndex - static_cast<uint32_t>(back);
}

// The offset for the cursor's place along the track.
int32_t dragged_offset(const Backlog* log, const ScrollbarRecord* r, int32_t x, int32_t y,
                       int32_t knobHeight) {
    const int32_t oldest = BacklogRows - BacklogViewLines(log);
    const bool horizontal = r->Orientation == ScrollHorizontal;
    const int64_t c = horizontal ? x : y;
    const int64_t low = horizontal ? r->TrackMinX : r->TrackMinY;
    const int64_t high = horizontal ? int64_t{r->TrackMaxX} : int64_t{r->TrackMaxY} + knobHeight;
    if (c <= low)
        return oldest;
    if (c >= high)
        return 0;
    const float g = static_cast<float>(c - low) / static_cast<float>(high - low);
    return static_cast<int32_t>((1.0f - g) * static_cast<float>(oldest));
}

// The view follows the pointer's place along the track (a drag's first look only notes it).
void follow_drag(Backlog* log, ScrollbarRecord* r, int32_t x, int32_t y) {
    if (log->LastDragX == BacklogNoDrag || log->LastDragY == BacklogNoDrag) {
        log->LastDragX = x;
        log->LastDragY = y;
        return;
    }
    if (x == log->LastDragX && y == log->LastDragY)
        return;
    log->LastDragX = x;
    log->LastDragY = y;
    const int32_t height = r->Knob && r->Knob->Picture ? r->Knob->Picture->height : 0;
    log->ScrollOffset = dragged_offset(log, r, x, y, height);
    place_knob(r, dragged_knob_index(log, r->LastIndex));
    InvalidateBacklogRows();
    log->Changed = 1;
}

} // namespace

int DragBacklogScrollbarAt(ScrollbarRecord* r, const ScrollPointer& p) {
    Backlog* log = visible_backlog();
    if (!log || !r)
        return 0;
    UpdateBacklogIconHover();
    if (!p.Held) {
        // However fast the pointer went, the view ends where the button was let go.
        if (!ScrollDragEndsAtRelease(r, p))
            return 0;
        follow_drag(log, r, p.ReleaseX, p.ReleaseY);
        UpdateBacklogIconHover();
        return 1;
    }
    r->DragPress = p.Press;
    if (!r->Dragging && !ScrollDragTakesKnob(r, p))
        return ScrollTrackClick(r, p.X, p.Y);
    follow_drag(log, r, p.X, p.Y);
    r->Dragging = 1;
    UpdateBacklogIconHover();
    return 1;
}

int DragBacklogScrollbarAt(ScrollbarRecord* r, int held, int32_t x, int32_t y) {
    return DragBacklogScrollbarAt(r, ScrollPointerAt(r, held, x, y));
}

int DragBacklogScrollbar(ScrollbarRecord* r, int held) {
    return DragBacklogScrollbarAt(r, CurrentScrollPointer(r, held));
}

int OpenBacklog(int32_t code) {
    Backlog* log = TheBacklog;
    // Without a backlog script there is no screen to open: switching to the system screen would
    // leave the game paused with nothing running.
    if (!log || !log->Ready || !log->ScriptPath[0] || Core.SkipMode.load())
        return 0;
    ScriptVariable lock;
    if (ReadVariable("$SYSTEM_backlog_lock", &lock) && lock.Number != 0)
        return 0;
    if (IsRenderThreadRunning() && CanOpenMenu()) {
        SetRenderActive(0);
        CaptureScreenSnapshot();
        SuspendMediaForOverlay();
        SetEngineState(StateSystemScreen);
        plat::SleepMs(OpenSettleMs);
        StartSystemScript(log->ScriptPath);
        return 1;
    }
    if (code == RightButtonCode || code == CmdBacklog)
        return ClearFlagVariable(BacklogEnableName);
    return 0;
}

int IsBacklogVisible() {
    Backlog* log = TheBacklog;
    if (!log || !log->Visible)
        return 0;
    if (log->Changed)
        InvalidateBacklogRows();
    return 1;
}

int ShowBacklog() {
    Backlog* log = TheBacklog;
    if (!log || log->Visible)
        return 0;
    reset_view(log);
    log->Visible = 1;
    log->Changed = 1;
    log->PendingCursorId = BacklogCursorArrow;
    // Presses from before the screen opened are none of its icons'.
    log->SeenPresses = MarkPresses().Serial;
    AddDirtyRect(BacklogRowsAreaX, ViewAreaY, BacklogRowsAreaWidth, ViewAreaHeight);
    return 1;
}

int HideBacklog() {
    Backlog* log = TheBacklog;
    if (!log)
        return 1;
    reset_view(log);
    log->Visible = 0;
    log->Changed = 0;
    DestroyReplayChannel(log);
    AddDirtyRect(BacklogRowsAreaX, ViewAreaY, BacklogRowsAreaWidth, ViewAreaHeight);
    return 1;
}

void CloseBacklog() {
    if (TheBacklog)
        TheBacklog->Visible = 0;
    SetNumberVariable(BacklogEnableName, 0);
    SignalSystemVariable();
}

void UpdateBacklogIconHover() {
    Backlog* log = TheBacklog;
    if (!log)
        return;
    int cx = 0;
    int cy = 0;
    GetGameCursorPos(WindowState.GameWindow, &cx, &cy);
    // A press counts however short it was: one that came since the last look presses the icon
    // that was shown where it went down, even when the button is up again by now.
    Press presses[PressesPerLook];
    PressMark mark{log->SeenPresses};
    const int pressCount = NewPresses(&mark, PressClick, presses, PressesPerLook);
    log->SeenPresses = mark.Serial;
    for (int row = 0; row < BacklogRows; ++row) {
        const int32_t y = log->RowTop + BacklogRowHeight * row;
        for (int state = 0; state < BacklogIconStates; ++state)
            PlaceBacklogIcon(log, row, state, y);
        const Sprite* normal = log->IconSprites[row][0];
        const bool over = log->Visible && on_icon(normal, cx, cy);
        bool pressedOn = false;
        for (int i = 0; i < pressCount && !pressedOn; ++i)
            pressedOn = log->Visible && log->RowHasVoice[row] &&
                        PressShowed(presses[i].Serial, log, icon_target_number(log, row));
        if (pressedOn)
            log->RowReplayPending[row] = 1;
        int32_t& flags = log->RowIconFlags[row];
        if (over && log->RowHasVoice[row]) {
            const bool held = ClickHeld.load() != 0 || pressedOn;
            const int state = held ? 2 : 1;
            const int32_t flag = held ? BacklogIconPressed : BacklogIconHover;
            log->RowIconState[row] = state;
            if (log->IconSprites[row][state])
                AddDirtySprite(log->IconSprites[row][state]);
            if (!(flags & flag)) {
                flags = flag;
                set_cursor(log, BacklogCursorHand);
            }
        } else if (over) {
            mark_shown_icons(log, row);
            log->RowIconState[row] = 0;
            if (flags) {
                flags = 0;
                set_cursor(log, BacklogCursorArrow);
            }
        } else if (flags) {
            mark_shown_icons(log, row);
            log->RowIconState[row] = 0;
            flags = 0;
            set_cursor(log, BacklogCursorArrow);
        }
    }
}

void BacklogIconTargetsAt(int32_t x, int32_t y, std::vector<PressTarget>* out) {
    LockScene();
    Backlog* log = TheBacklog;
    if (log && log->Visible && !Core.QuitFlag.load()) {
        for (int row = 0; row < BacklogRows; ++row) {
            if (log->RowHasVoice[row] && on_icon(log->IconSprites[row][0], x, y)) {
                out->push_back(PressTarget{log, icon_target_number(log, row)});
                break;
            }
        }
    }
    UnlockScene();
}

int BacklogLineDown() {
    Backlog* log = visible_backlog();
    if (!log)
        return 0;
    if (log->ScrollOffset >= 0) {
        log->RowTop = BacklogRowTopNormal;
        CloseBacklog();
        return 0;
    }
    ++log->ScrollOffset;
    log->RowTop = BacklogRowTopAfterLineDown;
    return view_changed(log);
}

int BacklogLineUp() {
    Backlog* log = visible_backlog();
    if (!log || log->ScrollOffset == BacklogRows - BacklogViewLines(log))
        return 0;
    if (BacklogViewLines(log) < BacklogRows) {
        log->ScrollOffset = 0;
    } else {
        const int32_t oldest = oldest_offset(log);
        log->ScrollOffset = log->ScrollOffset - 1 < oldest ? oldest : log->ScrollOffset - 1;
        log->RowTop = BacklogRowTopAfterLineUp;
    }
    return view_changed(log);
}

int BacklogPageDown() {
    Backlog* log = visible_backlog();
    if (!log)
        return 0;
    log->RowTop = BacklogRowTopNormal;
    if (log->ScrollOffset + BacklogRows < 0) {
        log->ScrollOffset += BacklogRows;
    } else if (log->ScrollOffset == 0) {
        CloseBacklog();
        return 0;
    } else {
        log->ScrollOffset = 0;
    }
    return view_changed(log);
}

int BacklogPageUp() {
    Backlog* log = visible_backlog();
    if (!log)
        return 0;
    const int32_t oldest = oldest_offset(log);
    log->ScrollOffset -= BacklogRows;
    if (log->ScrollOffset < oldest || BacklogViewLines(log) < BacklogRows)
        log->ScrollOffset = oldest;
    log->RowTop = BacklogRowTopNormal;
    return view_changed(log);
}

int BacklogToNewest() {
    Backlog* log = visible_backlog();
    if (!log)
        return 0;
    log->RowTop = BacklogRowTopNormal;
    if (log->ScrollOffset == 0) {
        CloseBacklog();
        return 0;
    }
    log->ScrollOffset = 0;
    return view_changed(log);
}

int BacklogToOldest() {
    Backlog* log = visible_backlog();
    if (!log)
        return 0;
    log->ScrollOffset = oldest_offset(log);
    log->RowTop = BacklogRowTopNormal;
    return view_changed(log);
}

} // namespace q2
