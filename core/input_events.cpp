#include "core/input_events.h"

#include "core/locks.h"
#include "core/thread_list.h"
#include "core/window_procs.h"
#include "core/windows.h"
#include "platform/clock.h"

namespace q2 {

const int32_t InputCodeOfSlot[InputCodeCount] = {
    InputEnter,        InputSpare1,    InputCtrl,     InputSpare2,   InputTab,
    InputEscape,       InputEnterUp,   InputSpare1Up, InputCtrlUp,   InputSpare2Up,
    InputTabUp,        InputEscapeUp,  InputLeft,     InputRight,    InputUp,
    InputDown,         InputPageUp,    InputPageDown, InputHome,     InputEnd,
    InputRightDown,    InputLeftDown,  InputRightUp,  InputLeftUp,   InputSpareButton2,
    InputSpareButton1, InputWheelDown, InputWheelUp,  InputActivity,
};

constinit InputEventTable InputEvents;

std::atomic<int32_t> ClickHeld{0};

std::atomic<int (*)(int32_t code)> SceneInputDispatch{nullptr};
std::atomic<int (*)()> CursorMayHide{nullptr};

namespace {

// A press as the record keeps it: with everything found shown under its point as it went down.
struct PressSlot {
    Press Entry;
    std::vector<PressTarget> Targets;
};

// The press record: a ring of the last PressHistory presses, written by the UI thread and read
// by script threads and the render thread, all under its own lock, which is taken last: nothing
// is locked while it is held.
struct PressRecord {
    plat::RecursiveMutex Lock;
    PressSlot Ring[PressHistory];
    // The serial of the newest press. No press has serial 1, where the count starts, so every
    // mark taken from the record is above 0 and a mark of 0 is one never taken.
    uint32_t Newest = 1;
};

PressRecord& presses() {
    static PressRecord record;
    return record;
}

std::atomic<PressTargetSource> g_target_sources[PressTargetSources];

// The ring slot of a serial the record holds, null when it is too old or not made yet.
PressSlot* held_slot(PressRecord& r, uint32_t serial) {
    if (serial == 0 || PressAfter(serial, r.Newest))
        return nullptr;
    PressSlot& slot = r.Ring[serial % PressHistory];
    return slot.Entry.Serial == serial ? &slot : nullptr;
}

Press* slot_of(PressRecord& r, uint32_t serial) {
    PressSlot* slot = held_slot(r, serial);
    return slot ? &slot->Entry : nullptr;
}

uint32_t next_serial(uint32_t serial) {
    return serial + 1 <= 1 ? 2 : serial + 1;
}

// What the press finds shown under its point, asked of every registered source.
std::vector<PressTarget> shown_targets_at(PicturePoint at) {
    std::vector<PressTarget> found;
    for (std::atomic<PressTargetSource>& source : g_target_sources)
        if (PressTargetSource s = source.load())
            s(at.X, at.Y, &found);
    return found;
}

// The newest click not let go yet, null when there is none.
Press* held_click(PressRecord& r) {
    for (uint32_t s = r.Newest; s != 0; --s) {
        Press* p = slot_of(r, s);
        if (!p)
            return nullptr;
        if (p->Kind == PressClick)
            return p->Released ? nullptr : p;
    }
    return nullptr;
}

// The press whose event was just set: the newest of its kind not raised yet, when there is one (an
// event raised by something that made no press marks none).
void mark_raised(int32_t code) {
    uint32_t kind = 0;
    if (code == InputEnter || code == InputLeftDown)
        kind = PressClick;
    else if (code == InputDown)
        kind = PressDownKey;
    else if (code == InputWheelDown)
        kind = PressWheelDown;
    if (!kind)
        return;
    PressRecord& r = presses();
    plat::MutexGuard guard(r.Lock);
    for (uint32_t s = r.Newest; s != 0; --s) {
        Press* p = slot_of(r, s);
        if (!p || p->Raised)
            return;
        if (p->Kind == kind) {
            p->Raised = 1;
            return;
        }
    }
}

// A new scene (a start, a slot loaded): the presses made so far were on the scene that went, and
// none of its nodes is there any more. They stay in the count but no consumer takes them.
void forget_presses() {
    PressRecord& r = presses();
    plat::MutexGuard guard(r.Lock);
    for (PressSlot& slot : r.Ring) {
        slot.Entry.Kind = 0;
        slot.Targets.clear();
    }
}

void record_press(uint32_t kind, PicturePoint at, bool released) {
    Press p{};
    p.Kind = kind;
    p.Set = CurrentInputEventSet();
    p.Down = at;
    p.At = at;
    p.DownMs = plat::TimeMs();
    p.Released = released ? 1 : 0;
    if (released) {
        p.Up = at;
        p.UpMs = p.DownMs;
    }
    // Looked at before the record is locked: the scene's lock comes first.
    std::vector<PressTarget> targets;
    if (kind == PressClick)
        targets = shown_targets_at(at);
    PressRecord& r = presses();
    plat::MutexGuard guard(r.Lock);
    p.Serial = next_serial(r.Newest);
    PressSlot& slot = r.Ring[p.Serial % PressHistory];
    slot.Entry = p;
    slot.Targets.swap(targets);
    r.Newest = p.Serial;
}

// The game window's own coordinates become the picture's; in scaled full screen the picture
// is shown at the viewport's size.
void to_picture(plat::Window* window, int* x, int* y) {
    if (window && window != WindowState.SubWindow && WindowState.FullScreen.load() &&
        Core.ScaledFullScreen.load()) {
        const plat::Rect& vp = WindowState.Viewport;
        int vw = vp.right - vp.left;
        int vh = vp.bottom - vp.top;
        if (vw > 0 && vh > 0) {
            *x = static_cast<int>(800.0 / vw * *x + 0.5);
            *y = static_cast<int>(600.0 / vh * *y + 0.5);
        }
    }
}

bool has_point(uint32_t message) {
    return message == plat::MsgMouseMove || message == plat::MsgLButtonDown ||
           message == plat::MsgLButtonUp || message == plat::MsgRButtonDown ||
           message == plat::MsgRButtonUp;
}

bool cursor_may_hide() {
    int (*may)() = CursorMayHide.load();
    return may && may();
}

// The record InitCursor filled; null before it and after CloseCursor.
std::atomic<CursorRecord*> g_cursor{nullptr};

// The input events EngineWait adds for its click and wheel reasons.
plat::Handle input_event_for_wait(int set, int which) {
    switch (which) {
    case WaitInputEnter:
        return GetInputEventOfSet(set, InputEnter);
    case WaitInputLeftDown:
        return GetInputEventOfSet(set, InputLeftDown);
    case WaitInputWheelDown:
        return GetInputEventOfSet(set, InputWheelDown);
    default:
        return plat::kNoHandle;
    }
}

// Script threads read the slots while the scene's start or stop writes them, so every access
// is atomic.
std::atomic_ref<plat::Handle> atomic_slot(plat::Handle& h) {
    return std::atomic_ref<plat::Handle>(h);
}

void close_sets() {
    for (InputEventSet& set : InputEvents.Sets) {
        for (plat::Handle& h : set.Events) {
            const plat::Handle old = atomic_slot(h).exchange(plat::kNoHandle);
            if (old != plat::kNoHandle)
                plat::CloseHandle(old);
        }
    }
}

} // namespace

int32_t NavigationCode(uint64_t key) {
    struct KeyInput {
        uint64_t key;
        int32_t code;
    };
    static constexpr KeyInput NavigationKeys[] = {
        {plat::KeyPageUp, InputPageUp}, {plat::KeyPageDown, InputPageDown},
        {plat::KeyEnd, InputEnd},       {plat::KeyHome, InputHome},
        {plat::KeyLeft, InputLeft},     {plat::KeyRight, InputRight},
        {plat::KeyUp, InputUp},         {plat::KeyDown, InputDown},
    };
    for (const KeyInput& k : NavigationKeys)
        if (k.key == key)
            return k.code;
    return 0;
}

int InputSlotOfCode(int32_t code) {
    for (int i = 0; i < InputCodeCount; ++i)
        if (InputCodeOfSlot[i] == code)
            return i;
    return -1;
}

int CurrentInputEventSet() {
    return Core.EngineState.load() == StateSystemScreen ? 1 : 0;
}

plat::Handle GetInputEventOfSet(int set, int32_t code) {
    if (set < 0 || set > 1)
        return plat::kNoHandle;
    int slot = InputSlotOfCode(code);
    return slot < 0 ? plat::kNoHandle : atomic_slot(InputEvents.Sets[set].Events[slot]).load();
}

plat::Handle GetInputEvent(int32_t code) {
    return GetInputEventOfSet(CurrentInputEventSet(), code);
}

int SetInputEvent(int32_t code, int on) {
    if (InputSlotOfCode(code) < 0)
        return 1;
    if (on && code != InputActivity) {
        // Give scripts woken by the scene's reaction a moment before the event follows.
        int (*dispatch)(int32_t) = SceneInputDispatch.load();
        if (dispatch && dispatch(code) == 1)
            plat::SleepMs(32);
    }
    plat::Handle h = GetInputEvent(code);
    if (h != plat::kNoHandle) {
        if (on)
            plat::SetEvent(h);
        else
            plat::ResetEvent(h);
    }
    if (on)
        mark_raised(code);
    return 1;
}

int CreateInputEvents() {
    EngineWaitInputEvent = input_event_for_wait;
    forget_presses();
    for (InputEventSet& set : InputEvents.Sets) {
        for (plat::Handle& h : set.Events)
            atomic_slot(h).store(plat::kNoHandle);
        for (plat::Handle& h : set.Events) {
            const plat::Handle event = plat::CreateEvent(0);
            atomic_slot(h).store(event);
            if (event == plat::kNoHandle)
                return 0;
        }
    }
    // The thread's first step (the cursor counted as shown, the stop event cleared) is taken
    // here, before the thread runs, so that nothing done between the start and that step is
    // wiped out: a stop asked for meanwhile would leave the stop's join waiting forever, and a
    // hide counted meanwhile would not be undone by the stop.
    if (CursorRecord* c = g_cursor.load()) {
        c->Shown = 1;
        plat::ResetEvent(c->CursorEvent.load());
    }
    AcquireLock(ThreadListLock);
    plat::Handle thread = StartThread(CursorHideThread, nullptr, 1);
    ReleaseLock(ThreadListLock);
    InputEvents.CursorHideThread = thread;
    return thread != plat::kNoHandle ? 1 : 0;
}

int CloseInputEvents() {
    plat::Handle thread = InputEvents.CursorHideThread.exchange(plat::kNoHandle);
    if (thread != plat::kNoHandle) {
        if (CursorRecord* c = g_cursor.load())
            plat::SetEvent(c->CursorEvent.load());
        plat::JoinThread(thread, plat::kInfinite);
        ForgetThread(thread);
    }
    // The thread is gone before its events close, so it never waits on a closed handle.
    close_sets();
    return 1;
}

int InitCursor(CursorRecord* record) {
    if (!record)
        return 0;
    EngineWaitInputEvent = input_event_for_wait;
    g_cursor = record;
    record->InUse = 1;
    record->Shown = 1;
    record->CursorId = static_cast<int32_t>(plat::CursorArrow);
    plat::Handle event = plat::CreateEvent(0);
    record->CursorEvent = event;
    if (event == plat::kNoHandle)
        return 0;
    plat::ResetEvent(event);
    return 1;
}

void CloseCursor() {
    CursorRecord* c = g_cursor.exchange(nullptr);
    if (!c)
        return;
    plat::Handle event = c->CursorEvent.exchange(plat::kNoHandle);
    if (event != plat::kNoHandle)
        plat::CloseHandle(event);
}

uint32_t GetCursorId() {
    CursorRecord* c = g_cursor.load();
    return c ? static_cast<uint32_t>(c->CursorId.load()) : plat::CursorArrow;
}

int SetCursorId(uint32_t id) {
    CursorRecord* c = g_cursor.load();
    if (!c)
        return 0;
    c->CursorId = static_cast<int32_t>(
        id == plat::CursorWait || id == plat::CursorHand ? id : plat::CursorArrow);
    if (WindowState.GameWindow)
        plat::PostMessage(WindowState.GameWindow, plat::MsgSetCursor, 0, 0);
    return 1;
}

void GetGameCursorPos(plat::Window* window, int* x, int* y) {
    int cx = 0, cy = 0;
    // The platform already gives positions inside the game area (no frame or caption to take
    // off).
    plat::GetCursorPos(window, &cx, &cy);
    to_picture(window, &cx, &cy);
    if (x)
        *x = cx;
    if (y)
        *y = cy;
}

PicturePoint MessagePoint(plat::Window* window, uint32_t message, int64_t lparam) {
    int x = 0, y = 0;
    if (window && window == WindowState.GameWindow && has_point(message)) {
        x = plat::PointX(lparam);
        y = plat::PointY(lparam);
        to_picture(window, &x, &y);
    } else {
        GetGameCursorPos(WindowState.GameWindow, &x, &y);
    }
    return {x, y};
}

PressMark MarkPresses() {
    PressRecord& r = presses();
    plat::MutexGuard guard(r.Lock);
    return PressMark{r.Newest};
}

int NewPresses(PressMark* mark, uint32_t kinds, Press* out, int max, uint32_t look) {
    const int set = CurrentInputEventSet();
    PressRecord& r = presses();
    plat::MutexGuard guard(r.Lock);
    // The oldest press after the mark that the record still holds.
    uint32_t first = r.Newest;
    for (uint32_t s = r.Newest; s != 0 && s != mark->Serial && slot_of(r, s); --s)
        first = s;
    if (first == mark->Serial || !slot_of(r, first)) {
        mark->Serial = r.Newest;
        return 0;
    }
    // Oldest first; once out is full the oldest copied goes.
    int n = 0;
    uint32_t seen = r.Newest;
    for (uint32_t s = first;; s = next_serial(s)) {
        const Press& p = *slot_of(r, s);
        if ((p.Kind & kinds) && p.Set == set) {
            if ((look & PressesRaised) && !p.Raised) {
                // Its event comes next, unless a press came since: then it never will.
                if (s == r.Newest) {
                    seen = s - 1;
                    break;
                }
                continue;
            }
            if (n == max && max > 0) {
                for (int i = 1; i < n; ++i)
                    out[i - 1] = out[i];
                --n;
            }
            if (n < max)
                out[n++] = p;
        }
        if (s == r.Newest)
            break;
    }
    mark->Serial = seen;
    return n;
}

int FindPress(uint32_t serial, Press* out) {
    PressRecord& r = presses();
    plat::MutexGuard guard(r.Lock);
    const Press* p = slot_of(r, serial);
    if (!p)
        return 0;
    *out = *p;
    return 1;
}

void TakePresses(uint32_t after, uint32_t upTo) {
    if (after != 0 && PressAfter(after, upTo))
        return;
    const int set = CurrentInputEventSet();
    PressRecord& r = presses();
    plat::MutexGuard guard(r.Lock);
    for (uint32_t s = upTo; s != 0 && s != after; --s) {
        Press* p = slot_of(r, s);
        if (!p)
            break;
        if (p->Set == set)
            p->Taken = 1;
    }
}

int PressShowed(uint32_t serial, const void* object, int32_t number) {
    PressRecord& r = presses();
    plat::MutexGuard guard(r.Lock);
    const PressSlot* slot = held_slot(r, serial);
    if (!slot || !slot->Entry.Kind)
        return 0;
    for (const PressTarget& t : slot->Targets)
        if (t.Object == object && t.Number == number)
            return 1;
    return 0;
}

void RegisterPressTargetSource(PressTargetSource source) {
    if (!source)
        return;
    for (std::atomic<PressTargetSource>& slot : g_target_sources) {
        PressTargetSource none = nullptr;
        if (slot.load() == source || slot.compare_exchange_strong(none, source))
            return;
    }
}

plat::Handle ClickNotedEvent() {
    static const plat::Handle event = plat::CreateEvent(0);
    return event;
}

void NoteClickPress(PicturePoint at) {
    record_press(PressClick, at, false);
    ClickHeld = 1;
    plat::SetEvent(ClickNotedEvent());
}

void NoteInstantPress(uint32_t kind, PicturePoint at) {
    record_press(kind, at, true);
}

void NoteClickRelease(PicturePoint at) {
    // Only the UI thread writes the flag: a hold that ended already keeps its point.
    if (ClickHeld.load()) {
        PressRecord& r = presses();
        plat::MutexGuard guard(r.Lock);
        if (Press* p = held_click(r)) {
            p->Released = 1;
            p->At = at;
            p->Up = at;
            p->UpMs = plat::TimeMs();
            plat::SetEvent(ClickNotedEvent());
        }
    }
    ClickHeld = 0;
}

void NoteMouseMove(uint64_t buttonFlags, PicturePoint at) {
    if (!(buttonFlags & plat::ButtonFlagLeft)) {
        NoteClickRelease(at);
        return;
    }
    PressRecord& r = presses();
    plat::MutexGuard guard(r.Lock);
    if (Press* p = held_click(r))
        p->At = at;
}

void SetGameCursorPos(plat::Window* window, int x, int y) {
    if (window && window != WindowState.SubWindow && WindowState.FullScreen.load() &&
        Core.ScaledFullScreen.load()) {
        const plat::Rect& vp = WindowState.Viewport;
        x = static_cast<int>((vp.right - vp.left) / 800.0 * x);
        y = static_cast<int>((vp.bottom - vp.top) / 600.0 * y);
    }
    plat::SetCursorPos(window, x, y);
}

uint32_t CursorHideThread(void*) {
    CursorRecord* c = g_cursor.load();
    if (!c)
        return 0;
    const plat::Handle cursorEvent = c->CursorEvent.load();
    while (!Core.QuitFlag.load()) {
        const plat::Handle quitEvent = Core.QuitEvent.load();
        if (plat::IsSignalled(cursorEvent) ||
            (quitEvent != plat::kNoHandle && plat::IsSignalled(quitEvent)))
            break;
        int x0, y0;
        GetGameCursorPos(WindowState.GameWindow, &x0, &y0);
        const plat::Handle handles[5] = {cursorEvent, quitEvent, Core.StateChangedEvent.load(),
                                         GetInputEvent(InputActivity),
                                         GetInputEvent(InputRightDown)};
        // Missing handles are left out; the index keeps meaning the reason.
        plat::Handle waitOn[5];
        int reason[5];
        int count = 0;
        for (int i = 0; i < 5; ++i) {
            if (handles[i] != plat::kNoHandle) {
                waitOn[count] = handles[i];
                reason[count++] = i;
            }
        }
        int r = plat::WaitForAny(waitOn, count, CursorIdleHideMs);
        int why;
        if (r == plat::kWaitTimedOut)
            why = -1;
        else if (r >= 0 && r < count)
            why = reason[r];
        else
            break;
        if (why == 0 || why == 1)
            break;
        int x1, y1;
        GetGameCursorPos(WindowState.GameWindow, &x1, &y1);
        const bool timedOut = why == -1;
        if (!c->Shown.load()) {
            const bool stayHidden = !Core.CursorAlwaysShown.load() && x0 == x1 && y0 == y1 &&
                                    (timedOut || why == 3) && cursor_may_hide();
            if (!stayHidden) {
                c->Shown = 1;
                plat::PostMessage(WindowState.GameWindow, MsgShowCursor, 0, 0);
            }
        } else if (timedOut && cursor_may_hide() && !Core.CursorAlwaysShown.load()) {
            c->Shown = 0;
            plat::PostMessage(WindowState.GameWindow, MsgHideCursor, 0, 0);
        }
        plat::SleepMs(10);
        if (!timedOut)
            plat::ResetEvent(handles[why]);
    }
    if (!c->Shown.load()) {
        c->Shown = 1;
        plat::PostMessage(WindowState.GameWindow, MsgShowCursor, 0, 0);
    }
    return 0;
}

} // namespace q2
