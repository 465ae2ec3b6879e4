/*
 * Runs scripts on their threads, switches between the game's chain of contexts and that of a
 * system screen, and stops both. A main script thread interprets one block at a time and then
 * follows the links it finds, to a called block, back to a caller, or into another context; a
 * process thread follows block links only. Stopping is a request: StopAllScripts marks the
 * threads, keeps waking them and frees a chain once they have ended. If they do not end in time,
 * their contexts are kept, and StartMainScript and StartSystemScript refuse from then on.
 */
#include "scripting/script_thread.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "core/engine.h"
#include "core/input_events.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "core/window_procs.h"
#include "core/windows.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "scenegraph/buttons.h"
#include "scenegraph/render_thread.h"
#include "scripting/read_progress.h"
#include "scripting/script_loader.h"
#include "scripting/system_variables.h"
#include "text/backlog.h"

namespace q2 {

namespace {

// Created once by StartMainScript and kept. Until then it is kNoHandle, which fail_restore in
// script_snapshot.cpp takes to mean that no script was started yet.
std::atomic<plat::Handle> g_script_event{plat::kNoHandle};
// Becomes 1 after the one-time set-up and is not cleared by a stop. StopAllScripts does nothing
// before that.
std::atomic<int> g_started{0};
// Set when a script thread outlived its stop: its contexts are never freed or reused.
std::atomic<int> g_abandoned{0};

// Guards the links of the two chains between the threads that change them (a thread moving
// between chapters, a system screen freeing its chain) and StopAllScripts walking them. Unlike
// the numbered locks it keeps working once the quit flag is set.
plat::RecursiveMutex& chain_mutex() {
    // Never destroyed, so a thread that is still running while static objects are torn down can
    // lock it.
    static plat::RecursiveMutex* mutex = new plat::RecursiveMutex;
    return *mutex;
}

// Running is also written by StopAllScripts on another thread.
void set_running(ScriptContext* context, int32_t on) {
    context->Running.store(on);
}

bool is_running(ScriptContext* context) {
    return context->Running.load() != 0;
}

void move_cursor_in_place() {
    int x = 0;
    int y = 0;
    GetGameCursorPos(WindowState.GameWindow, &x, &y);
    SetGameCursorPos(WindowState.GameWindow, x, y);
}

void record_progress(ScriptContext* context, ScriptBlock* block) {
    // Nothing is recorded while a system screen is open, so the blocks of the screen do not enter
    // the game's read progress.
    if (Core.EngineState.load() == StateSystemScreen || !block)
        return;
    // Functions count here as well, whereas the snapshot writer records only chapters, scenes and
    // cuts.
    if (block->Kind != BlockKindChapter && block->Kind != BlockKindScene &&
        block->Kind != BlockKindCut && block->Kind != BlockKindFunction)
        return;
    if (!block->ResumePos || !block->BodyStart || block->FileIndex < 0 ||
        block->FileIndex >= ContextFileSlots)
        return;
    UpdateReadProgress(context->Files[block->FileIndex].Path, block->BlockName,
                       static_cast<uint32_t>(block->ResumePos - block->BodyStart));
}

bool should_stop() {
    return !IsRunningState(Core.EngineState.load()) || Core.QuitFlag.load() ||
           ScriptStopRequested();
}

// Every thread that runs on the chain: the head's thread and the live process threads.
void collect_threads(ScriptContext* head, std::vector<plat::Handle>* threads) {
    // The head's thread is added without a liveness test; the waiting loop in stop_chain_threads
    // passes over a thread that has already ended.
    if (head->Thread != plat::kNoHandle)
        threads->push_back(head->Thread);
    for (ScriptContext* c = head; c; c = c->NextContext) {
        if (!c->InUse)
            continue;
        for (ScriptBlock* b = &c->FirstBlock; b; b = b->NextBlock)
            if (b->ProcessThread != plat::kNoHandle && plat::IsThreadAlive(b->ProcessThread))
                threads->push_back(b->ProcessThread);
    }
}

// Wakes whatever a stopped thread waits on: its blocks' events and the script event.
void pulse_chain(ScriptContext* head) {
    for (ScriptContext* c = head; c; c = c->NextContext)
        for (ScriptBlock* b = &c->FirstBlock; b; b = b->NextBlock)
            if (b->Event != plat::kNoHandle)
                plat::SetEvent(b->Event);
    if (plat::Handle e = g_script_event.load(); e != plat::kNoHandle)
        plat::SetEvent(e);
}

// Asks every thread of the chain to stop and waits for them together up to the time-out.
// 1 when all ended.
int stop_chain_threads(ScriptContext* head) {
    std::vector<plat::Handle> threads;
    {
        // Listing the threads and asking them to stop happen under one lock, so the main script
        // thread cannot switch or free a context in between. It checks its stop request again
        // under the same lock.
        plat::MutexGuard guard(chain_mutex());
        collect_threads(head, &threads);
        for (ScriptContext* c = head; c; c = c->NextContext)
            set_running(c, 0);
        for (plat::Handle t : threads)
            if (t != plat::CurrentThreadHandle())
                plat::RequestStop(t);
    }
    const uint32_t start = plat::TimeMs();
    int allEnded = 1;
    for (plat::Handle t : threads) {
        // The caller may be one of these threads, and waiting for itself could only run into the
        // time-out.
        if (t == plat::CurrentThreadHandle())
            continue;
        while (plat::IsThreadAlive(t)) {
            {
                // Held only while the events are set. A script thread takes this lock between two
                // blocks, so holding it through the join would keep that thread from ending.
                plat::MutexGuard guard(chain_mutex());
                pulse_chain(head);
            }
            // The unsigned difference stays right when the millisecond counter wraps: from
            // 0xFFFFFFF0 to 0x10 is 32 ms. All threads share one time-out, so a later one gets
            // only what the earlier ones left.
            uint32_t waited = plat::TimeMs() - start;
            if (waited >= ScriptStopTimeoutMs) {
                allEnded = 0;
                break;
            }
            // The wait is cut into short steps because a woken thread may enter another wait and
            // need another pulse. With 7 ms left the step is 7 ms, otherwise at most 20.
            uint32_t step = ScriptStopTimeoutMs - waited;
            plat::JoinThread(t, step < 20 ? step : 20);
        }
    }
    return allEnded;
}

void forget_process_threads(ScriptContext* context) {
    for (ScriptBlock* b = &context->FirstBlock; b; b = b->NextBlock) {
        if (b->ProcessThread != plat::kNoHandle) {
            // The field is cleared along with the record, so no later walk over the blocks uses
            // the forgotten handle.
            ForgetThread(b->ProcessThread);
            b->ProcessThread = plat::kNoHandle;
        }
    }
}

// Frees every context behind the head, then the head.
void free_chain(ScriptContext* head) {
    plat::MutexGuard guard(chain_mutex());
    // Takes the context right behind the head each time and counts on FreeContext to unlink it.
    // The head goes last because the others hang from it.
    while (head->NextContext) {
        forget_process_threads(head->NextContext);
        FreeContext(head->NextContext);
    }
    forget_process_threads(head);
    if (head->InUse)
        FreeContext(head);
}

// Stops the process threads of one context before the context is freed. 1 when none is left.
int stop_context_processes(ScriptContext* context) {
    // Both callers hold chain_mutex. All requests go out before the first wait, so the threads
    // wind down side by side within one time-out.
    std::vector<plat::Handle> threads;
    for (ScriptBlock* b = &context->FirstBlock; b; b = b->NextBlock)
        if (b->ProcessThread != plat::kNoHandle && plat::IsThreadAlive(b->ProcessThread))
            threads.push_back(b->ProcessThread);
    for (plat::Handle t : threads)
        plat::RequestStop(t);
    const uint32_t start = plat::TimeMs();
    for (plat::Handle t : threads) {
        while (plat::IsThreadAlive(t)) {
            for (ScriptBlock* b = &context->FirstBlock; b; b = b->NextBlock)
                plat::SetEvent(b->Event);
            if (plat::TimeMs() - start >= ScriptStopTimeoutMs)
                return 0;
            plat::JoinThread(t, 20);
        }
    }
    return 1;
}

// Ends a system screen's run: back to the game, which held still meanwhile.
void finish_system_screen(ScriptContext* head) {
    if (!Core.QuitFlag.load()) {
        SetRenderActive(0);
        SetWindowMode(WindowModeIdle);
        {
            plat::MutexGuard guard(chain_mutex());
            // The system chain's own thread is this one: its record is forgotten with it.
            while (head->NextContext) {
                // Works from the far end of the chain towards the head, so a context is freed
                // before the one in front of it.
                ScriptContext* last = head->NextContext;
                while (last->NextContext)
                    last = last->NextContext;
                if (!stop_context_processes(last)) {
                    g_abandoned = 1;
                    // Cuts off everything behind the head, including contexts not yet looked at.
                    // None of these is freed, because the live thread may still use them.
                    head->NextContext = nullptr;
                    break;
                }
                forget_process_threads(last);
                FreeContext(last);
            }
            // A head whose processes do not stop stays in use, and StartSystemScript then turns
            // down later screens.
            if (head->InUse && stop_context_processes(head)) {
                forget_process_threads(head);
                FreeContext(head);
            }
        }
        // The chain lock has been released by now, so this pause of up to 200 ms does not hold up
        // StopAllScripts.
        EngineWait(WaitQuit | WaitStateChanged, plat::kNoHandle, 200);
    }
    SetIntrude(0);
    SetWindowMode(WindowModeGame);
    // The clocks restart before the game hears that it runs again: whatever wakes on the change
    // and moves on (a waiting script, a frame) finds them restarted, never still holding the
    // screen's time or restarted under it afterwards.
    ResetNodeClocks();
    SetEngineState(StateRunning);
    ClearCurrentButton();
    // The game's waiting script may let the frames run again at once: the dirty rectangle is
    // the frames' and is changed under the scene lock.
    LockScene();
    AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
    UnlockScene();
    move_cursor_in_place();
}

} // namespace

plat::Handle ScriptEvent() {
    return g_script_event.load();
}

int ScriptStopRequested() {
    return plat::StopRequested();
}

uint32_t ScriptWait(uint32_t mask, plat::Handle extraHandle, uint32_t timeoutMs) {
    // A stop of this thread is reported as WaitQuit, before and after the wait, so a caller needs
    // only one test to leave its loop. The second check matters when the stop arrives during the
    // wait.
    if (ScriptStopRequested() || Core.QuitFlag.load())
        return WaitQuit;
    uint32_t why = EngineWait(mask, extraHandle, timeoutMs);
    if (ScriptStopRequested())
        return WaitQuit;
    return why;
}

int StartMainScript() {
    // Runs on the first successful call only. If the event cannot be created, g_started stays 0
    // and the next call tries again.
    if (!g_started.load()) {
        ResetContext(&MainScriptContext);
        ResetContext(&SystemScriptContext);
        plat::Handle event = plat::CreateEvent(1);
        if (event == plat::kNoHandle)
            return 0;
        g_script_event = event;
        LoadReadProgress();
        g_started = 1;
    }
    // A thread that outlived its stop may still use its contexts.
    if (g_abandoned.load() || MainScriptContext.InUse || SystemScriptContext.InUse)
        return 0;
    {
        plat::MutexGuard guard(chain_mutex());
        MainScriptContext.NextContext = MainScriptContext.PrevContext = nullptr;
        SystemScriptContext.NextContext = SystemScriptContext.PrevContext = nullptr;
    }
    ResetBacklog();
    if (!LoadScriptContext(Settings.StartScriptPath, "main", nullptr))
        return 0;
    SetWindowMode(WindowModeGame);
    ScriptContext* head = CurrentChainHead();
    plat::Handle thread = StartThread(MainScriptThread, head, 1);
    if (thread == plat::kNoHandle)
        return 0;
    head->Thread = thread;
    return 1;
}

int RequestSystemScript(const char* scriptPath, const char* flagVariable) {
    if (!scriptPath || !*scriptPath)
        return 0;
    // While skipping, a request only ends the skipping; the screen has to be asked for again.
    if (Core.SkipMode.load()) {
        SetSkip(0);
        return 0;
    }
    // With the menu locked, only the close script gets through.
    if (!IsMenuUnlocked() && std::strcmp(scriptPath, Settings.CloseScriptPath) != 0)
        return 0;
    if (IsRenderThreadRunning() && Core.EngineState.load() == StateRunning) {
        // Rendering is switched off before the picture is captured, and the state changes after
        // both. The result is 1 even when the script does not load; StartSystemScript has then set
        // the game running again.
        SetRenderActive(0);
        CaptureScreenSnapshot();
        SuspendMediaForOverlay();
        SetEngineState(StateSystemScreen);
        plat::SleepMs(100);
        StartSystemScript(scriptPath);
        return 1;
    }
    // The screen cannot open now, so the request succeeds only if the flag variable could be
    // cleared instead.
    return flagVariable && ClearFlagVariable(flagVariable) ? 1 : 0;
}

int StartSystemScript(const char* scriptPath) {
    SetIntrude(1);
    ScriptContext* context = nullptr;
    // A chain that is still in use, or a thread that outlived its stop, leaves context null and
    // leads to the way back below.
    if (!g_abandoned.load() && !SystemScriptContext.InUse) {
        plat::MutexGuard guard(chain_mutex());
        context = LoadScriptContext(scriptPath, "main", nullptr);
    }
    if (context) {
        SystemScriptContext.IsSystemScreen = 1;
        ScriptBlock* entry = SystemScriptContext.EntryBlock;
        if (entry) {
            entry->ResumePos = entry->BodyStart;
            entry->Cursor = entry->ResumePos;
        }
        ScriptContext* head = CurrentChainHead();
        plat::Handle thread = StartThread(MainScriptThread, &SystemScriptContext, 1);
        head->Thread = thread;
        return thread != plat::kNoHandle ? 1 : 0;
    }
    // Takes back the intrude setting and the state change of the request. The clocks are reset
    // before the state becomes StateRunning, as in finish_system_screen.
    ClearCurrentButton();
    SetIntrude(0);
    SetWindowMode(WindowModeGame);
    ResetNodeClocks();
    SetEngineState(StateRunning);
    return 0;
}

void RunMainScriptThread(ScriptContext* context) {
    while (!IsRunningState(Core.EngineState.load())) {
        if (Core.QuitFlag.load() || ScriptStopRequested())
            return;
        ScriptWait(WaitQuit | WaitStateChanged, plat::kNoHandle, 100);
    }
    ScriptContext* head = context;
    ScriptContext* current = context;
    set_running(current, 1);
    while (!should_stop()) {
        plat::SuspensionPoint();
        // EntryBlock is the block to run next. The branches below replace it when the script
        // moves, and a block that is returned to is interpreted again.
        ScriptBlock* entry = current->EntryBlock;
        if (!entry)
            break;
        InterpretBlock(entry, current);
        if (should_stop())
            break;
        plat::MutexGuard guard(chain_mutex());
        // The stop may have been requested while this thread waited for the lock. Going on would
        // set Running again, or free contexts that StopAllScripts is walking.
        if (ScriptStopRequested())
            break;
        // A call to a block comes first, then the return to a calling block, then a called
        // context, then the return to a calling context. A block link is cleared when it is
        // followed, or coming back to this block would take it again.
        if (is_running(current) && entry->Callee) {
            record_progress(current, entry);
            current->EntryBlock = entry->Callee;
            entry->Callee = nullptr;
        } else if (is_running(current) && entry->Caller) {
            record_progress(current, entry);
            current->EntryBlock = entry->Caller;
            entry->Caller = nullptr;
        } else if (current->CalledContext) {
            record_progress(current, entry);
            ScriptContext* called = current->CalledContext;
            // The called context is marked before this one is unmarked, so the switch never leaves
            // the chain without a running context, which RestoreScriptSnapshot would refuse.
            set_running(called, 1);
            set_running(current, 0);
            current = called;
        } else if (current->CallerContext) {
            record_progress(current, entry);
            ScriptContext* caller = current->CallerContext;
            // If A called B and B has run out, both links are cleared and A goes on. With A's
            // CalledContext still set, the next pass could step into B again.
            current->CallerContext = nullptr;
            caller->CalledContext = nullptr;
            set_running(caller, 1);
            set_running(current, 0);
            // B is freed only when its process threads have ended; otherwise it stays in the chain
            // and g_abandoned blocks new starts.
            if (stop_context_processes(current)) {
                forget_process_threads(current);
                FreeContext(current);
            } else {
                g_abandoned = 1;
            }
            current = caller;
        } else {
            break;
        }
    }
    // A stopped thread leaves without any cleaning up; StopAllScripts frees the chain after the
    // join.
    if (ScriptStopRequested())
        return;
    // Only the system screen's own chain ends the screen: the game's chain that runs out
    // while a screen is open leaves it (and its own contexts) alone.
    if (Core.EngineState.load() != StateSystemScreen || head != &SystemScriptContext) {
        move_cursor_in_place();
        return;
    }
    finish_system_screen(head);
}

void RunProcessThread(ScriptBlock* block) {
    if (Core.EngineState.load() == StateLoading) {
        int guard = 0;
        // After a restore the process goes on in the innermost called block: with A calling B and
        // B calling C, it runs C. The limit ends the walk if the saved links form a ring.
        while (block->Callee && guard++ < 65536)
            block = block->Callee;
        while (Core.EngineState.load() == StateLoading && !Core.QuitFlag.load() &&
               !ScriptStopRequested())
            ScriptWait(WaitQuit | WaitStateChanged, plat::kNoHandle, 100);
        AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
    } else {
        // Set only for a fresh start. A restored block keeps the state and run mode read from the
        // snapshot.
        block->State = BlockProcessCreated;
        block->RunMode = block->Kind == BlockKindAnonymous ? RunModeNormal : RunModeProcess;
    }
    ScriptContext* context = FindContextOfBlock(block);
    if (!context || !IsRunningState(Core.EngineState.load()))
        return;
    while (!Core.QuitFlag.load() && !ScriptStopRequested()) {
        InterpretBlock(block, context);
        if (should_stop())
            break;
        // Callee stays set while the called block runs, unlike in RunMainScriptThread. A snapshot
        // taken meanwhile therefore holds the links that the walk above follows.
        if (block->Callee) {
            block->Callee->Caller = block;
            block = block->Callee;
        } else if (block->Caller) {
            // Both directions are cleared on the return; a Callee left in the caller would start
            // the same call once more.
            ScriptBlock* caller = block->Caller;
            block->Caller = nullptr;
            caller->Callee = nullptr;
            block = caller;
        } else {
            break;
        }
    }
}

uint32_t MainScriptThread(void* context) {
    RunMainScriptThread(static_cast<ScriptContext*>(context));
    return 0;
}

uint32_t ProcessThread(void* block) {
    RunProcessThread(static_cast<ScriptBlock*>(block));
    return 0;
}

plat::Handle StartProcessThread(ScriptBlock* block, int run) {
    if (!block)
        return plat::kNoHandle;
    // A block has at most one live process thread, so a second start is refused. The record of a
    // thread that has ended is dropped before its handle is overwritten.
    if (block->ProcessThread != plat::kNoHandle && plat::IsThreadAlive(block->ProcessThread))
        return plat::kNoHandle;
    if (block->ProcessThread != plat::kNoHandle)
        ForgetThread(block->ProcessThread);
    plat::Handle thread = StartThread(ProcessThread, block, run);
    block->ProcessThread = thread;
    return thread;
}

int StopAllScripts() {
    if (!g_started.load())
        return 1;
    const int32_t state = Core.EngineState.load();
    // Quitting, starting and loading stop both chains. Otherwise only the active one is stopped:
    // with a system screen open that is index 1, and the game's chain stays as it is.
    const bool both = Core.QuitFlag.load() || state == StateStart || state == StateLoading;
    ScriptContext* heads[2] = {&MainScriptContext, &SystemScriptContext};
    int first = 0;
    int count = 2;
    if (!both) {
        first = state == StateSystemScreen ? 1 : 0;
        count = 1;
    }
    for (int i = first; i < first + count; ++i) {
        ScriptContext* head = heads[i];
        if (!head->InUse && !head->NextContext)
            continue;
        if (stop_chain_threads(head))
            free_chain(head);
        else
            g_abandoned = 1;
    }
    // Comes after the stop, so progress recorded by the threads on their way out is included. The
    // data is released only when quitting, since a later script still needs it.
    SaveReadProgress();
    if (Core.QuitFlag.load())
        FreeReadProgress();
    return 1;
}

} // namespace q2
