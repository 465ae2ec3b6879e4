/*
 * Fills caller-owned arrays with integer points along a straight line, a cubic curve or a circle,
 * with one independent function for each shape and no state shared between them. The line and the
 * circle advance by integer error terms, while the curve evaluates its polynomial in doubles. Only
 * the line takes a capacity; for the other two the array must already be large enough.
 */
#include "graphics/path_points.h"

#include <cstdlib>

namespace q2 {

namespace {

struct Axis {
    int64_t* value;
    int64_t end;
    int64_t step;
    int64_t distance;
};

} // namespace

int LinePoints3D(SourcePoint* points, int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1,
                 int32_t z1, int32_t capacity) {
    if (points == nullptr || capacity <= 0)
        return 0;
    // 64-bit coordinates so that distances between extreme int32 ends cannot overflow.
    int64_t x = x0, y = y0, z = z0;
    Axis axes[3] = {{&x, x1, x0 < x1 ? 1 : -1, std::llabs(int64_t{x1} - x0)},
                    {&y, y1, y0 < y1 ? 1 : -1, std::llabs(int64_t{y1} - y0)},
                    {&z, z1, z0 < z1 ? 1 : -1, std::llabs(int64_t{z1} - z0)}};
    int major = 0; // ties go to x, then y
    if (axes[1].distance > axes[major].distance)
        major = 1;
    if (axes[2].distance > axes[major].distance)
        major = 2;
    // The longest axis moves on every pass; b and c take the other two in x, y, z order, so a
    // major axis of y leaves b on x and c on z.
    Axis& a = axes[major];
    Axis& b = axes[major == 0 ? 1 : 0];
    Axis& c = axes[major == 2 ? 1 : 2];
    if (a.distance == 0)
        return 0;
    // Starting at minus the major distance makes a minor axis step once it is halfway to its next
    // integer. From (0, 0) to (4, 2) the error goes -4, 0 (step, back to -8), -4, 0 (step), which
    // gives (0, 0), (1, 1), (2, 1), (3, 2). No minor distance exceeds the major one, so one step
    // per pass is enough.
    int64_t errorB = -a.distance, errorC = -a.distance;
    int32_t count = 0;
    while (*a.value != a.end && count < capacity) {
        ++count;
        *points++ =
            SourcePoint{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z)};
        *a.value += a.step;
        errorB += 2 * b.distance;
        errorC += 2 * c.distance;
        if (errorB >= 0) {
            *b.value += b.step;
            errorB -= 2 * a.distance;
        }
        if (errorC >= 0) {
            *c.value += c.step;
            errorC -= 2 * a.distance;
        }
    }
    return count;
}

int BezierPoints(SourcePoint* points, int32_t p0x, int32_t p0y, int32_t p1x, int32_t p1y,
                 int32_t p2x, int32_t p2y, int32_t p3x, int32_t p3y, int32_t n) {
    if (points == nullptr || n <= 0)
        return 0;
    for (int32_t i = 0; i < n; ++i) {
        // t stops short of 1, so the curve's end point is not written: n = 4 gives 0, 0.25, 0.5
        // and 0.75. The casts below cut toward zero and do not round.
        const double t = static_cast<double>(i) / n;
        const double s = 1.0 - t;
        const double k0 = s * s * s, k1 = 3 * s * s * t, k2 = 3 * s * t * t, k3 = t * t * t;
        points[i].x = static_cast<int32_t>(p0x * k0 + p1x * k1 + p2x * k2 + p3x * k3);
        points[i].y = static_cast<int32_t>(p0y * k0 + p1y * k1 + p2y * k2 + p3y * k3);
    }
    return n;
}

int CirclePoints(int32_t diameter, SourcePoint* points) {
    const int32_t d = diameter;
    // The radius stops growing at 399 and the centre takes up the rest: a diameter of 100 gives r
    // = 49 and centre (399, 49), while 1000 gives r = 399 and centre (399, 499).
    const int32_t r = d <= 800 ? (d - 1) >> 1 : 399;
    const int32_t cx = d < 800 ? r + ((800 - d) >> 1) : r;
    const int32_t cy = d <= 800 ? r : r + ((d - 800) >> 1);
    int written = 0;
    for (int octant = 0; octant < 8; ++octant) {
        // Each octant repeats the same walk and only the mirroring differs. With r = 2 it visits
        // (i, y) = (0, 2) and (1, 2), then stops at y = 1, i = 2, so 16 points in all. Octants
        // meet on shared points, which are written twice.
        int32_t i = 0, y = r, e = 3 - 2 * r;
        while (y >= i) {
            int32_t px = 0, py = 0;
            switch (octant) {
            case 0:
                px = cx - y;
                py = cy + i;
                break;
            case 1:
                px = cx - i;
                py = cy + y;
                break;
            case 2:
                px = cx + i;
                py = cy + y;
                break;
            case 3:
                px = cx + y;
                py = cy + i;
                break;
            case 4:
                px = cx + y;
                py = cy - i;
                break;
            case 5:
                px = cx + i;
                py = cy - y;
                break;
            case 6:
                px = cx - i;
                py = cy - y;
                break;
            default:
                px = cx - y;
                py = cy - i;
                break;
            }
            // A null array still runs the whole walk, so the return value can be used to size the
            // array first.
            if (points != nullptr) {
                points[written].x = px;
                points[written].y = py;
            }
            ++written;
            if (e >= 0) {
                // y and i change before they enter e; the constants are right only for the new
                // values.
                --y;
                e -= 4 * y;
            }
            ++i;
            e += 4 * i + 2;
        }
    }
    return written;
}

} // namespace q2
