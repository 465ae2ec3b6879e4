// The geometry of a sprite: corners around an anchor, the image rectangle they show, angles,
// scales and depth, and the per-row spans that the compositor draws from.
#pragma once

#include <cstdint>

namespace q2 {

struct CameraRecord;

constexpr int SpanTableRows = 600;
constexpr int16_t SpanRowEmptyLeft = 0x7FFF;
constexpr int16_t SpanRowEmptyRight = -0x8000;

// One screen row of a projected sprite. RightX is the span's end: the pixel there is not drawn.
// Coordinates are 16.16 image positions at the two ends.
struct SpanRow {
    int16_t LeftX;
    int16_t RightX;
    int32_t LeftU;
    int32_t LeftV;
    int32_t RightU;
    int32_t RightV;
};

// Row r is screen row r (or image row r when a sprite is drawn into an image).
struct SpanTable {
    SpanRow Rows[SpanTableRows];
    int32_t Length[SpanTableRows]; // pixels in the span, 0 for an empty row
    int32_t UStart[SpanTableRows]; // 16.16 image x at the first pixel
    int32_t VStart[SpanTableRows];
    int32_t DU[SpanTableRows]; // 16.16 image step per screen pixel
    int32_t DV[SpanTableRows];
    // Rows outside [FilledTop, FilledBottom) hold no span (empty row, zero fields) since the last
    // BuildSpanTable. Cleared: 0 until the first build has cleared every row.
    int32_t FilledTop;
    int32_t FilledBottom;
    int32_t Cleared;
};

struct SpriteTransform {
    int32_t CornerCount;  // 4 for a quad, 3 for a triangle
    double Corners[4][3]; // x right, y up, z away from the viewer; 0 top-left, clockwise
    int32_t Width;        // size of the source picture the quad was set up for
    int32_t Height;
    int16_t U[4];       // source column of each corner
    int16_t V[4];       // source row of each corner
    int16_t ScreenX[4]; // written by ProjectSprite
    int16_t ScreenY[4];
    double Reserved0[2];   // carried into the saved transform block only
    double Depth;          // used only under a camera
    double ExactAngles[3]; // as the rotate action steps them
    int32_t Angles[3];     // whole degrees; the projection uses these
    int32_t Scales[3];     // per mille
    double AnchorX;        // from the picture's top-left, x rightward, y downward
    double AnchorY;
    double Reserved1; // carried into the saved transform block only
    SpanTable Spans;
};

using Matrix4 = double[4][4];

int InitSpriteTransform(int32_t width, int32_t height, SpriteTransform* transform);
// 0 when a word is missing or longer than 15 characters; the caller projects again.
int SetSpriteAnchor(const char* xWord, const char* yWord, int32_t width, int32_t height,
                    SpriteTransform* transform);
// Projects the corners for a sprite at screen (x, y) and rebuilds the span table's first rows.
void ProjectSprite(SpriteTransform* transform, const CameraRecord* camera, int rows, int32_t x,
                   int32_t y);

void BuildSpanTable(SpriteTransform* transform, int rows);
// One edge of the projected polygon between corners a and b of the transform.
void ScanEdge(SpriteTransform* transform, int a, int b, int rows);
void ClearSpanRows(SpanTable* table, int rows);

void BuildRotationMatrix(int32_t xAngle, int32_t yAngle, int32_t zAngle, Matrix4 out);
void MultiplyMatrix4(const Matrix4 a, const Matrix4 b, Matrix4 out);
void CopyMatrix4(const Matrix4 from, Matrix4 to);

// One row of a span table clipped to columns left .. right - 1: pixels start .. end - 1, the
// texel position at start and the steps. Positions wrap as 32-bit words, as per-pixel steps do.
struct SpanCursor {
    int start;
    int end;
    uint32_t u;
    uint32_t v;
    int32_t du;
    int32_t dv;
};

// 0 when the row is empty or lies outside the columns. Advancing to the first column is an exact
// 64-bit product, so no placement overflows.
int ClipSpanRow(const SpanTable& table, int row, int left, int right, SpanCursor* cursor);

// (a * b) >> 16 through a 64-bit product, shifted arithmetically.
inline int32_t FixedMul(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 16);
}

} // namespace q2
