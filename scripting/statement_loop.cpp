/*
 * Runs one script block from its ResumePos until it ends, is stopped or its State leaves running.
 * Each pass hands the text at one position to the first reader that takes it, stores ResumePos,
 * and jumps back for an open select or while range before the end of the body is tested. A process
 * block also parks between runs in process_states, where State, which other threads write too,
 * decides whether it starts, resumes or reopens. RunExpressionStatement serves both plain
 * statements and while conditions, and WaitScriptTime holds a script while the scene goes on.
 */
#include <atomic>
#include <cstring>

#include "core/engine.h"
#include "core/input_events.h"
#include "core/locks.h"
#include "core/windows.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "scenegraph/buttons.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/timed_actions.h"
#include "scripting/control_statements.h"
#include "scripting/expression.h"
#include "scripting/read_progress.h"
#include "scripting/script_loader.h"
#include "scripting/script_thread.h"
#include "scripting/statement_dispatcher.h"
#include "scripting/system_variables.h"

namespace q2 {

namespace {

// An anonymous block fails this test and is_normal_block alike, so it neither parks as a process
// nor switches the render thread in the waits below.
bool is_process_block(const ScriptBlock* block) {
    return block->RunMode == RunModeProcess && block->Kind != BlockKindAnonymous;
}

bool is_normal_block(const ScriptBlock* block) {
    return block->RunMode != RunModeProcess && block->Kind != BlockKindAnonymous;
}

// Blocks of other kinds get no read progress and never end skip mode.
bool is_story_block(const ScriptBlock* block) {
    return block->Kind == BlockKindChapter || block->Kind == BlockKindScene ||
           block->Kind == BlockKindCut || block->Kind == BlockKindFunction;
}

void record_read_progress(ScriptContext* context, ScriptBlock* block) {
    if (Core.EngineState.load() == StateSystemScreen || !is_story_block(block) || !context)
        return;
    // All of these are needed: FileIndex selects the path in context->Files, and the stored
    // progress is the byte distance from BodyStart to ResumePos.
    if (block->FileIndex < 0 || block->FileIndex >= ContextFileSlots || !block->ResumePos ||
        !block->BodyStart)
        return;
    UpdateReadProgress(context->Files[block->FileIndex].Path, block->BlockName,
                       static_cast<uint32_t>(block->ResumePos - block->BodyStart));
}

void release_hovered_button() {
    ClearCurrentButton();
    SetCursorId(plat::CursorArrow);
}

// Must run before a block starts over. A range left from the last run would let loop_ranges pull
// the fresh cursor back into it.
void clear_ranges(ScriptBlock* block) {
    block->WhileCondition = nullptr;
    block->WhileEnd = nullptr;
    block->SelectStart = nullptr;
    block->SelectEnd = nullptr;
    block->Reserved1[0] = nullptr;
    block->Reserved1[1] = nullptr;
}

// State and Running are also written by other threads (process requests, StopAllScripts).
int32_t shared_state(ScriptBlock* block) {
    return block->State.load();
}

bool context_running(ScriptContext* context) {
    return context->Running.load() != 0;
}

// Returns early on quit or a state change. The callers drop the result and read State again, so ms
// is just the longest delay between two looks.
uint32_t block_wait(ScriptBlock* block, uint32_t ms) {
    return ScriptWait(WaitQuit | WaitStateChanged, block->Event, ms);
}

// One position of the loop: the first reader that takes the text there wins.
void run_position(ScriptBlock* block, ScriptContext* context) {
    // The readers move a copy. block->Cursor keeps the start, which is how a called user function
    // is noticed: DispatchBuiltinStatement returns 0 for it but has moved the copy.
    const char* cursor = block->Cursor;
    if (DispatchControlStatement(block, &cursor, context)) {
        block->Cursor = cursor;
        return;
    }
    if (DispatchBuiltinStatement(block, context, &cursor) || cursor != block->Cursor) {
        // A keyword's handler ran, or a user function was called.
        block->Cursor = cursor;
        return;
    }
    if (SkipComment(&cursor)) {
        block->Cursor = cursor;
        return;
    }
    char c = *cursor;
    // RunExpressionStatement reads from block->Cursor and moves it itself, so the local copy is
    // not stored here.
    if (c == '(' || c == '+' || c == '-' || c == '$' || c == '#') {
        RunExpressionStatement(block);
        return;
    }
    // The first null SkipStart ends the list. A range is taken only when the cursor stands exactly
    // on its start, and its index also selects the entry of PreTexts.
    for (int i = 0; i < SkipRangeCount && block->SkipStart[i]; ++i) {
        if (block->SkipStart[i] == cursor && block->SkipEnd[i]) {
            block->Cursor = block->SkipEnd[i];
            EnterPreText(block->PreTexts, i);
            return;
        }
    }
    // No reader wanted this byte, so it is passed over. On the terminating zero the cursor stays
    // put and cannot leave the text.
    if (*cursor)
        block->Cursor = cursor + 1;
}

// How far the block was read before: what the table held as its file was loaded, or more when
// the block was read further since (a cut called again later in the same load of its file, its
// text read the first time).
uint32_t read_offset(ScriptContext* context, ScriptBlock* block, uint32_t offset) {
    // The table is asked only when the offset lies beyond the cached value, and the cache only
    // grows. With ReadOffset 100, offset 150 and 400 in the table, ReadOffset becomes 400 and
    // later offsets up to 400 need no lookup.
    if (offset > block->ReadOffset && context && block->FileIndex >= 0 &&
        block->FileIndex < ContextFileSlots) {
        const uint32_t table =
            LookupReadProgress(context->Files[block->FileIndex].Path, block->BlockName);
        if (table > block->ReadOffset)
            block->ReadOffset = table;
    }
    return block->ReadOffset;
}

void after_statement(ScriptBlock* block, ScriptContext* context) {
    // Taken before loop_ranges can move the cursor back, so it marks the end of the statement just
    // run.
    block->ResumePos = block->Cursor;
    if (!is_story_block(block) || Core.EngineState.load() != StateRunning)
        return;
    uint32_t offset = static_cast<uint32_t>(block->ResumePos - block->BodyStart);
    // The comparison is strict: with 400 read, offset 400 is still read text and 401 is unread.
    bool unread = offset > read_offset(context, block, offset);
    // Marked before skip ends, so that a held Ctrl's repeat on the UI thread never finds skip off
    // and the text still read, and starts it again over the unread text.
    Core.UnreadTextReached = unread ? 1 : 0;
    if (Core.SkipMode.load() && !Core.SkipAbsolute.load() && unread)
        SetSkip(0);
}

void loop_ranges(ScriptBlock* block) {
    // An open select hides the while range: its text repeats from SelectStart without a condition
    // until SelectStart is cleared.
    if (block->SelectStart) {
        if (block->SelectEnd && block->Cursor >= block->SelectEnd)
            block->Cursor = block->SelectStart;
        return;
    }
    if (block->WhileCondition && block->WhileEnd && block->Cursor >= block->WhileEnd) {
        const char* end = block->WhileEnd;
        // RunExpressionStatement reads at block->Cursor, so the cursor goes to the condition
        // first. A non-zero result leaves it just behind the condition, in front of a "{" if one
        // follows; zero sends it to the saved end and forgets the range.
        block->Cursor = block->WhileCondition;
        if (RunExpressionStatement(block) == 0) {
            block->Cursor = end;
            block->WhileCondition = nullptr;
            block->WhileEnd = nullptr;
        }
    }
}

// Waits of a process block between runs, driven by the requests that set its State.
void process_states(ScriptBlock* block) {
    // Returns once the block may run, is done or is back at BlockProcessCreated, or when the
    // engine or script stops. BlockProcessAtBegin falls to the default case and waits there for a
    // request.
    for (int32_t state = shared_state(block);
         state != BlockDone && state != BlockRunning && state != BlockProcessCreated &&
         IsRunningState(Core.EngineState.load()) && !Core.QuitFlag.load() && !ScriptStopRequested();
         state = shared_state(block)) {
        plat::SuspensionPoint();
        switch (state) {
        case BlockStartRequested:
            clear_ranges(block);
            // One past BeginPos, because InterpretBlock parks a process without a caller that
            // stands exactly on BeginPos.
            block->Cursor = block->BeginPos + 1;
            block->State = BlockRunning;
            block_wait(block, 32);
            break;
        case BlockResumeRequested:
            block->State = BlockRunning;
            break;
        case BlockOpenRequested:
            clear_ranges(block);
            block->Cursor = block->BodyStart;
            block->State = BlockProcessAtBegin;
            break;
        case BlockProcessEnded:
            clear_ranges(block);
            // Resuming an ended block without a caller therefore does not run its text at once:
            // InterpretBlock finds it on BeginPos and parks it as BlockProcessAtBegin.
            block->Cursor = block->BeginPos;
            block_wait(block, 100);
            break;
        default:
            block_wait(block, 100);
            break;
        }
    }
}

} // namespace

// Returns 0 only when BeginBlock refuses the block, otherwise 1 for whatever reason the loop
// ended. The caller has to look at State to tell a finished block from one with a pending call.
int InterpretBlock(ScriptBlock* block, ScriptContext* context) {
    if (!BeginBlock(block))
        return 0;
    block->Cursor = block->ResumePos;
    const int32_t entryState = Core.EngineState.load();
    while (IsRunningState(Core.EngineState.load()) && !Core.QuitFlag.load() &&
           !ScriptStopRequested()) {
        plat::SuspensionPoint();
        bool stateHandling = false;
        if (is_process_block(block) && !block->Caller && block->Cursor == block->BeginPos) {
            block->State = BlockProcessAtBegin;
            // Stepping off BeginPos keeps the block from parking again on the next pass.
            block->Cursor = block->BeginPos + 1;
            block_wait(block, 100);
            stateHandling = true;
        } else {
            run_position(block, context);
            after_statement(block, context);
            loop_ranges(block);
            // Measured after loop_ranges, so a while or select that has just jumped back does not
            // count as the end.
            const bool atEnd = block->Cursor >= block->BodyEnd;
            if (!atEnd && block->State != BlockDone) {
                stateHandling = is_process_block(block);
            } else if (is_process_block(block) && atEnd && block->State == BlockRunning) {
                // A process block with a caller leaves the loop at its end, while one without
                // stays here as BlockProcessEnded and can be started again.
                if (block->Caller)
                    break;
                plat::SetEvent(block->Event);
                plat::SetEvent(ScriptEvent());
                block->State = BlockProcessEnded;
                stateHandling = true;
            } else if (is_process_block(block) && atEnd) {
                // A range test over State values, so it depends on the order of the constants.
                // States inside it go on to process_states; with others, such as BlockDone, the
                // run is over.
                if (block->State >= BlockProcessCreated && block->State <= BlockProcessEnded) {
                    stateHandling = true;
                } else {
                    record_read_progress(context, block);
                    break;
                }
            } else if (block->State == BlockCallPending) {
                // The block is not ended although its text is used up. The State test at the
                // bottom leaves the loop, and a later InterpretBlock goes on from ResumePos.
                stateHandling = false;
            } else {
                // Scene and anonymous blocks that merely reach their end skip EndBlock; only
                // BlockDone ends them here.
                if ((block->Kind != BlockKindScene && block->Kind != BlockKindAnonymous) ||
                    block->State == BlockDone)
                    EndBlock(block, context);
                record_read_progress(context, block);
                break;
            }
        }
        if (is_process_block(block)) {
            if (stateHandling) {
                if (block->State != BlockRunning && block->SelectStart)
                    release_hovered_button();
                // Must come before process_states, which has no case for a pending call and would
                // keep waiting instead of returning.
                if (block->State == BlockCallPending)
                    break;
                process_states(block);
            }
        } else if (context && !context_running(context)) {
            // Clearing the context's Running stops only blocks that are not processes.
            break;
        }
        if (!WaitWhilePaused(context, entryState)) {
            record_read_progress(context, block);
            break;
        }
        if (block->State != BlockRunning)
            break;
    }
    if (block->SelectStart)
        release_hovered_button();
    block->Reserved0 = 0;
    return 1;
}

// Copies the text up to an unquoted ";", line end or "{" without the blanks outside quotes, then
// evaluates it. For $a = "x y"; the buffer holds $a="x y" and the cursor stands behind the ";". A
// "{" is left unread for the loop.
int RunExpressionStatement(ScriptBlock* block) {
    char buffer[ExpressionTextSize];
    int length = 0;
    const char* p = block->Cursor;
    const char* end = block->BodyEnd;
    bool quoted = false;
    bool afterBackslash = false;
    while (*p && (!end || p < end)) {
        char c = *p;
        if (!quoted && (c == ';' || c == '\n')) {
            ++p;
            break;
        }
        if (!quoted && c == '{')
            break;
        if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            ++p;
            continue;
        }
        // This blank is two bytes long and has to be passed as a pair.
        if (!quoted && IsFullWidthSpace(p)) {
            p += 2;
            continue;
        }
        if (c == '"' && !(quoted && afterBackslash))
            quoted = !quoted;
        // A second backslash cancels the first, so in "a\\" the last quote closes the string,
        // while in "a\" it does not.
        afterBackslash = c == '\\' && !afterBackslash;
        // Text beyond the buffer is dropped, but the cursor still passes the whole statement, so
        // its rest is not run as script.
        if (length < ExpressionTextSize - 1)
            buffer[length++] = c;
        ++p;
    }
    buffer[length] = 0;
    block->Cursor = p;
    return EvaluateExpression(nullptr, block, buffer);
}

// Returns 1 only when it changed whether the render thread is active. For a null, process or
// anonymous block, on merely sets the actions running and off does nothing.
int SwitchRenderForWait(int on, ScriptBlock* block) {
    if (block && is_normal_block(block)) {
        if (on) {
            if (!IsRenderThreadRunning()) {
                SetRenderActive(1);
                return 1;
            }
            AcquireLock(SceneLock);
            SetActionsRunning(1);
            ReleaseLock(SceneLock);
            return 0;
        }
        if (IsRenderThreadRunning()) {
            SetRenderActive(0);
            return 1;
        }
        return 0;
    }
    if (on) {
        AcquireLock(SceneLock);
        SetActionsRunning(1);
        ReleaseLock(SceneLock);
    }
    return 0;
}

int WaitScriptTime(ScriptBlock* block, int ms) {
    // Scaled once at the start: 1000 ms at a factor of 2 waits 500 ms, and a later change of speed
    // does not alter this wait.
    int32_t remaining = static_cast<int32_t>(ms / CurrentSpeedFactor());
    const int32_t entryState = Core.EngineState.load();
    uint32_t start = plat::TimeMs();
    const bool normal = is_normal_block(block);
    while (IsRunningState(Core.EngineState.load()) && !Core.QuitFlag.load() &&
           block->State == BlockRunning && !ScriptStopRequested()) {
        if (entryState == StateRunning && Core.EngineState.load() == StateSystemScreen) {
            // A system screen holds the script: the time waited so far counts.
            remaining -= static_cast<int32_t>(plat::TimeMs() - start);
            while (Core.EngineState.load() == StateSystemScreen && !Core.QuitFlag.load() &&
                   block->State == BlockRunning && !ScriptStopRequested())
                ScriptWait(WaitQuit | WaitStateChanged, plat::kNoHandle, 100);
            if (block->State == BlockDone || Core.EngineState.load() == StateLoading)
                break;
            ResetNodeClocks();
            start = plat::TimeMs();
            continue;
        }
        int32_t left = remaining - static_cast<int32_t>(plat::TimeMs() - start);
        if (left <= 0)
            break;
        SwitchRenderForWait(1, block);
        uint32_t why = ScriptWait(WaitQuit | WaitStateChanged | WaitSkip, block->Event,
                                  static_cast<uint32_t>(left));
        if (normal && IsRenderThreadRunning())
            SetRenderActive(0);
        // Only a state change goes round again, with the time left computed afresh; running out,
        // skip and quit end the wait.
        if (why != WaitStateChanged)
            break;
    }
    // Also reached when no wait took place: with ms 0 a normal block still switches off a render
    // thread that was running.
    if (normal && IsRenderThreadRunning())
        SetRenderActive(0);
    return 1;
}

} // namespace q2
