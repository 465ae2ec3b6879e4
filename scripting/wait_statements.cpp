#include "scripting/wait_statements.h"

#include <atomic>
#include <cmath>

#include "core/control_bar.h"
#include "core/engine.h"
#include "core/input_events.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "scenegraph/action_wait.h"
#include "scenegraph/render_thread.h"
#include "scripting/script_thread.h"
#include "scripting/statement_dispatcher.h"
#include "scripting/system_variables.h"

namespace q2 {

namespace {

constexpr uint32_t FailedWaitStepMs = 10;
// Draw lets the frame be made for at most this long.
constexpr uint32_t DrawWaitMs = 4;
// The key wait re-tests the lasting state at least this often: a state change that lands
// between its test and the reset of the events would otherwise never wake it.
constexpr uint32_t KeyWaitPollMs = 100;

uint32_t ElapsedSince(uint32_t start) {
    return plat::TimeMs() - start;
}

bool Quitting() {
    return Core.QuitFlag.load() != 0 || ScriptStopRequested() != 0;
}

uint32_t WaitOrSleep(uint32_t mask, plat::Handle extra, uint32_t timeoutMs) {
    uint32_t result = ScriptWait(mask, extra, timeoutMs);
    if (result == 0)
        plat::SleepMs(timeoutMs < FailedWaitStepMs ? timeoutMs : FailedWaitStepMs);
    return result;
}

// The game script holds still while a system screen runs (it was waiting when the screen
// opened); returns once the screen is gone or the program quits.
void HoldWhileSystemScreen() {
    while (Core.EngineState.load() == StateSystemScreen && !Quitting())
        WaitOrSleep(WaitQuit | WaitStateChanged, plat::kNoHandle, HoldStepMs);
}

bool HeldByEngine(int32_t entryState) {
    return entryState == StateRunning && Core.EngineState.load() == StateSystemScreen;
}

uint32_t TimeoutOf(double ms) {
    if (ms >= 4294967294.0)
        return plat::kInfinite - 1;
    return static_cast<uint32_t>(std::ceil(ms));
}

// Running is written by other threads (StopAllScripts, a chapter call).
bool ContextRunning(ScriptContext* context) {
    return !context || context->Running.load() != 0;
}

// The key wait's own reasons to stop, besides the engine state.
bool KeyWaitInterrupted(const ScriptBlock* block, ScriptContext* context) {
    return Quitting() || IsSkipOrAutoActive() || !ContextRunning(context) ||
           (block && block->State == BlockDone);
}

// The auto page wait in auto mode (only while the menu may be opened), none while skipping.
void AutoModeStep() {
    if (!Core.SkipMode.load() && CanOpenMenu())
        SleepScaled(static_cast<uint32_t>(Core.AutoPageWait.load()));
}

// A click, Enter or a wheel notch towards the player since the mark (the mark moves on).
bool KeyPressedSince(PressMark* mark) {
    Press press;
    return NewPresses(mark, PressClick | PressWheelDown, &press, 1, PressesRaised) > 0;
}

// The key wait's loop; the mark it is given stands where its presses begin, and past the last
// press it looked at when it returns.
void KeyWaitLoop(ScriptBlock* block, ScriptContext* context, int32_t limitMs, PressMark* presses) {
    const int32_t entryState = Core.EngineState.load();
    uint32_t start = plat::TimeMs();
    double limit = limitMs;
    uint32_t mask = WaitQuit | WaitStateChanged | WaitSystemVariable | WaitSkip | WaitClick |
                    WaitWheel | WaitRenderThreadEnd;
    // Each step resets the click events before it waits, and letting rendering run between
    // two steps takes the scene lock (a frame's time): a click in that gap, or one let go before
    // its event was seen, is in the press record.
    while (IsRunningState(Core.EngineState.load()) && !KeyWaitInterrupted(block, context)) {
        if (HeldByEngine(entryState)) {
            HoldWhileSystemScreen();
            if (KeyWaitInterrupted(block, context) || Core.EngineState.load() == StateLoading)
                break;
            ResetNodeClocks();
            start = plat::TimeMs();
            // The system screen's clicks were its own.
            *presses = MarkPresses();
            continue;
        }
        SwitchRenderForWait(1, block);
        if (KeyPressedSince(presses))
            break;
        const uint32_t timeout = limitMs < 0 ? plat::kInfinite : TimeoutOf(limit);
        const uint32_t step = timeout < KeyWaitPollMs ? timeout : KeyWaitPollMs;
        const uint32_t why = WaitOrSleep(mask, plat::kNoHandle, step);
        if (why == WaitQuit || why == WaitSkip || why == WaitClick || why == WaitWheel ||
            KeyPressedSince(presses) || (why == WaitTimedOut && step == timeout))
            break;
        if (why == WaitRenderThreadEnd) {
            SwitchRenderForWait(1, block);
            // A render thread that stays ended would wake every wait at once.
            if (!IsRenderThreadRunning())
                mask &= ~static_cast<uint32_t>(WaitRenderThreadEnd);
        }
        if (limitMs >= 0) {
            limit -= ElapsedSince(start);
            start = plat::TimeMs();
            if (limit <= 0)
                break;
        }
    }
}

} // namespace

int WaitScaledTime(ScriptBlock* block, int ms) {
    double remaining = ms / CurrentSpeedFactor();
    const int32_t entryState = Core.EngineState.load();
    const plat::Handle blockEvent = block ? block->Event : plat::kNoHandle;
    uint32_t start = plat::TimeMs();
    while (IsRunningState(Core.EngineState.load()) && !Quitting()) {
        if (HeldByEngine(entryState)) {
            remaining -= ElapsedSince(start);
            HoldWhileSystemScreen();
            if (Quitting() || Core.EngineState.load() == StateLoading)
                break;
            ResetNodeClocks();
            start = plat::TimeMs();
            continue;
        }
        const double left = remaining - ElapsedSince(start);
        if (left <= 0)
            break;
        SwitchRenderForWait(1, block);
        const uint32_t why =
            WaitOrSleep(WaitQuit | WaitStateChanged | WaitSkip, blockEvent, TimeoutOf(left));
        if (why == WaitQuit || why == WaitSkip || why == WaitExtraHandle || why == WaitTimedOut)
            break;
    }
    SwitchRenderForWait(0, block);
    return 1;
}

int WaitForKey(ScriptBlock* block, ScriptContext* context, int32_t limitMs) {
    if (Core.SkipMode.load() || Core.AutoMode.load()) {
        AutoModeStep();
    } else {
        StartControlBarScroll();
        PressMark presses = MarkPresses();
        KeyWaitLoop(block, context, limitMs, &presses);
        // A press during the wait ended it: it presses no button of a select closed as it went
        // down.
        TakePresses(0, MarkPresses().Serial);
        if (MenuStripEnabled()) {
            // Back to the movie frames, from the first.
            ControlBar& bar = ControlBarState();
            bar.WaitFrame = 0;
            bar.ScrollStep = 0;
        }
    }
    if (Core.TextHidden.load())
        SetTextErase(0);
    SwitchRenderForWait(0, block);
    return 1;
}

const char* DrawStatementEnd(const char* keyword) {
    const char* p = keyword;
    bool quoted = false;
    for (; *p; ++p) {
        if (*p == '"' && (p == keyword || p[-1] != '\\'))
            quoted = !quoted;
        else if (*p == ';' && !quoted)
            return p + 1;
    }
    return p;
}

const char* WaitStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    int ms = 0;
    if (RequiredInteger(TakeLastArgument(&f, ArgumentPlain), &ms))
        WaitScaledTime(block, ms);
    return EndStatement(&f);
}

const char* WaitKeyStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    int limit = -1;
    if (!RequiredInteger(TakeLastArgument(&f, ArgumentPlain), &limit) || limit < 0)
        limit = -1;
    WaitForKey(block, context, limit);
    return EndStatement(&f);
}

const char* DrawStatement(ScriptBlock* block, ScriptContext*, const char* keyword) {
    const char* end = DrawStatementEnd(keyword);
    AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
    SwitchRenderForWait(1, block);
    WaitOrSleep(WaitQuit | WaitStateChanged, plat::kNoHandle, DrawWaitMs);
    SwitchRenderForWait(0, block);
    return end;
}

void RegisterWaitStatements() {
    SetStatementHandler("WaitPlay", WaitPlayStatement);
    SetStatementHandler("Wait", WaitStatement);
    SetStatementHandler("WaitKey", WaitKeyStatement);
    SetStatementHandler("Draw", DrawStatement);
}

} // namespace q2
