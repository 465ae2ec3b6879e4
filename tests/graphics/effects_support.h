// Effect nodes on a stand-in back buffer, a clock of one easing entry per frame, a repeatable
// random generator, and the golden frames both the tests and the regeneration tool make.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/system_settings.h"
#include "graphics/compositor.h"
#include "graphics/effect_states.h"
#include "graphics/effects.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "scenegraph/node_request.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/view_region.h"
#include "scripting/script_variable.h"
#include "tests/graphics/compositor_support.h"
#include "tests/graphics/images_fixtures.h"

namespace q2::test {

// Every clock step moves one easing entry; random numbers come from a fixed sequence of the seed.
inline void OneEntryPerStep(uint32_t* position, int32_t* step, uint32_t) {
    *position += 65536u * static_cast<uint32_t>(*step);
}
inline uint32_t SeededRandom(uint32_t seed) {
    uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return (x & 0x7FFF) + 1;
}

class EffectHooksForTests {
  public:
    EffectHooksForTests() {
        static const EffectHooks hooks{OneEntryPerStep, SeededRandom};
        SetEffectHooks(&hooks);
        BuildEffectTables();
        InitScreenRegion();
        InitFrameRates(Screen());
    }
    ~EffectHooksForTests() { SetEffectHooks(nullptr); }
};

// A node as the creators see it: in the screen region, default slots, its own clock.
class TestNode {
  public:
    TestNode() : node_(std::make_unique<SceneNode>()) {
        node_->ViewRegion = &ScreenRegion;
        node_->NodeSlots.DrawRoutine = DrawSpriteByOpacity;
        node_->EffectUpdate = EffectReturnZero;
        node_->EffectEnd = EffectEndReturnZero;
        node_->Clock = 1000;
    }
    ~TestNode() {
        EndNodeEffect(node_.get());
        if (node_->Sprite)
            node_->Sprite->SpriteDestroy(&node_->Sprite);
    }
    SceneNode* operator->() { return node_.get(); }
    SceneNode* get() { return node_.get(); }

  private:
    std::unique_ptr<SceneNode> node_;
};

// Colour bands that make every displacement visible: x and y ramps in red and green, a blue
// checker.
inline uint32_t PatternPixel(int x, int y) {
    const uint8_t b = ((x / 8 + y / 8) % 2) ? 200 : 40;
    return Bgra(b, static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x * 4), 255);
}

// The node shows an opaque pattern picture of exactly the size (as decoded files have) at (x, y)
// through a sprite owning it.
inline Sprite* GivePicture(SceneNode* node, int32_t width, int32_t height, int32_t x = 0,
                           int32_t y = 0) {
    Image* image = AllocImage();
    AdoptDecodedPixels(image, AllocImagePixels(width, height), width, height, ImageFormatBlank);
    BuildRowTable(image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SetImagePixel(image, x, y, PatternPixel(x, y));
    Sprite* sprite = CreateSpriteForImage(image);
    sprite->OwnsImage = 1;
    node->X = x;
    node->Y = y;
    AdoptNodeSprite(node, sprite);
    return sprite;
}

inline NodeRequest EffectRequest(const char* name, int32_t start, int32_t end, int32_t duration,
                                 int32_t width = 0, int32_t height = 0) {
    NodeRequest request{};
    request.EffectName = name;
    request.StartValue = start;
    request.EndValue = end;
    request.Duration = duration;
    request.AreaWidth = width;
    request.AreaHeight = height;
    return request;
}

// Frames as the render thread runs them: the effect steps, then the node's clock moves 16 ms.
inline void RunFrames(SceneNode* node, int frames) {
    for (int i = 0; i < frames; ++i) {
        if (node->EffectUpdate)
            node->EffectUpdate(node);
        node->Clock += 16;
    }
}

inline void FillBackground(Canvas& canvas) {
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
            canvas.Set(x, y,
                       Bgra(static_cast<uint8_t>(x * 3), 90, static_cast<uint8_t>(y * 3), 255));
}

// Draws the node through its draw routine over a fresh background with the whole screen dirty.
inline void DrawNode(Canvas& canvas, SceneNode* node) {
    FillBackground(canvas);
    Screen().dirty = MakeDirty(0, 0, ScreenWidth - 1, ScreenHeight - 1);
    if (node->Sprite)
        node->NodeSlots.DrawRoutine(node->Sprite, nullptr, nullptr, node->EffectState);
}

// A binary PPM of the canvas rectangle.
inline std::string CropPpm(const Canvas& canvas, int x0, int y0, int width, int height) {
    std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + width; ++x) {
            const uint32_t p = canvas.At(x, y);
            out.push_back(static_cast<char>((p >> 16) & 255));
            out.push_back(static_cast<char>((p >> 8) & 255));
            out.push_back(static_cast<char>(p & 255));
        }
    return out;
}

// A 24-bit BMP of a round drop: white with a soft edge over black.
inline bool WriteDropBmp(const std::string& path) {
    const int side = 8, pitch = side * 3;
    std::vector<uint8_t> file(54 + pitch * side, 0);
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, side);
    put32(22, side);
    file[26] = 1;
    file[28] = 24;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int d = (2 * x - 7) * (2 * x - 7) + (2 * y - 7) * (2 * y - 7);
            const uint8_t v = d < 20 ? 255 : d < 40 ? 160 : 0;
            uint8_t* p = &file[54 + y * pitch + x * 3];
            p[0] = v;
            p[1] = v;
            p[2] = static_cast<uint8_t>(v / 2);
        }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && ok;
}

// The bubble picture FloatBubble loads from "data/particle.png" under the folder: a round,
// pale blue dot whose alpha falls off toward its edge.
inline bool WriteParticlePng(const std::string& folder) {
    const int side = 12;
    fixtures::PngSpec spec;
    spec.width = spec.height = side;
    spec.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int d = (2 * x - 11) * (2 * x - 11) + (2 * y - 11) * (2 * y - 11);
            const uint8_t alpha = d < 40 ? 255 : d < 90 ? 160 : d < 121 ? 60 : 0;
            spec.samples.insert(spec.samples.end(), {200, 230, 255, alpha});
        }
    const fixtures::Bytes png = fixtures::MakePng(spec);
    std::filesystem::create_directories(folder + "/data");
    FILE* f = std::fopen((folder + "/data/particle.png").c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return std::fclose(f) == 0 && ok;
}

// A view region over the golden frame's rectangle only.
inline ViewRegion* GoldenRegion(int32_t width, int32_t height) {
    static ViewRegion region;
    region = ScreenRegion;
    region.Clip = RegionRect{0, 0, width, height};
    region.Visible = region.Bounds = region.Clip;
    region.ClipBytes24 = ByteClipRect{0, 0, width * 3, height};
    region.ClipBytes32 = ByteClipRect{0, 0, width * 4, height};
    return &region;
}

// One golden frame: the effect on a fresh node, drawn after the given number of frames.
struct GoldenFrame {
    const char* File;
    const char* Effect;
    int32_t Start;
    int32_t End;
    int32_t Duration;
    int Frames;
    int32_t SurfaceWidth; // 0: a pattern picture at (8, 6); else a surface of this size
    int32_t SurfaceHeight;
    int32_t PictureHeight = 48; // of the 64-wide pattern picture
};

inline constexpr int GoldenWidth = 80;
inline constexpr int GoldenHeight = 60;

inline const std::vector<GoldenFrame>& GoldenFrames() {
    static const std::vector<GoldenFrame> frames = {
        {"mosaic_end", "Mosaic", 0, 1000, 1000, 61, 0, 0},
        {"mosaic_45", "Mosaic", 0, 1000, 1000, 45, 0, 0},
        {"lowwave_8", "LowWave", 0, 1000, 1000, 8, 0, 0},
        {"middlewave_8", "MiddleWave", 0, 1000, 1000, 8, 0, 0},
        {"highwave_8", "HighWave", 0, 1000, 1000, 8, 0, 0},
        {"superwave_20", "SuperWave", 200, 200, 500, 20, 0, 0},
        {"ripple_12", "Ripple", 1000, 1000, 2000, 12, 0, 0},
        {"softsplit_6", "SoftSplit", 0, 100, 500, 6, 0, 0},
        {"split_6", "Split", 0, 100, 500, 6, 0, 0},
        {"hardsplit_10", "HardSplit", 0, 200, 500, 10, 0, 0},
        // Tiles one row high have no area: the turn-over's picture is 64 rows high.
        {"turnover_10", "TurnOver", 0, 1000, 1000, 10, 0, 0, 64},
        {"turnover_20", "TurnOver", 0, 1000, 1000, 20, 0, 0, 64},
        {"monochrome", "Monochrome", 0, 0, 0, 1, 40, 30},
        {"sepia", "Sepia", 0, 0, 0, 1, 40, 30},
        {"ombrelblue", "OmbrelBlue", 0, 0, 0, 1, 40, 30},
        {"negaposi", "NegaPosi", 0, 0, 0, 1, 40, 30},
        {"rain_9", "Rain", 0, 0, 0, 9, 80, 60},
        {"drop_9", "Drop", 0, 0, 0, 9, 80, 60},
        {"lookuprain", "LookupRain", 0, 0, 0, 1, 80, 60},
        {"spiral_30", "Spiral", 0, 1000, 1000, 30, 0, 0},
        {"spiral_full", "Spiral", 1000, 1000, 1000, 1, 0, 0},
        // Bubbles rise through a region the size of the frame, each at its own speed.
        {"floatbubble_6", "FloatBubble", 0, 0, 0, 6, 0, 0},
    };
    return frames;
}

// The frame of a case as PPM bytes; `folder` takes the drop picture.
inline std::string RenderGoldenFrame(const GoldenFrame& frame, const std::string& folder) {
    EffectHooksForTests hooks;
    BackBufferStandIn screen(0);
    const std::string dropPath = folder + "/drop.bmp";
    WriteDropBmp(dropPath);
    SetTextVariable("$SYSTEM_effect_drop_image", ("file:" + dropPath).c_str());
    SetNumberVariable("$SYSTEM_effect_drop_dencity", 40);
    SetNumberVariable("$SYSTEM_effect_rain_dencity", 60);
    SetNumberVariable("$SYSTEM_effect_rain_speed", 20);
    const bool bubbles = std::strcmp(frame.Effect, "FloatBubble") == 0;
    if (bubbles) {
        WriteParticlePng(folder);
        SetCurrentPath((folder + "/").c_str());
    }
    std::string ppm;
    {
        TestNode node;
        if (bubbles) {
            node->ViewRegion = GoldenRegion(GoldenWidth, GoldenHeight);
        } else if (frame.SurfaceWidth == 0) {
            GivePicture(node.get(), 64, frame.PictureHeight, 8, 6);
        } else {
            node->X = 20;
            node->Y = 15;
            if (frame.Effect[0] == 'R' || frame.Effect[0] == 'D' || frame.Effect[0] == 'L')
                node->X = node->Y = 0;
        }
        NodeRequest request = EffectRequest(frame.Effect, frame.Start, frame.End, frame.Duration,
                                            frame.SurfaceWidth, frame.SurfaceHeight);
        if (StartNodeEffect(node.get(), &request)) {
            node->Clock += 16;
            RunFrames(node.get(), frame.Frames - 1);
        }
        DrawNode(screen.canvas(), node.get());
        ppm = CropPpm(screen.canvas(), 0, 0, GoldenWidth, GoldenHeight);
    }
    if (bubbles)
        SetCurrentPath("");
    return ppm;
}

inline std::string GoldenPath(const GoldenFrame& frame) {
    return std::string(Q2_SOURCE_DIR) + "/tests/data/effects/" + frame.File + ".ppm";
}

} // namespace q2::test
