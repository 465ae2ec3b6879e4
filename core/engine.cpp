/*
 * Holds the engine record shared by the threads, and the calls that announce changes in it or wait
 * for them. A state change or a quit is stored in Core first and then signalled through an event
 * and the UI wake-up, so a woken thread finds the new value. EngineWait turns a mask of reasons
 * into a list of handles and reports which one fired. InitEngineEvents must come before any of
 * this signalling.
 */
#include "core/engine.h"

#include "core/locks.h"
#include "core/thread_list.h"
#include "core/wait_list.h"
#include "platform/clock.h"

namespace q2 {

CoreRecord Core;
void (*WakeUiThread)() = nullptr;
plat::Handle (*EngineWaitInputEvent)(int eventSet, int which) = nullptr;

namespace {

// Index 3 is normal speed; the system screen's index 4 gives 1.5 and the skip index 12 gives 32.
constexpr double DefaultSpeedTable[SpeedTableSize] = {0.0, 0.5, 0.75, 1.0,  1.5,  2.0, 3.0,
                                                      4.0, 5.5, 8.0,  12.0, 16.0, 32.0};

void wake_ui() {
    // The pointer is read once, so the one tested is the one called.
    if (void (*wake)() = WakeUiThread)
        wake();
}

void clear_text(char* text, int size) {
    for (int i = 0; i < size; ++i)
        text[i] = 0;
}

} // namespace

// Fields are set one by one because a record of atomics cannot be assigned as a whole; a new field
// of CoreRecord needs its own line here.
void ResetCoreRecord() {
    CoreRecord& c = Core;
    c.Initialised = 0;
    c.InstanceHandle = nullptr;
    c.ShowCommand = 0;
    c.InstanceMutex = plat::kNoHandle;
    c.OsVersionCode = 0;
    c.HardwareScalingAvailable = 0;
    clear_text(c.OsInformation, sizeof c.OsInformation);
    clear_text(c.CpuInformation, sizeof c.CpuInformation);
    clear_text(c.VideoInformation, sizeof c.VideoInformation);
    clear_text(c.DirectXInformation, sizeof c.DirectXInformation);
    clear_text(c.MemoryInformation, sizeof c.MemoryInformation);
    c.EngineState = 0;
    c.PreviousEngineState = 0;
    c.AutoMode = 0;
    c.TextHidden = 0;
    c.QuitFlag = 0;
    c.SkipMode = 0;
    c.ScaledFullScreen = 0;
    c.ScalingMethod = 0;
    c.KeepSkip = 0;
    c.SkipAbsolute = 0;
    c.UnreadTextReached = 0;
    c.SkipLock = 0;
    c.BreakPlayMovie = 0;
    c.CursorAlwaysShown = 0;
    c.SaveLastSelect = 0;
    c.AutoTextBreakVoice = 0;
    c.ClickBreakVoice = 0;
    c.LowThreadPriority = 0;
    c.TextEraseLock = 0;
    c.SaveLock = 0;
    c.LoadLock = 0;
    c.Direct3DObject = nullptr;
    c.Cursor.InUse = 0;
    c.Cursor.Shown = 0;
    c.Cursor.CursorEvent = plat::kNoHandle;
    c.Cursor.CursorId = 0;
    c.WaitIcons = nullptr;
    for (int i = 0; i < SpeedTableSize; ++i)
        c.SpeedTable[i] = DefaultSpeedTable[i];
    c.SaveEnabled = 1;
    c.SpeedIndex = 3;
    c.TextSpeed = 0.5f;
    c.AutoPageWait = 1500;
    c.AutoWaitPerCharacter = 100;
    c.TextIconPositionX = -32768;
    c.TextIconPositionY = -32768;
}

int InitEngineEvents() {
    std::atomic<plat::Handle>* events[] = {&Core.QuitEvent, &Core.StateChangedEvent,
                                           &Core.SkipEvent, &Core.SystemVariableEvent};
    int ok = 1;
    for (std::atomic<plat::Handle>* event : events) {
        // Only missing events are made, so a call after a partial failure keeps those that already
        // exist and tries the rest again.
        if (event->load() == plat::kNoHandle)
            event->store(plat::CreateEvent(0));
        if (event->load() == plat::kNoHandle)
            ok = 0;
    }
    if (!ok)
        return 0;
    // Clears signals left from earlier use; a QuitEvent still set would end every wait at once.
    for (std::atomic<plat::Handle>* event : events)
        plat::ResetEvent(event->load());
    return 1;
}

void CloseEngineEvents() {
    std::atomic<plat::Handle>* events[] = {&Core.QuitEvent, &Core.StateChangedEvent,
                                           &Core.SkipEvent, &Core.SystemVariableEvent};
    for (std::atomic<plat::Handle>* event : events) {
        // The exchange takes the handle and clears the field in one step, so two callers cannot
        // both close it.
        plat::Handle h = event->exchange(plat::kNoHandle);
        if (h != plat::kNoHandle)
            plat::CloseHandle(h);
    }
}

int SetEngineState(int32_t newState) {
    // The old state has to be saved before the next line replaces it.
    Core.PreviousEngineState = Core.EngineState.load();
    Core.EngineState = newState;
    plat::SetEvent(Core.StateChangedEvent.load());
    wake_ui();
    return 1;
}

int IsRunningState(int32_t state) {
    // Clearing the low byte leaves 256 for 256 to 511: state 400 counts as running, while 513
    // gives 512 and does not.
    return (state & ~0xFF) == StateRunning ? 1 : 0;
}

void SignalSystemVariable() {
    const plat::Handle e = Core.SystemVariableEvent.load();
    if (e != plat::kNoHandle)
        plat::SetEvent(e);
}

void RequestQuit() {
    // The flag must be set before anyone is woken, or a thread that tests it on waking could go
    // back to waiting.
    Core.QuitFlag = 1;
    plat::SetEvent(Core.QuitEvent.load());
    WakeLockWaiters();
    wake_ui();
}

double CurrentSpeedFactor() {
    int index;
    // The system screen wins over skipping, so its speed stays 1.5 even while SkipMode is set.
    if (Core.EngineState.load() == StateSystemScreen)
        index = SystemScreenSpeedIndex;
    else if (Core.SkipMode.load())
        index = SkipSpeedIndex;
    else
        index = Core.SpeedIndex.load();
    // Entry 0 and indices outside the table fall back to normal speed: 0 or 13 becomes 3.
    if (index < 1 || index >= SpeedTableSize)
        index = 3;
    double factor = Core.SpeedTable[index];
    // Every caller divides by the factor.
    return factor > 0.0 ? factor : 1.0;
}

uint32_t EngineWait(uint32_t mask, plat::Handle extraHandle, uint32_t timeoutMs) {
    // A handle for each reason, two for a click (Enter and the left button), and the caller's.
    WaitList<9> waits;
    auto add = [&](plat::Handle h, uint32_t bit, bool reset) {
        // The reset discards a signal set before this call, so only a later one ends the wait.
        if (h != plat::kNoHandle && reset)
            plat::ResetEvent(h);
        waits.Add(h, bit);
    };
    // The quit event is never reset: once set, every later wait on it ends at once.
    if (mask & WaitQuit)
        add(Core.QuitEvent.load(), WaitQuit, false);
    if (mask & WaitStateChanged)
        add(Core.StateChangedEvent.load(), WaitStateChanged, true);
    if (mask & WaitSystemVariable)
        add(Core.SystemVariableEvent.load(), WaitSystemVariable, true);
    if (mask & WaitSkip)
        add(Core.SkipEvent.load(), WaitSkip, true);
    if (mask & (WaitClick | WaitWheel)) {
        plat::Handle (*input)(int, int) = EngineWaitInputEvent;
        // The system screen has its own set of input events, so clicks are taken from set 1 there
        // and from set 0 elsewhere.
        const int set = Core.EngineState.load() == StateSystemScreen ? 1 : 0;
        if (input && (mask & WaitClick)) {
            add(input(set, WaitInputEnter), WaitClick, true);
            add(input(set, WaitInputLeftDown), WaitClick, true);
        }
        if (input && (mask & WaitWheel))
            add(input(set, WaitInputWheelDown), WaitWheel, true);
    }
    if (mask & WaitRenderThreadEnd)
        add(FindThreadHandle(RenderThreadEntry()), WaitRenderThreadEnd, false);
    // A caller's own handle may be the quit event itself; that one stays set too.
    if (extraHandle != plat::kNoHandle)
        add(extraHandle, WaitExtraHandle, extraHandle != Core.QuitEvent.load());
    // Tested before the implied quit handle is added; otherwise a call with nothing to wait on
    // would block until quit or timeout.
    if (waits.Count == 0)
        return 0;
    // Every wait ends on quit, even when the caller did not ask for it; the requested handles
    // come first, so they win when both are signalled. Without WaitQuit the quit event takes
    // its slot.
    if (!(mask & WaitQuit))
        add(Core.QuitEvent.load(), WaitQuit, false);
    const int r = waits.Wait(timeoutMs);
    // The index leads back to the reason. For WaitQuit | WaitClick with both input events present,
    // indices 1 and 2 both return WaitClick.
    if (r >= 0)
        return waits.Reasons[r];
    if (r == plat::kWaitTimedOut)
        return WaitTimedOut;
    return 0;
}

void SleepScaled(uint32_t ms) {
    const uint32_t start = plat::TimeMs();
    // Worked out once, so a speed change during the sleep has no effect on it: 300 ms becomes 200
    // at factor 1.5 and 9 at 32.
    const uint32_t limit = static_cast<uint32_t>(ms / CurrentSpeedFactor());
    // The unsigned difference stays right when the millisecond counter wraps. Elapsed time must
    // exceed the limit, so even a limit of 0 normally sleeps one step.
    if (plat::TimeMs() - start > limit)
        return;
    while (IsRunningState(Core.EngineState.load()) && !Core.QuitFlag.load()) {
        plat::SleepMs(1);
        if (plat::TimeMs() - start > limit)
            break;
    }
}

} // namespace q2
