// Point lists for things that move: a 3-D line, a cubic Bezier curve and a midpoint circle.
// The caller owns the array and gives enough room.
#pragma once

#include <cstdint>

#include "graphics/sprite.h"

namespace q2 {

// Writes max(|dx|, |dy|, |dz|) points from the start toward the end, the end itself excluded,
// at most capacity of them, and gives their number; nothing when points is null or the ends
// coincide.
int LinePoints3D(SourcePoint* points, int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1,
                 int32_t z1, int32_t capacity = INT32_MAX);
// Writes n points of the curve for t = i / n (x and y only) and gives n; nothing for n <= 0.
int BezierPoints(SourcePoint* points, int32_t p0x, int32_t p0y, int32_t p1x, int32_t p1y,
                 int32_t p2x, int32_t p2y, int32_t p3x, int32_t p3y, int32_t n);
// Writes the eight octants of the circle (x and y only) and gives the number of points.
int CirclePoints(int32_t diameter, SourcePoint* points);

} // namespace q2
