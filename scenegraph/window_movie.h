#pragma once
// The window-mode movie: a film played over the game window on its script thread.

namespace q2 {

// Act on the window movie's graph (for the movie window procedure); 0 when no window movie
// exists or the call failed.
int StopWindowMovie();
int PauseWindowMovie();
int RunWindowMovie();
// 1 when the playing film was started as one a click may stop.
int WindowMovieIsBreakable();

} // namespace q2
