#pragma once
// The engine record every thread reads, the engine state word, the quit flag, the four engine
// events, the play-speed factor and the generic engine wait.
//
// Fields that other threads read while one thread writes them are std::atomic words, so reads
// need no lock; readers still tolerate seeing a change one round late.
#include <atomic>
#include <cstdint>

#include "platform/sync.h"

namespace q2 {

using CoreFlag = std::atomic<int32_t>;

// Engine state values. 256..511 is the running range (value with the low byte cleared is 256).
enum EngineStateValue : int32_t {
    StateNone = 0,
    StateStart = 1,
    StateRunning = 256,
    StateSystemScreen = 400,
    StateLoadRequested = 513,
    StateLoading = 514,
};

// The cursor state (filled by the input and cursor code).
struct CursorRecord {
    CoreFlag InUse{0};
    CoreFlag Shown{0};                                      // 1 while the cursor is shown
    std::atomic<plat::Handle> CursorEvent{plat::kNoHandle}; // stops the cursor auto-hide thread
    CoreFlag CursorId{0};                                   // 0x7F00 arrow, 0x7F02 wait
};

// The click-wait icon frames live in their own record, owned by the icon loader; the core
// record only points to it (null until the icons are loaded).
struct WaitIconFrames;

// Play-speed table: entries 1..12 used, entry 0 unused.
inline constexpr int SpeedTableSize = 13;
inline constexpr int SystemScreenSpeedIndex = 4;
inline constexpr int SkipSpeedIndex = 12;

struct CoreRecord {
    CoreFlag Initialised{0};
    void* InstanceHandle = nullptr;
    int32_t ShowCommand = 0;
    plat::Handle InstanceMutex = plat::kNoHandle;
    int32_t OsVersionCode = 0;
    CoreFlag HardwareScalingAvailable{0};
    char OsInformation[128] = {};
    char CpuInformation[128] = {};
    char VideoInformation[512] = {};
    char DirectXInformation[128] = {};
    char MemoryInformation[128] = {};
    CoreFlag EngineState{0};
    CoreFlag PreviousEngineState{0};
    std::atomic<plat::Handle> StateChangedEvent{plat::kNoHandle};
    CoreFlag SaveEnabled{0};
    CoreFlag AutoMode{0};
    CoreFlag TextHidden{0};
    CoreFlag QuitFlag{0};
    std::atomic<plat::Handle> QuitEvent{plat::kNoHandle};
    CoreFlag SpeedIndex{0};
    CoreFlag SkipMode{0};
    std::atomic<plat::Handle> SkipEvent{plat::kNoHandle};
    std::atomic<plat::Handle> SystemVariableEvent{plat::kNoHandle};
    CoreFlag ScaledFullScreen{0};
    CoreFlag ScalingMethod{0}; // 1 Direct3D-style scaling, 2 nearest, 3 bilinear
    CoreFlag KeepSkip{0};
    CoreFlag SkipAbsolute{0};
    CoreFlag UnreadTextReached{0};
    CoreFlag SkipLock{0};
    CoreFlag BreakPlayMovie{0};
    std::atomic<float> TextSpeed{0.0f};
    CoreFlag AutoPageWait{0};
    CoreFlag CursorAlwaysShown{0};
    CoreFlag SaveLastSelect{0};
    CoreFlag AutoWaitPerCharacter{0};
    CoreFlag AutoTextBreakVoice{0};
    CoreFlag ClickBreakVoice{0};
    CoreFlag LowThreadPriority{0};
    CoreFlag TextEraseLock{0};
    CoreFlag SaveLock{0};
    CoreFlag LoadLock{0};
    CoreFlag TextIconPositionX{0};
    CoreFlag TextIconPositionY{0};
    double SpeedTable[SpeedTableSize] = {};
    void* Direct3DObject = nullptr; // the presenter's device object, when one is kept here
    CursorRecord Cursor;
    WaitIconFrames* WaitIcons = nullptr;
};

// The one engine record of the run.
extern CoreRecord Core;

// Clears every field to zero / kNoHandle handles and then sets the defaults: the speed table,
// SaveEnabled 1, SpeedIndex 3, TextSpeed 0.5, AutoPageWait 1500, AutoWaitPerCharacter 100,
// TextIconPosition (-32768, -32768). Does not touch the events (see InitEngineEvents).
void ResetCoreRecord();

// Creates QuitEvent, StateChangedEvent, SkipEvent and SystemVariableEvent (manual-reset, not
// set). 1 on success, 0 when one cannot be made. Events already made are reset and kept.
int InitEngineEvents();
// Closes the four events (after the quit; handles become kNoHandle).
void CloseEngineEvents();

// Stores the old state into PreviousEngineState, the new one into EngineState, sets
// StateChangedEvent and wakes the UI thread. Returns 1.
int SetEngineState(int32_t newState);
// 1 while EngineState lies in the running range 256..511.
int IsRunningState(int32_t state);

// Sets SystemVariableEvent when it has been made: a system variable changed.
void SignalSystemVariable();

// QuitFlag = 1, then sets QuitEvent, releases threads blocked in AcquireLock and wakes the UI
// thread. Everyone who quits goes through here.
void RequestQuit();

// Called after every state change and quit so the main loop sees it without waiting for input.
// Set by the window code; null does nothing.
extern void (*WakeUiThread)();

// 1.5 in the system-screen state, else 32 while skipping, else SpeedTable[SpeedIndex].
double CurrentSpeedFactor();

// Reasons for EngineWait, in the order the handles are waited on.
enum WaitMaskBits : uint32_t {
    WaitQuit = 0x1,
    WaitStateChanged = 0x2,
    WaitSystemVariable = 0x4,
    WaitSkip = 0x8,
    WaitClick = 0x10, // InputEnter and InputLeftDown of the current input set
    WaitWheel = 0x20, // InputWheelDown of the current input set
    WaitRenderThreadEnd = 0x40,
    WaitExtraHandle = 0x1000000, // result when the caller's own handle woke the wait
    WaitTimedOut = 0x10000000,
};

// The input events EngineWait takes for WaitClick / WaitWheel.
enum EngineWaitInput : int { WaitInputEnter = 0, WaitInputLeftDown = 1, WaitInputWheelDown = 2 };
// Set by the input-event code: the event of set 0 or 1 for one of EngineWaitInput, or kNoHandle.
// Null (or kNoHandle) means that reason adds nothing to the wait.
extern plat::Handle (*EngineWaitInputEvent)(int eventSet, int which);

// Waits for any of the reasons in mask, plus extraHandle when it is not kNoHandle, at most
// timeoutMs (plat::kInfinite for no limit). Every event is reset just before it is added (the quit
// event excepted: once set it stays set), so events are wake-up pulses and a waiter re-tests the
// state after waking. A wait with anything to wait on also ends on quit (result WaitQuit)
// when the mask lacks WaitQuit. Returns the bit of the earliest signalled handle,
// WaitExtraHandle for the extra handle, WaitTimedOut, or 0 when there is nothing to wait on
// (mask 0 and no extra handle, or reasons whose handles do not exist) or the wait fails.
uint32_t EngineWait(uint32_t mask, plat::Handle extraHandle, uint32_t timeoutMs);

// Sleeps ms / CurrentSpeedFactor() in 1 ms steps while the state is in the running range and
// no quit is set.
void SleepScaled(uint32_t ms);

} // namespace q2
