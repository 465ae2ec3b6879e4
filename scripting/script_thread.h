#pragma once
// The main script thread, the system-screen thread and the process threads.

namespace q2 {

// Game start: runs the start script's main block on the main script thread. 0 on failure.
int StartMainScript();
// Stops every script thread (each is given 10 s) and frees their contexts. 1.
int StopAllScripts();

// Opens a system screen (menu, save, load, configuration, back-to-choice, close, reset) running
// the script at path; flagVariable is the screen's request variable or null. 1 or 0.
int RequestSystemScript(const char* scriptPath, const char* flagVariable);

} // namespace q2
