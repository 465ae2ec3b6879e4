#pragma once
// The window-mode movie: a film played over the game window on its script thread.
#include <cstdint>

namespace q2 {

// Window movie states.
inline constexpr int32_t WindowMovieNone = 0; // stopped, or no window movie
inline constexpr int32_t WindowMovieRunning = 1;
inline constexpr int32_t WindowMoviePaused = 256;

// Plays the film over the whole game picture with its sound, and returns once it has ended,
// was stopped or the program quits: 1. 0 at once when a window movie already plays or the film
// cannot be opened. The game window's procedure is the movie procedure meanwhile (switched
// without WindowLock). breakable 1 lets a click offer to stop it.
int PlayWindowMovie(const char* name, int32_t breakable);

// Act on the window movie (for the movie window procedure, from any thread); 0 when no window
// movie exists.
int StopWindowMovie();
int PauseWindowMovie();
int RunWindowMovie();
// 1 when the playing film was started as one a click may stop.
int WindowMovieIsBreakable();
// WindowMovieNone, WindowMovieRunning or WindowMoviePaused.
int32_t WindowMovieState();

} // namespace q2
