// The software cube: which face a view direction shows and how it is turned, the field of view,
// culling of faces seen from behind, and the face checks at creation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/cube_renderer.h"
#include "graphics/image.h"
#include "graphics/sprite.h"

namespace q2 {
namespace {

// Face f, quadrant q (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right of its picture):
// red tells the face, green the quadrant.
uint32_t FaceColour(int face, int quadrant) {
    return 0xFF000000u | static_cast<uint32_t>(face * 40 + 10) << 16 |
           static_cast<uint32_t>(quadrant * 60 + 10) << 8 | 200u;
}

struct Faces {
    Image* Images[CubeFaceCount] = {};
    explicit Faces(int size, int squareTexels = 0) {
        for (int f = 0; f < CubeFaceCount; ++f) {
            Images[f] = CreateImage(size, size, 0, 255);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    int q = (y < size / 2 ? 0 : 2) + (x < size / 2 ? 0 : 1);
                    uint32_t c = FaceColour(f, q);
                    if (squareTexels) { // a white square in the middle, black around it
                        bool in = std::abs(2 * x + 1 - size) < squareTexels &&
                                  std::abs(2 * y + 1 - size) < squareTexels;
                        c = in ? 0xFFFFFFFFu : 0xFF000000u;
                    }
                    SetImagePixel(Images[f], x, y, c);
                }
        }
    }
    ~Faces() {
        for (Image*& image : Images)
            DestroyImage(&image);
    }
};

uint32_t Shown(const CubeObject* cube, int x, int y) {
    return ImagePixel(cube->Sprite->Picture, x, y);
}

int RedOf(uint32_t word) {
    return static_cast<int>((word >> 16) & 0xFF);
}

TEST(CubeRenderer, EachViewDirectionShowsItsFaceTheRightWayUp) {
    Faces faces(64);
    CubeObject* cube = CreateCubeObject(faces.Images);
    ASSERT_NE(cube, nullptr);
    struct ViewCase {
        double Yaw, Pitch;
        int Face;
    };
    // Looking down -z at rest; +90 about y turns the view to -x, +90 about x tilts it to +y.
    const ViewCase cases[] = {{0, 0, 0},  {90, 0, 3},  {180, 0, 2}, {270, 0, 1},
                              {0, 90, 4}, {0, -90, 5}, {-90, 0, 1}};
    for (const ViewCase& c : cases) {
        cube->AngleY = c.Yaw;
        cube->AngleX = c.Pitch;
        BuildCubeMatrices(cube);
        // At 60 degrees the face ahead covers the whole picture.
        EXPECT_EQ(DrawCubePicture(cube), 1) << c.Yaw << " " << c.Pitch;
        EXPECT_EQ(RedOf(Shown(cube, 400, 300)), c.Face * 40 + 10) << c.Yaw << " " << c.Pitch;
        const int points[4][2] = {{300, 200}, {500, 200}, {300, 400}, {500, 400}};
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(Shown(cube, points[q][0], points[q][1]), FaceColour(c.Face, q))
                << c.Yaw << " " << c.Pitch << " quadrant " << q;
        EXPECT_EQ(Shown(cube, 0, 0), FaceColour(c.Face, 0));
        EXPECT_EQ(Shown(cube, 799, 599), FaceColour(c.Face, 3));
    }
    FreeCube(&cube);
    EXPECT_EQ(cube, nullptr);
}

TEST(CubeRenderer, ANarrowerFieldOfViewMagnifiesTheFace) {
    // 16 of 64 texels: a square about 250 units wide on the face 500 units ahead.
    Faces faces(64, 16);
    CubeObject* cube = CreateCubeObject(faces.Images);
    ASSERT_NE(cube, nullptr);
    auto whiteSpan = [&](int fov) {
        SetCubeFov(cube, fov);
        DrawCubePicture(cube);
        int span = 0;
        for (int x = 0; x < CubePictureWidth; ++x)
            span += RedOf(Shown(cube, x, 300)) >= 128 ? 1 : 0;
        return span;
    };
    const int span60 = whiteSpan(60);
    const int span30 = whiteSpan(30);
    // The texture runs half a texel in from each edge, so 63 texel steps span the 1000 units
    // of a face and the 16 white texels (edge to edge at half brightness) 16 / 63 * 1000 units.
    // On screen: width / 500 * cot(fov / 2) / (4 / 3) * 400 pixels.
    auto expected = [](double fov) {
        const double width = 16.0 / 63.0 * 1000.0;
        return width / 500.0 / std::tan(fov * M_PI / 360) / (4.0 / 3.0) * 400;
    };
    EXPECT_NEAR(span60, expected(60), 3);
    EXPECT_NEAR(span30, expected(30), 3);
    EXPECT_NEAR(static_cast<double>(span60) / span30,
                std::tan(15 * M_PI / 180) / std::tan(30 * M_PI / 180), 0.01);
    FreeCube(&cube);
}

TEST(CubeRenderer, FieldOfViewIsClampedToOneThrough179Degrees) {
    Faces faces(16);
    CubeObject* cube = CreateCubeObject(faces.Images);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->Fov, 60);
    const int32_t cases[][2] = {{30, 30},   {0, 1},     {-5, 1},    {1, 1},
                                {179, 179}, {180, 179}, {1000, 179}};
    for (const auto& c : cases) {
        EXPECT_EQ(SetCubeFov(cube, c[0]), 1);
        EXPECT_EQ(cube->Fov, c[1]) << c[0];
        EXPECT_EQ(cube->Valid, 1);
        // cot(fov / 2) is the vertical scale of the projection.
        EXPECT_NEAR(cube->Projection.m[1][1], 1 / std::tan(c[1] * M_PI / 360),
                    1e-3 * cube->Projection.m[1][1])
            << c[0];
    }
    EXPECT_EQ(SetCubeFov(nullptr, 30), 0);
    FreeCube(&cube);
}

TEST(CubeRenderer, FacesSeenFromBehindAreCulled) {
    Faces faces(32);
    CubeObject* cube = CreateCubeObject(faces.Images);
    ASSERT_NE(cube, nullptr);
    // Outside the cube, behind its back face: that face turns its back to the camera, so the
    // inside of the front face shows through it.
    cube->Z = 1500;
    BuildCubeMatrices(cube);
    DrawCubePicture(cube);
    EXPECT_EQ(RedOf(Shown(cube, 400, 300)), 0 * 40 + 10);
    // Far outside the picture's middle the cube does not reach: the clear colour.
    EXPECT_EQ(Shown(cube, 2, 2), 0xFF000000u);
    FreeCube(&cube);
}

TEST(CubeRenderer, CameraMatricesInvertEachOther) {
    Faces faces(16);
    CubeObject* cube = CreateCubeObject(faces.Images);
    ASSERT_NE(cube, nullptr);
    cube->X = 120;
    cube->Y = -40;
    cube->Z = 75;
    cube->AngleX = 20;
    cube->AngleY = 135;
    cube->AngleZ = -30;
    cube->ScaleX = 2000;
    cube->ScaleY = 500;
    BuildCubeMatrices(cube);
    CubeMatrix product = CubeMultiply(cube->Camera, cube->View);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(product.m[i][j], i == j ? 1 : 0, 1e-4) << i << "," << j;
    // The camera stands at its translation, scaled.
    EXPECT_NEAR(cube->Camera.m[3][0], 240, 1e-3);
    EXPECT_NEAR(cube->Camera.m[3][1], -20, 1e-3);
    EXPECT_NEAR(cube->Camera.m[3][2], 75, 1e-3);
    FreeCube(&cube);
}

TEST(CubeRenderer, OnlySixSquaresOfOneSizeMakeACube) {
    Faces good(256);
    CubeObject* cube = CreateCubeObject(good.Images);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->Sprite->Picture->original_width, 800);
    EXPECT_EQ(cube->Sprite->Picture->original_height, 600);
    EXPECT_EQ(cube->Sprite->Opacity, 255);
    EXPECT_EQ(cube->Destroy(&cube), 1);

    Image* wide = CreateImage(256, 128, 0, 255);
    Image* small = CreateImage(128, 128, 0, 255);
    for (int slot = 0; slot < CubeFaceCount; ++slot) {
        for (Image* bad : {wide, small, static_cast<Image*>(nullptr)}) {
            const Image* faces[CubeFaceCount];
            for (int f = 0; f < CubeFaceCount; ++f)
                faces[f] = f == slot ? bad : good.Images[f];
            EXPECT_EQ(CreateCubeObject(faces), nullptr) << slot;
        }
    }
    EXPECT_EQ(CreateCubeObject(nullptr), nullptr);
    EXPECT_EQ(FreeCube(nullptr), 0);
    DestroyImage(&wide);
    DestroyImage(&small);
}

} // namespace
} // namespace q2
