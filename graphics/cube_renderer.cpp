/*
 * Draws the inside of a textured cube in software. CreateCubeObject copies the six pictures, lays
 * out the corners and builds the matrices; DrawCubePicture then joins World, View and Projection
 * into one transform and sends the faces through it. A face becomes two triangles, which are
 * clipped in clip space, divided by w and filled pixel by pixel. There is no depth buffer:
 * triangles facing away are culled, and the faces left over from a box do not cover one another.
 * The matrices hold copies of position, angles, scale and field of view, so after a direct change
 * to those fields BuildCubeMatrices has to run before the next drawing.
 */
#include "graphics/cube_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "graphics/image.h"
#include "graphics/sprite.h"

namespace q2 {
namespace {

constexpr float H = CubeHalfSide;

// Corners of each face: top-left, bottom-left, top-right, bottom-right of its picture as seen
// from inside (see the header for the layout).
constexpr float FaceCorners[CubeFaceCount][4][3] = {
    {{-H, H, -H}, {-H, -H, -H}, {H, H, -H}, {H, -H, -H}}, // 0 front, z = -500
    {{H, H, -H}, {H, -H, -H}, {H, H, H}, {H, -H, H}},     // 1 right, x = +500
    {{H, H, H}, {H, -H, H}, {-H, H, H}, {-H, -H, H}},     // 2 back, z = +500
    {{-H, H, H}, {-H, -H, H}, {-H, H, -H}, {-H, -H, -H}}, // 3 left, x = -500
    {{-H, H, H}, {-H, H, -H}, {H, H, H}, {H, H, -H}},     // 4 top, y = +500
    {{-H, -H, -H}, {-H, -H, H}, {H, -H, -H}, {H, -H, H}}, // 5 bottom, y = -500
};

CubeMatrix scaling(float x, float y, float z) {
    CubeMatrix m = CubeIdentity();
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    return m;
}

// The offsets sit in the last row because points are rows: the 1 in a point's fourth place picks
// that row up.
CubeMatrix translation(float x, float y, float z) {
    CubeMatrix m = CubeIdentity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Rotations about x, y and z by an angle in degrees (row-vector, right-handed).
CubeMatrix rotation_matrix(int axis, double degrees) {
    const auto c = static_cast<float>(std::cos(degrees * std::numbers::pi / 180));
    const auto s = static_cast<float>(std::sin(degrees * std::numbers::pi / 180));
    CubeMatrix m = CubeIdentity();
    // For axis 1 (y) this gives a = 2 and b = 0. At 90 degrees the view direction (0, 0, -1) then
    // becomes (-1, 0, 0), which is face 3, as the header says.
    const int a = (axis + 1) % 3; // the two axes the rotation turns into each other
    const int b = (axis + 2) % 3;
    m.m[a][a] = c;
    m.m[a][b] = s;
    m.m[b][a] = -s;
    m.m[b][b] = c;
    return m;
}

CubeMatrix perspective_fov_rh(double fovDegrees, double aspect, double zn, double zf) {
    // Dividing by 360 instead of 180 halves the angle while turning it into radians. For 60
    // degrees yScale is 1 / tan(30°), about 1.732, and at 4:3 the x scale is about 1.299.
    const double yScale = 1.0 / std::tan(fovDegrees * std::numbers::pi / 360);
    CubeMatrix m{};
    m.m[0][0] = static_cast<float>(yScale / aspect);
    m.m[1][1] = static_cast<float>(yScale);
    // Together with the terms below, a point at z = -zn gets depth 0 and one at z = -zf gets depth
    // equal to w, the range that plane_distance clips to. The -1 makes w the distance in front of
    // the camera.
    m.m[2][2] = static_cast<float>(zf / (zn - zf));
    m.m[2][3] = -1;
    m.m[3][2] = static_cast<float>(zn * zf / (zn - zf));
    return m;
}

// A corner in clip space with its texture coordinates.
struct ClipVertex {
    double p[4];
    double u, v;
};

// Texture coordinates may be mixed linearly here because this happens before the division by w;
// afterwards they would need the ScreenVertex form.
ClipVertex lerp(const ClipVertex& a, const ClipVertex& b, double t) {
    ClipVertex r;
    for (int i = 0; i < 4; ++i)
        r.p[i] = a.p[i] + (b.p[i] - a.p[i]) * t;
    r.u = a.u + (b.u - a.u) * t;
    r.v = a.v + (b.v - a.v) * t;
    return r;
}

// Signed distance to one plane of the clip volume: 0 <= z <= w, -w <= x, y <= w.
double plane_distance(const ClipVertex& c, int plane) {
    const double* p = c.p;
    switch (plane) {
    case 0:
        return p[2];
    case 1:
        return p[3] - p[2];
    case 2:
        return p[3] + p[0];
    case 3:
        return p[3] - p[0];
    case 4:
        return p[3] + p[1];
    default:
        return p[3] - p[1];
    }
}

// Clips a convex polygon against the clip volume; returns the new corner count.
constexpr int MaxClipCorners = 16;
// Cuts the polygon by one plane after another, each pass reading the result of the last. A plane
// adds at most one corner to a convex polygon, so a triangle ends with no more than 9. The array
// must have room for MaxClipCorners, since the result is written back into it; 0 means nothing is
// left.
int clip_polygon(ClipVertex* poly, int count) {
    ClipVertex out[MaxClipCorners];
    for (int plane = 0; plane < 6 && count > 0; ++plane) {
        int n = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex& a = poly[i];
            const ClipVertex& b = poly[(i + 1) % count];
            const double da = plane_distance(a, plane);
            const double db = plane_distance(b, plane);
            if (da >= 0 && n < MaxClipCorners)
                out[n++] = a;
            // The edge crosses the plane, so the two distances differ and the division is defined.
            // With da = 3 and db = -1 the new corner lies at t = 0.75 from a.
            if ((da >= 0) != (db >= 0) && n < MaxClipCorners)
                out[n++] = lerp(a, b, da / (da - db));
        }
        std::copy(out, out + n, poly);
        count = n;
    }
    return count;
}

// After the division by w, u and v no longer change evenly across the screen, but 1/w, u/w and v/w
// do. The filler interpolates these three and divides to get u and v back.
struct ScreenVertex {
    double x, y;   // pixels, y down
    double rw;     // 1 / w
    double uw, vw; // u / w, v / w
};

uint32_t sample_bilinear(const CubeTexture& t, double u, double v) {
    const int size = t.Size;
    // Texel centres lie at half positions, hence the 0.5. With Size 4, u = 0.5 gives tx = 1.5:
    // texels 1 and 2, half of each. The clamp keeps both neighbours inside the picture.
    const double tx = std::clamp(u * size - 0.5, 0.0, static_cast<double>(size - 1));
    const double ty = std::clamp(v * size - 0.5, 0.0, static_cast<double>(size - 1));
    const int x0 = static_cast<int>(tx);
    const int y0 = static_cast<int>(ty);
    const int x1 = std::min(x0 + 1, size - 1);
    const int y1 = std::min(y0 + 1, size - 1);
    // Fractions become 0 to 255 of 256. The four weights add up to 65536, so the shift by 16 below
    // restores the range, 1 << 15 rounds to nearest, and four texels of 255 give exactly 255.
    // Alpha is not sampled; the result is opaque.
    const auto fx = static_cast<int>((tx - x0) * 256);
    const auto fy = static_cast<int>((ty - y0) * 256);
    const uint32_t* row0 = t.Texels + static_cast<size_t>(y0) * size;
    const uint32_t* row1 = t.Texels + static_cast<size_t>(y1) * size;
    const uint32_t c00 = row0[x0], c10 = row0[x1], c01 = row1[x0], c11 = row1[x1];
    uint32_t result = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = static_cast<int>((c00 >> shift) & 0xFF);
        const int b = static_cast<int>((c10 >> shift) & 0xFF);
        const int c = static_cast<int>((c01 >> shift) & 0xFF);
        const int d = static_cast<int>((c11 >> shift) & 0xFF);
        const int top = a * (256 - fx) + b * fx;
        const int bottom = c * (256 - fx) + d * fx;
        const int value = (top * (256 - fy) + bottom * fy + (1 << 15)) >> 16;
        result |= static_cast<uint32_t>(value) << shift;
    }
    return result;
}

// Fills one screen triangle that runs counter-clockwise (y down); pixel centres inside it or on
// its edges are drawn, so faces that share an edge leave no gap.
// Returns the number of pixels drawn.
long fill_triangle(Image* target, const CubeTexture& texture, const ScreenVertex& a,
                   const ScreenVertex& b, const ScreenVertex& c) {
    // Twice the signed area. With y down, (0, 0), (0, 10), (10, 0) runs counter-clockwise and
    // gives -100, so visible triangles are the negative ones.
    const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (area >= 0) // clockwise or degenerate: facing away
        return 0;
    long drawn = 0;
    // The bounding box is held inside the picture, because the loops below index rows and columns
    // without a further check.
    const int minX = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
    const int maxX =
        std::min(CubePictureWidth - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
    const int minY = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
    const int maxY =
        std::min(CubePictureHeight - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
    const double inv = 1.0 / area;
    for (int y = minY; y <= maxY; ++y) {
        const double py = y + 0.5;
        uint8_t* out = target->rows[y];
        for (int x = minX; x <= maxX; ++x) {
            // Pixels are tested at their centre. Dividing by the negative area through inv makes
            // the weights positive inside, and a weight of exactly 0 still counts as inside.
            const double px = x + 0.5;
            // Barycentric weights; all of one sign (here <= 0 times area) inside.
            const double wa = ((b.x - px) * (c.y - py) - (c.x - px) * (b.y - py)) * inv;
            const double wb = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) * inv;
            const double wc = 1.0 - wa - wb;
            if (wa < 0 || wb < 0 || wc < 0)
                continue;
            // All three corners have a positive 1/w after near clipping and the weights are not
            // negative, so rw is above zero for the two divisions.
            const double rw = wa * a.rw + wb * b.rw + wc * c.rw;
            const double u = (wa * a.uw + wb * b.uw + wc * c.uw) / rw;
            const double v = (wa * a.vw + wb * b.vw + wc * c.vw) / rw;
            const uint32_t word = sample_bilinear(texture, u, v);
            std::memcpy(out + static_cast<size_t>(x) * 4, &word, 4);
            ++drawn;
        }
    }
    return drawn;
}

// Takes the face's four corners through the transform, clips them and fills the result. The count
// may include a pixel twice where it lies on an edge shared by two triangles; DrawCubePicture asks
// only whether it is above zero.
long draw_face(CubeObject* cube, const CubeMatrix& transform, int face, Image* target) {
    long drawn = 0;
    // The strip's two triangles, each clipped and drawn as a fan.
    static constexpr int Strip[2][3] = {{0, 1, 2}, {2, 1, 3}};
    for (const auto& tri : Strip) {
        ClipVertex poly[MaxClipCorners];
        for (int k = 0; k < 3; ++k) {
            const CubeVertex& v = cube->Vertices[face * 4 + tri[k]];
            const double in[4] = {v.x, v.y, v.z, 1.0};
            for (int j = 0; j < 4; ++j) {
                double sum = 0;
                for (int i = 0; i < 4; ++i)
                    sum += in[i] * transform.m[i][j];
                poly[k].p[j] = sum;
            }
            poly[k].u = v.u;
            poly[k].v = v.v;
        }
        const int count = clip_polygon(poly, 3);
        ScreenVertex screen[MaxClipCorners];
        for (int i = 0; i < count; ++i) {
            const double rw = 1.0 / poly[i].p[3];
            // Maps -1..1 to the picture: x = 0 lands on column 400. For y the sign is turned,
            // since clip space has y up and the picture y down, so y = 1 is row 0.
            screen[i].x = (poly[i].p[0] * rw + 1) * 0.5 * CubePictureWidth;
            screen[i].y = (1 - poly[i].p[1] * rw) * 0.5 * CubePictureHeight;
            screen[i].rw = rw;
            screen[i].uw = poly[i].u * rw;
            screen[i].vw = poly[i].v * rw;
        }
        // The clipped polygon is convex, so a fan from its first corner covers it. Fewer than
        // three corners draw nothing.
        for (int i = 1; i + 1 < count; ++i)
            drawn +=
                fill_triangle(target, cube->Textures[face], screen[0], screen[i], screen[i + 1]);
    }
    return drawn;
}

// Works on a half-built cube too: textures not reached yet are null, and deleting null does
// nothing.
void free_textures(CubeObject* cube) {
    for (CubeTexture& t : cube->Textures) {
        delete[] t.Texels;
        t.Texels = nullptr;
    }
}

} // namespace

CubeMatrix CubeIdentity() {
    CubeMatrix m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1;
    return m;
}

// The product is collected in r and returned, so the target may be one of the factors, as in
// BuildCubeMatrices.
CubeMatrix CubeMultiply(const CubeMatrix& a, const CubeMatrix& b) {
    CubeMatrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += static_cast<double>(a.m[i][k]) * b.m[k][j];
            r.m[i][j] = static_cast<float>(sum);
        }
    return r;
}

// Gauss-Jordan elimination on the matrix with the identity beside it: the left half is turned into
// the identity, and the right half becomes the inverse. The input is copied first.
int CubeInvert(const CubeMatrix& in, CubeMatrix* out) {
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = in.m[i][j];
            a[i][j + 4] = i == j ? 1 : 0;
        }
    for (int col = 0; col < 4; ++col) {
        // The largest remaining entry of the column becomes the pivot. This avoids dividing by a
        // zero that another row could replace and keeps rounding errors small.
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        if (std::fabs(a[pivot][col]) < 1e-12) {
            *out = CubeIdentity();
            return 0;
        }
        std::swap(a[col], a[pivot]);
        const double scale = 1.0 / a[col][col];
        for (double& x : a[col])
            x *= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == col)
                continue;
            // Copied before the loop because the loop clears a[r][col] itself on the way.
            const double f = a[r][col];
            for (int j = 0; j < 8; ++j)
                a[r][j] -= f * a[col][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[i][j] = static_cast<float>(a[i][j + 4]);
    return 1;
}

CubeObject* CreateCubeObject(const Image* const faces[CubeFaceCount]) {
    const int32_t size = faces && faces[0] ? faces[0]->width : 0;
    for (int f = 0; f < CubeFaceCount; ++f) {
        const Image* face = faces ? faces[f] : nullptr;
        if (!face || !face->rows || face->width != face->height || face->width != size || size <= 0)
            return nullptr;
    }
    // The braces zero the record, so FreeCube can clean up from any failure point below.
    auto* cube = new (std::nothrow) CubeObject{};
    if (!cube)
        return nullptr;
    cube->Fov = CubeDefaultFov;
    cube->ScaleX = cube->ScaleY = cube->ScaleZ = 1000;
    cube->Destroy = FreeCube;
    for (int f = 0; f < CubeFaceCount; ++f) {
        CubeTexture& t = cube->Textures[f];
        t.Size = size;
        t.Texels = new (std::nothrow) uint32_t[static_cast<size_t>(size) * size];
        if (!t.Texels) {
            FreeCube(&cube);
            return nullptr;
        }
        for (int y = 0; y < size; ++y)
            std::memcpy(t.Texels + static_cast<size_t>(y) * size, faces[f]->rows[y],
                        static_cast<size_t>(size) * 4);
    }
    cube->Sprite = CreateBlankSprite(CubePictureWidth, CubePictureHeight, 0, 255);
    if (!cube->Sprite) {
        FreeCube(&cube);
        return nullptr;
    }
    // Half a texel in from each edge, so bilinear filtering never reaches past the picture.
    const float low = 0.5f / static_cast<float>(size);
    const float high = 1.0f - low;
    for (int f = 0; f < CubeFaceCount; ++f)
        for (int k = 0; k < 4; ++k) {
            // Corners 0 and 1 are the left ones, 0 and 2 the top ones, matching FaceCorners. With
            // Size 256, u = low puts the sample exactly on texel 0 and u = high on texel 255.
            CubeVertex& v = cube->Vertices[f * 4 + k];
            v.x = FaceCorners[f][k][0];
            v.y = FaceCorners[f][k][1];
            v.z = FaceCorners[f][k][2];
            v.u = k < 2 ? low : high;
            v.v = k % 2 == 0 ? low : high;
        }
    cube->World = cube->View = cube->Camera = cube->Projection = CubeIdentity();
    BuildCubeMatrices(cube);
    return cube;
}

// Has the signature of CubeDestroySlot and is installed as such. Clearing the caller's pointer
// makes a second call return 0.
int FreeCube(CubeObject** cube) {
    if (!cube || !*cube)
        return 0;
    free_textures(*cube);
    if ((*cube)->Sprite)
        DestroySprite(&(*cube)->Sprite);
    delete *cube;
    *cube = nullptr;
    return 1;
}

// Each new factor goes on the left, so for a row vector the last one acts first: z, y and x
// rotation, then translation, then scaling. The position is therefore scaled as well: X = 100 with
// ScaleX = 2000 puts the camera at 200.
int BuildCubeMatrices(CubeObject* cube) {
    if (!cube)
        return 0;
    CubeMatrix camera = CubeIdentity();
    camera = CubeMultiply(
        scaling(cube->ScaleX / 1000.0f, cube->ScaleY / 1000.0f, cube->ScaleZ / 1000.0f), camera);
    camera = CubeMultiply(translation(static_cast<float>(cube->X), static_cast<float>(cube->Y),
                                      static_cast<float>(cube->Z)),
                          camera);
    camera = CubeMultiply(rotation_matrix(0, cube->AngleX), camera);
    camera = CubeMultiply(rotation_matrix(1, cube->AngleY), camera);
    camera = CubeMultiply(rotation_matrix(2, cube->AngleZ), camera);
    cube->Camera = camera;
    // A zero scale leaves no inverse: the view stays the identity.
    CubeInvert(camera, &cube->View);
    cube->Projection = perspective_fov_rh(cube->Fov, 4.0 / 3.0, CubeNearPlane, CubeFarPlane);
    cube->Valid = 1;
    return 1;
}

int SetCubeFov(CubeObject* cube, int32_t degrees) {
    if (!cube)
        return 0;
    // At 0 degrees the tangent in the projection would be zero and at 180 it would run off to
    // infinity; the limits stay clear of both.
    cube->Fov = std::clamp(degrees, CubeMinFov, CubeMaxFov);
    return BuildCubeMatrices(cube);
}

// A cube that is not valid returns before the clearing, so its picture keeps the last drawing.
int DrawCubePicture(CubeObject* cube) {
    if (!cube || !cube->Valid || !cube->Sprite || !cube->Sprite->Picture)
        return 0;
    Image* target = cube->Sprite->Picture;
    for (int y = 0; y < CubePictureHeight; ++y)
        for (int x = 0; x < CubePictureWidth; ++x)
            SetImagePixel(target, x, y, 0xFF000000u);
    // World to camera to clip space, joined once here and used for all the faces.
    const CubeMatrix transform =
        CubeMultiply(CubeMultiply(cube->World, cube->View), cube->Projection);
    int drawn = 0;
    for (int face = 0; face < CubeFaceCount; ++face)
        drawn += draw_face(cube, transform, face, target) > 0 ? 1 : 0;
    return drawn;
}

} // namespace q2
