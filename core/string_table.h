#pragma once
// The program's string table: texts are Shift-JIS bytes, converted only when shown.
#include <cstdint>

namespace plat {
struct Window;
}

namespace q2 {

enum StringId : int {
    StringProductTitle = 103,      // "Tessaloom": window title fallback and box caption
    StringSoundInitFailed = 104,   // the sound device could not be opened
    StringNoHardwareScaling = 105, // hardware interpolation not available
    StringWindowClassName = 109,   // "Q2System"
    StringConfirmQuit = 111,       // quit the program?
    StringConfirmMovieStop = 112,  // stop the playing movie?
    StringRestoreFailed = 113,     // error while recovering save data; the game ends
    StringSaveFailed = 114,        // error while saving; the game was not saved
    StringCpuCheckFailed = 122,    // processor extensions could not be confirmed; stop?
};

// The Shift-JIS text of a string id, null when the table has none.
const char* ResourceStringText(int id);

// Zeroes the buffer and copies the string (at most size - 1 bytes). Returns the length
// copied; 0 for a null buffer, a size below 1 or an unknown id.
int LoadResourceString(char* buffer, int size, int id);

// Shows the string as text with string 103 as caption (each through a 512-byte buffer) in a
// message box of the given owner window and style (plat::kMb...). Returns the button.
int ShowResourceMessage(plat::Window* ownerWindow, int id, uint32_t style);

} // namespace q2
