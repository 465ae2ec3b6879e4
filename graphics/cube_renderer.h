#pragma once
// The cube: six square pictures as the inside faces of a cube from -500 to 500 on each axis,
// seen through a camera and drawn by our own rasteriser into an 800x600 opaque picture that is
// composed like any sprite.
//
// Matrices are row-vector (a point is a row, p' = p * M), the world right-handed, the camera
// looking down -z with +y up. With no rotation the camera, at the centre, faces face 0;
// a rotation about y by +90 degrees turns it to face 3, +180 to face 2, +270 to face 1; a
// rotation about x by +90 degrees looks up at face 4, -90 down at face 5.
//
// Face order and where each lies:
//   0 front  z = -500      1 right  x = +500      2 back   z = +500
//   3 left   x = -500      4 top    y = +500      5 bottom y = -500
// Each picture is seen from inside the cube the right way up and unmirrored: for the four side
// faces the picture's top row lies along y = +500; the top face's top row lies toward +z and the
// bottom face's toward -z, both with the picture's left toward -x (as the camera sees them on
// tilting up or down from face 0).
//
// Winding: the four corners of a face are stored top-left, bottom-left, top-right,
// bottom-right of its picture, a strip of two triangles (0, 1, 2) and (2, 1, 3). Seen from
// inside both run counter-clockwise on the screen (y down); a triangle that appears clockwise
// faces away from the camera and is culled.
#include <cstdint>

namespace q2 {

struct Image;
struct Sprite;

inline constexpr int CubeFaceCount = 6;
inline constexpr int CubeVertexCount = 24;
inline constexpr int32_t CubePictureWidth = 800;
inline constexpr int32_t CubePictureHeight = 600;
inline constexpr float CubeHalfSide = 500.0f;
inline constexpr float CubeNearPlane = 0.1f;
inline constexpr float CubeFarPlane = 2000.0f;
inline constexpr int32_t CubeDefaultFov = 60;
inline constexpr int32_t CubeMinFov = 1;
inline constexpr int32_t CubeMaxFov = 179;

struct CubeMatrix {
    float m[4][4];
};

struct CubeVertex {
    float x, y, z, u, v;
};

struct CubeTexture {
    int32_t Size;     // width and height
    uint32_t* Texels; // Size * Size words 0xAARRGGBB, top row first
};

struct CubeObject;
using CubeDestroySlot = int (*)(CubeObject** cube);

struct CubeObject {
    int32_t Valid;
    int32_t Fov;
    int32_t X, Y, Z;
    double AngleX, AngleY, AngleZ;
    int32_t TurnX, TurnY, TurnZ;
    int32_t ScaleX, ScaleY, ScaleZ; // per mille
    CubeVertex Vertices[CubeVertexCount];
    CubeMatrix World;
    CubeMatrix View;
    CubeMatrix Camera;
    CubeMatrix Projection;
    CubeTexture Textures[CubeFaceCount];
    struct Sprite* Sprite; // 800x600 opaque, owned by the cube
    CubeDestroySlot Destroy;
};

// A cube over six pictures (copied), which must be squares of one size: field of view 60,
// position and angles 0, scales 1000, matrices built. Null for a missing, non-square or
// unequal face, or short memory.
CubeObject* CreateCubeObject(const Image* const faces[CubeFaceCount]);
// Frees the textures, the sprite and the record and clears the pointer; 0 for null.
int FreeCube(CubeObject** cube);

// Camera = scaling, then translation, then rotations about x, y and z, each multiplied from the
// left; View = its inverse; Projection = right-handed perspective of Fov degrees vertically,
// 4:3, near 0.1, far 2000. Sets Valid. 0 for null.
int BuildCubeMatrices(CubeObject* cube);
// The field of view, clamped to 1..179 degrees, and the matrices rebuilt. 0 for null.
int SetCubeFov(CubeObject* cube, int32_t degrees);

// Draws the cube into its sprite's picture: cleared to opaque black, then each face seen from
// the camera, bilinear and perspective-correct. Nothing while the matrices are not valid.
// Returns the number of faces of which some pixel was drawn.
int DrawCubePicture(CubeObject* cube);

// Matrix helpers (row-vector convention).
CubeMatrix CubeIdentity();
CubeMatrix CubeMultiply(const CubeMatrix& a, const CubeMatrix& b); // a then b
// 0 when the matrix is singular (out is then the identity).
int CubeInvert(const CubeMatrix& in, CubeMatrix* out);

} // namespace q2
