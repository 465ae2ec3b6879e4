#pragma once
// The timed actions of the nodes (moves, fades, zooms, rotations, shakes, transitions).

namespace q2 {

// Lets every action channel of the current draw list advance (1) or holds them (0).
int SetActionsRunning(int on);

} // namespace q2
