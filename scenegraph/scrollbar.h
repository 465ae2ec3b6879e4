#pragma once
// Scroll-bar nodes.

namespace q2 {

// The knob position (knob index / last index) of the first scroll bar at the path in any tree;
// 0 without one.
double ScrollbarPosition(const char* path);

} // namespace q2
