/*
 * Projects a sprite's corners onto the screen and turns the outline into one horizontal span of
 * source coordinates per screen row. InitSpriteTransform and SetSpriteAnchor lay the corners out
 * around the anchor; ProjectSprite scales, rotates, moves and divides them by depth, then has
 * BuildSpanTable scan the edges and derive the steps per pixel. ClipSpanRow afterwards cuts one
 * row of that table to a window. A change to corners, source points, angles, scales or anchor
 * reaches the spans only when ProjectSprite runs again. Matrices act on row vectors: translation
 * sits in row 3, and the right-hand factor applies last.
 */
#include "graphics/sprite_transform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "scenegraph/camera_record.h"

namespace q2 {

namespace {

// Corners nearer to the eye than this are pushed back to it, so the perspective divide stays
// finite whatever depth and camera a script sets.
constexpr double MinProjectedDepth = 1e-3;

int clamp_rows(int rows) {
    return std::clamp(rows, 0, SpanTableRows);
}

// Projected coordinates far off the screen saturate instead of wrapping into view.
int16_t saturate_to_int16(double value) {
    if (!(value > -32768.0)) // also catches NaN
        return -32768;
    if (value > 32767.0)
        return 32767;
    return static_cast<int16_t>(std::trunc(value));
}

int32_t truncating_quotient(int64_t numerator, int64_t denominator) {
    return static_cast<int32_t>(numerator / denominator);
}

// Decimal value of a word the way the anchor words read numbers: optional sign, then digits up
// to the first other character; a word without digits reads as 0.
int64_t read_anchor_number(const char* word) {
    // "30px" reads as 30 and "-5" as -5. The cap on value ends the loop long before int64 could
    // overflow, and a number cut off there is still beyond any int32 width or height it is
    // compared with.
    const char* p = word;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    while (*p >= '0' && *p <= '9' && value < (int64_t{1} << 40))
        value = value * 10 + (*p++ - '0');
    return negative ? -value : value;
}

bool starts_with(const char* word, const char* keyword) {
    return std::strncmp(word, keyword, std::strlen(keyword)) == 0;
}

// Corners run clockwise from the top-left: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
// U and V use the same order.
void set_corners_x(SpriteTransform* t, double left, double right) {
    t->Corners[0][0] = left;
    t->Corners[3][0] = left;
    t->Corners[1][0] = right;
    t->Corners[2][0] = right;
}

void set_corners_y(SpriteTransform* t, double top, double bottom) {
    t->Corners[0][1] = top;
    t->Corners[1][1] = top;
    t->Corners[2][1] = bottom;
    t->Corners[3][1] = bottom;
}

void rotation_from_degrees(double xAngle, double yAngle, double zAngle, Matrix4 m);

void identity(Matrix4 m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = i == j ? 1.0 : 0.0;
}

// Writing the product over its own left operand works because MultiplyMatrix4 finishes the result
// in a local matrix first.
void multiply_into(Matrix4 running, const Matrix4 next) {
    MultiplyMatrix4(running, next, running);
}

void translate(Matrix4 running, double x, double y, double z) {
    Matrix4 t;
    identity(t);
    t[3][0] = x;
    t[3][1] = y;
    t[3][2] = z;
    multiply_into(running, t);
}

} // namespace

int InitSpriteTransform(int32_t width, int32_t height, SpriteTransform* t) {
    // A 64x32 picture gets corners from -32 to 32 across and 16 to -16 down, U from 0 to 63, V
    // from 0 to 31 and the anchor at (32, 16). Scales are in thousandths, so 1000 means unscaled.
    const int32_t w = width >> 1;
    const int32_t h = height >> 1;
    t->Width = width;
    t->Height = height;
    t->CornerCount = 4;
    set_corners_x(t, -w, w);
    set_corners_y(t, h, -h);
    const int16_t lastU = static_cast<int16_t>(width - 1);
    const int16_t lastV = static_cast<int16_t>(height - 1);
    const int16_t u[4] = {0, lastU, lastU, 0};
    const int16_t v[4] = {0, 0, lastV, lastV};
    std::memcpy(t->U, u, sizeof u);
    std::memcpy(t->V, v, sizeof v);
    for (int i = 0; i < 3; ++i) {
        t->ExactAngles[i] = 0;
        t->Angles[i] = 0;
        t->Scales[i] = 1000;
    }
    t->Reserved0[0] = 0;
    t->Reserved0[1] = 0;
    t->Depth = 1000;
    t->AnchorX = w;
    t->AnchorY = h;
    t->Reserved1 = 1000;
    return 1;
}

// The anchor is the point scaling and rotation turn around, so the corners are laid out again
// relative to it: a width of 100 with xWord "30" gives AnchorX 30 and corners from -30 to 70.
// Keywords match as prefixes. A number outside 0..width (or 0..height) leaves that axis's anchor
// and corners as they were, and the result is still 1.
int SetSpriteAnchor(const char* xWord, const char* yWord, int32_t width, int32_t height,
                    SpriteTransform* t) {
    if (xWord == nullptr || yWord == nullptr || *xWord == '\0' || *yWord == '\0' ||
        std::strlen(xWord) > 15 || std::strlen(yWord) > 15)
        return 0;
    t->Width = width;
    t->Height = height;
    const double w = width;
    const double h = height;
    if (starts_with(xWord, "left")) {
        t->AnchorX = 0;
        set_corners_x(t, 0, w);
    } else if (starts_with(xWord, "right")) {
        t->AnchorX = w;
        set_corners_x(t, -w, 0);
    } else if (starts_with(xWord, "center")) {
        t->AnchorX = width >> 1;
        set_corners_x(t, -(width >> 1), width >> 1);
    } else if (int64_t n = read_anchor_number(xWord); n >= 0 && n <= width) {
        t->AnchorX = static_cast<double>(n);
        set_corners_x(t, -static_cast<double>(n), w - static_cast<double>(n));
    }
    if (starts_with(yWord, "top")) {
        t->AnchorY = 0;
        set_corners_y(t, 0, -h);
    } else if (starts_with(yWord, "bottom")) {
        t->AnchorY = h;
        set_corners_y(t, h, 0);
    } else if (starts_with(yWord, "middle")) {
        t->AnchorY = height >> 1;
        set_corners_y(t, height >> 1, -(height >> 1));
    } else if (int64_t n = read_anchor_number(yWord); n >= 0 && n <= height) {
        t->AnchorY = static_cast<double>(n);
        set_corners_y(t, static_cast<double>(n), static_cast<double>(n) - h);
    }
    return 1;
}

void BuildRotationMatrix(int32_t xAngle, int32_t yAngle, int32_t zAngle, Matrix4 m) {
    rotation_from_degrees(xAngle, yAngle, zAngle, m);
}

namespace {

// The product of the x, y and z rotations in that order, so with row vectors the x angle turns the
// corner first and the z angle last. With y pointing up, a z angle of 90 takes (1, 0) to (0, -1),
// which is clockwise on screen.
void rotation_from_degrees(double xAngle, double yAngle, double zAngle, Matrix4 m) {
    const double toRadians = std::numbers::pi / 180.0;
    const double sA = std::sin(xAngle * toRadians), cA = std::cos(xAngle * toRadians);
    const double sB = std::sin(yAngle * toRadians), cB = std::cos(yAngle * toRadians);
    const double sC = std::sin(zAngle * toRadians), cC = std::cos(zAngle * toRadians);
    m[0][0] = cB * cC;
    m[0][1] = -cB * sC;
    m[0][2] = sB;
    m[0][3] = 0;
    m[1][0] = sA * sB * cC + cA * sC;
    m[1][1] = cA * cC - sA * sB * sC;
    m[1][2] = -sA * cB;
    m[1][3] = 0;
    m[2][0] = sA * sC - cA * sB * cC;
    m[2][1] = cA * sB * sC + sA * cC;
    m[2][2] = cA * cB;
    m[2][3] = 0;
    m[3][0] = 0;
    m[3][1] = 0;
    m[3][2] = 0;
    m[3][3] = 1;
}

} // namespace

void MultiplyMatrix4(const Matrix4 a, const Matrix4 b, Matrix4 out) {
    Matrix4 result;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[i][k] * b[k][j];
            result[i][j] = sum;
        }
    CopyMatrix4(result, out);
}

void CopyMatrix4(const Matrix4 from, Matrix4 to) {
    std::memmove(to, from, sizeof(Matrix4));
}

void ProjectSprite(SpriteTransform* t, const CameraRecord* camera, int rows, int32_t x, int32_t y) {
    Matrix4 m;
    identity(m);
    Matrix4 scale;
    identity(scale);
    scale[0][0] = t->Scales[0] / 1000.0;
    scale[1][1] = t->Scales[1] / 1000.0;
    scale[2][2] = t->Scales[2] / 1000.0;
    multiply_into(m, scale);
    Matrix4 rotation;
    if (camera == nullptr) {
        // Without a camera the sprite is pushed to depth 1000 and divided with the same factor, so
        // a flat, unscaled one keeps its size. A 64 pixel wide picture at x = 100 has AnchorX 32
        // and lands on -32 + 132 = 100 and 32 + 132 = 164.
        BuildRotationMatrix(t->Angles[0], t->Angles[1], t->Angles[2], rotation);
        multiply_into(m, rotation);
        translate(m, 0, 0, 1000);
    } else {
        // Differences in double: int32 angles and positions from scripts may be extreme.
        rotation_from_degrees(double(t->Angles[0]) - camera->AngleX,
                              double(t->Angles[1]) - camera->AngleY,
                              double(t->Angles[2]) - camera->AngleZ, rotation);
        multiply_into(m, rotation);
        translate(m, double(x) - camera->X + t->AnchorX, double(camera->Y) - y - t->AnchorY,
                  1000.0 - t->Depth);
    }
    const int count = std::clamp(t->CornerCount, 0, 4);
    for (int i = 0; i < count; ++i) {
        const double* c = t->Corners[i];
        const double px = c[0] * m[0][0] + c[1] * m[1][0] + c[2] * m[2][0] + m[3][0];
        const double py = c[0] * m[0][1] + c[1] * m[1][1] + c[2] * m[2][1] + m[3][1];
        double pz = c[0] * m[0][2] + c[1] * m[1][2] + c[2] * m[2][2] + m[3][2];
        // Written as a negated comparison so that NaN is replaced as well as depths around zero.
        if (!(std::fabs(pz) >= MinProjectedDepth))
            pz = MinProjectedDepth;
        if (camera == nullptr) {
            t->ScreenX[i] = saturate_to_int16(std::trunc(1000.0 * px / pz) +
                                              std::trunc(double(x) + t->AnchorX));
            t->ScreenY[i] = saturate_to_int16(std::trunc(-1000.0 * py / pz) +
                                              std::trunc(double(y) + t->AnchorY));
        } else {
            // The same as 400 + (px - 400) * f / pz, and likewise around 300 for y: the picture
            // grows and shrinks about the screen centre. With f = 1000, pz = 500 and px = 500 the
            // corner lands on 1000 - 400 = 600.
            const double f = camera->Z;
            t->ScreenX[i] = saturate_to_int16(f * px / pz - 400.0 * (f / pz - 1.0));
            t->ScreenY[i] = saturate_to_int16(-f * py / pz - 300.0 * (f / pz - 1.0));
        }
    }
    BuildSpanTable(t, rows);
}

void ClearSpanRows(SpanTable* table, int rows) {
    rows = clamp_rows(rows);
    // ScanEdge only ever widens a row, so a row has to start from these empty markers or it would
    // keep part of the previous outline.
    for (int r = 0; r < rows; ++r)
        table->Rows[r] = SpanRow{SpanRowEmptyLeft, SpanRowEmptyRight, 0, 0, 0, 0};
}

void ScanEdge(SpriteTransform* t, int a, int b, int rows) {
    rows = clamp_rows(rows);
    const int ya = t->ScreenY[a];
    const int yb = t->ScreenY[b];
    if ((ya < 0 && yb < 0) || (ya >= rows && yb >= rows))
        return;
    SpanRow* spans = t->Spans.Rows;
    if (ya == yb) {
        // The rejection above leaves ya within 0..rows-1 here, so the index is valid. Both ends
        // are offered because either may be the left one.
        SpanRow& row = spans[ya];
        for (int end : {a, b}) {
            const int16_t x = t->ScreenX[end];
            const int32_t u = int32_t{t->U[end]} * 65536;
            const int32_t v = int32_t{t->V[end]} * 65536;
            if (x < row.LeftX) {
                row.LeftX = x;
                row.LeftU = u;
                row.LeftV = v;
            }
            if (x > row.RightX) {
                row.RightX = x;
                row.RightU = u;
                row.RightV = v;
            }
        }
        return;
    }
    const int top = ya < yb ? a : b;
    const int bottom = ya < yb ? b : a;
    const int64_t yT = t->ScreenY[top];
    const int64_t yE = t->ScreenY[bottom];
    const int64_t n = yE - yT;
    const int64_t xT = t->ScreenX[top], uT = t->U[top], vT = t->V[top];
    // Steps per row in 16.16. An edge going from x = 0 to 10 over 4 rows steps by 2.5 and gives 0,
    // 2, 5 and 7.
    const int64_t dx = ((t->ScreenX[bottom] - xT) * 65536) / n;
    const int64_t du = ((t->U[bottom] - uT) * 65536) / n;
    const int64_t dvSource = t->V[bottom] - vT;
    // V runs to height - 1 while the edge covers height rows. For 32 rows, 31/32 per row would
    // show source row 0 twice and reach only row 30 on the last step; stepping by exactly one
    // source row keeps an unscaled picture unchanged.
    const int64_t dv =
        (du == 0 && std::llabs(n - dvSource) <= 1) ? 0x10000 : (dvSource * 65536) / n;
    // Rows above the table are skipped by stepping straight to the first visible one; the sums are
    // exact, so this gives the same values as walking them.
    const int64_t first = std::max<int64_t>(yT, 0);
    const int64_t last = std::min<int64_t>(yE, rows); // exclusive
    int64_t X = xT * 65536 + (first - yT) * dx;
    int64_t U = uT * 65536 + (first - yT) * du;
    int64_t V = vT * 65536 + (first - yT) * dv;
    for (int64_t r = first; r < last; ++r, X += dx, U += du, V += dv) {
        SpanRow& row = spans[r];
        const int px = static_cast<int>(X >> 16);
        if (px < row.LeftX) {
            row.LeftX = static_cast<int16_t>(px);
            row.LeftU = static_cast<int32_t>(U);
            row.LeftV = static_cast<int32_t>(V);
        }
        if (px > row.RightX) {
            row.RightX = static_cast<int16_t>(px);
            row.RightU = static_cast<int32_t>(U);
            row.RightV = static_cast<int32_t>(V);
        }
    }
}

// Cuts row r to left..right (right exclusive) and to x >= 0. The cursor may be used only when 1 is
// returned, since start and end are written before the last test can fail.
int ClipSpanRow(const SpanTable& t, int r, int left, int right, SpanCursor* c) {
    if (r < 0 || r >= SpanTableRows)
        return 0;
    const SpanRow& row = t.Rows[r];
    if (row.LeftX >= right || row.RightX < 0 || t.Length[r] == 0)
        return 0;
    c->start = std::max<int>({row.LeftX, 0, left});
    c->end = std::min<int>(row.RightX, right);
    if (c->end <= c->start)
        return 0;
    // Pixels cut off on the left still advance the source: a span starting at x = -20 and shown
    // from 0 begins 20 steps into U and V.
    const int64_t steps = c->start - row.LeftX;
    c->du = t.DU[r];
    c->dv = t.DV[r];
    c->u = static_cast<uint32_t>(static_cast<uint64_t>(t.UStart[r] + steps * c->du));
    c->v = static_cast<uint32_t>(static_cast<uint64_t>(t.VStart[r] + steps * c->dv));
    return 1;
}

void BuildSpanTable(SpriteTransform* t, int rows) {
    rows = clamp_rows(rows);
    SpanTable& s = t->Spans;
    // Only the rows that held a span after the last build, and those the corners reach now, are
    // cleared and measured: the others are empty already. A table of many small pieces (split
    // and turn-over tiles) would otherwise write every row of every piece each frame.
    if (!s.Cleared) {
        // The first build clears the whole table, so every row it leaves empty reads as empty.
        ClearSpanRows(&s, SpanTableRows);
        // ClearSpanRows resets only Rows. Marking the whole table as held makes the measuring loop
        // below zero Length and the steps in all of it too.
        s.FilledTop = 0;
        s.FilledBottom = SpanTableRows;
        s.Cleared = 1;
    }
    const int heldTop = std::clamp(s.FilledTop, 0, SpanTableRows);
    const int heldBottom = std::clamp(s.FilledBottom, heldTop, SpanTableRows);
    for (int r = heldTop; r < std::min(heldBottom, rows); ++r)
        s.Rows[r] = SpanRow{SpanRowEmptyLeft, SpanRowEmptyRight, 0, 0, 0, 0};
    // A quad whose corners all fall on one screen row is seen edge-on and draws nothing, unless
    // its source has a single row (V[3] equals V[0]). FilledTop and FilledBottom stay as they are,
    // so the next build still resets the lengths of the held rows.
    if (t->V[3] != t->V[0] && t->ScreenY[0] == t->ScreenY[1] && t->ScreenY[1] == t->ScreenY[2] &&
        t->ScreenY[2] == t->ScreenY[3])
        return;
    const int count = std::clamp(t->CornerCount, 0, 4);
    int reachTop = rows, reachBottom = 0;
    for (int i = 0; i < count; ++i) {
        // The bottom is exclusive, and the + 1 takes in the lowest corner's own row, where a
        // horizontal edge writes: corners at 10 and 20 reach rows 10 to 20. Corners wholly above
        // or below the table give an empty range.
        reachTop = std::min<int>(reachTop, std::max<int>(t->ScreenY[i], 0));
        reachBottom = std::max<int>(reachBottom, std::min<int>(t->ScreenY[i] + 1, rows));
    }
    for (int r = reachTop; r < reachBottom; ++r)
        s.Rows[r] = SpanRow{SpanRowEmptyLeft, SpanRowEmptyRight, 0, 0, 0, 0};
    for (int i = 0; i < count; ++i)
        ScanEdge(t, i, (i + 1) % count, rows);
    // Held rows the outline has left are measured too, because their old Length must go back to 0.
    const int top = reachTop < reachBottom ? std::min(heldTop, reachTop) : heldTop;
    const int bottom = reachTop < reachBottom ? std::max(heldBottom, reachBottom) : heldBottom;
    int filledTop = SpanTableRows, filledBottom = 0;
    for (int r = top; r < bottom; ++r) {
        const SpanRow& row = s.Rows[r];
        s.Length[r] = s.UStart[r] = s.VStart[r] = s.DU[r] = s.DV[r] = 0;
        // RightX is exclusive, so equal ends hold no pixel. Skipping them also keeps the divisions
        // by length below away from zero.
        if (row.RightX <= row.LeftX)
            continue;
        filledTop = std::min(filledTop, r);
        filledBottom = r + 1;
        const int32_t length = row.RightX - row.LeftX;
        const int64_t uSpan = int64_t{row.RightU} - row.LeftU;
        s.Length[r] = length;
        s.UStart[r] = row.LeftU;
        s.VStart[r] = row.LeftV;
        s.DU[r] = truncating_quotient(uSpan, length);
        s.DV[r] = truncating_quotient(int64_t{row.RightV} - row.LeftV, length);
        const int64_t texels = uSpan >> 16;
        // The horizontal counterpart of the snap in ScanEdge. A 64 pixel wide picture spans U 0 to
        // 63 over 64 pixels, which gives a step of 64512; raising it to 0x10000 makes pixel i show
        // column i.
        if (s.DU[r] != 0x10000 && (length == t->Width || length == t->Width - 1) &&
            (texels == t->Width || texels == t->Width - 1))
            s.DU[r] = 0x10000;
    }
    // Remembered for the next build, which clears these rows first; an empty result is stored as
    // 0..0.
    s.FilledTop = filledBottom > 0 ? filledTop : 0;
    s.FilledBottom = filledBottom;
}

} // namespace q2
