#pragma once
// The program's spine: the start-up chain, the main loop on the UI thread, the game (re)start
// and the shutdown chain.

namespace q2 {

// Program entry: 0 after a normal quit, 1 after a failed start or restart.
int RunProgram();

// The start-up chain. 0 on success, 1 when a step failed (no message of its own).
int InitProgram();
// Until the quit flag: starts the game in state StateStart, loads a slot in
// StateLoadRequested, then takes exactly one message. 0 at quit, 1 when StartGame failed.
int RunMainLoop();
// The shutdown chain; each step tolerates what was never made. Always 0.
int ShutdownProgram();
// First start and every reset. 1 on success, 0 on failure.
int StartGame();

// Engine initialisation (the first step of the start-up chain). 1 on success.
int InitEngine();
// Sets the quit flag, frees the icon frames, closes the engine's handles. Always 1.
int ShutdownEngine();

// One window message: blocking get, then under WindowLock the accelerator table of the game
// window or translate and dispatch.
void MessagePumpStep();

// 0 when the processor lacks MMX or SSE and the user chooses to stop.
int CheckCpuExtensions();
// 0 when another instance runs (its window was asked to come forward) or the guard fails.
int SingleInstanceGuard();
// The Windows-version code the save-folder rule compares; this build reports the newest.
int OsVersionCode();
// The display-mode probe that stands for the Direct3D object. 0 when no display mode can be read.
int CreateDirect3D();
// Fills the information strings of the engine record. Always 1.
int ReadSystemInformation();
// One information string as engine text: the UTF-8 text in Shift-JIS, a character the code
// page lacks becoming '?', and with dropSubstitutes every '?' taken out, closing the gap.
// Zero-filled and cut at a whole character inside size bytes. Returns the length kept.
int CopyInformationText(char* field, int size, const char* utf8, int dropSubstitutes);

} // namespace q2
