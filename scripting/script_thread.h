#pragma once
// The main script thread, the system-screen thread and the process threads, the statement
// loop they all run, and stopping every script.

#include <cstdint>

#include "platform/sync.h"
#include "scripting/script_context.h"

namespace q2 {

// Each script thread's stop is waited for this long before it is given up.
inline constexpr uint32_t ScriptStopTimeoutMs = 10000;

// Game start: runs the start script's main block on the main script thread. 0 on failure.
int StartMainScript();
// Stops the script threads (each is given 10 s) and frees their contexts; a context whose
// thread did not end is kept (its thread may still use it). 1.
int StopAllScripts();

// Opens a system screen (menu, save, load, configuration, back-to-choice, close, reset) running
// the script at path; flagVariable is the screen's request variable or null. 1 or 0.
int RequestSystemScript(const char* scriptPath, const char* flagVariable);
// Runs the script at path as a system screen on a thread of its own. 1 or 0.
int StartSystemScript(const char* scriptPath);

// Thread bodies: a chain of contexts from `context`, and one process block.
void RunMainScriptThread(ScriptContext* context);
void RunProcessThread(ScriptBlock* block);
// The same as thread entries (argument: the context, the block).
uint32_t MainScriptThread(void* context);
uint32_t ProcessThread(void* block);
// Starts a ProcessThread on the block (running when run is 1, else held until resumed) and
// stores its handle in the block's ProcessThread. kNoHandle when it cannot start or when a thread
// of the block is still alive (a block never runs twice at once).
plat::Handle StartProcessThread(ScriptBlock* block, int run);

// The statement loop of one block. 1 when the loop ran, 0 when BeginBlock refused it.
int InterpretBlock(ScriptBlock* block, ScriptContext* context);
// The expression statement at the block's cursor: its truncated value (0 is false). The
// cursor ends after the ';' or LF, or at a '{'.
int RunExpressionStatement(ScriptBlock* block);
// The timed wait of the `wait` statement: ms divided by the current speed factor; the time a
// system screen takes meanwhile is not counted. 1.
int WaitScriptTime(ScriptBlock* block, int ms);
// Every statement that waits calls it with 1 before and 0 after its wait. 1 when it resumed or
// paused the render thread.
int SwitchRenderForWait(int on, ScriptBlock* block);

// The script runtime's event: set when a process block reaches its end; select waits on it.
// kNoHandle before the first game start.
plat::Handle ScriptEvent();
// 1 when the calling script thread was told to stop (StopAllScripts). Waits of script threads
// re-test it whenever they wake.
int ScriptStopRequested();
// Waits of a script thread: like EngineWait, but also ending at once when the thread was told
// to stop (result WaitQuit then).
uint32_t ScriptWait(uint32_t mask, plat::Handle extraHandle, uint32_t timeoutMs);

} // namespace q2
