// Cost of one frame of each named effect at full screen: the effect's step followed by the
// node's draw into an 800x600 back buffer, with the whole screen dirty. Effects that step only
// every 32 or 42 ms are timed on a step frame (the node's clock moves 50 ms a frame).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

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
#include "tests/graphics/effects_support.h"

namespace {

using namespace q2;

// The clock moves one easing entry a step, and wraps the position so that the effect never ends.
void LoopingClock(uint32_t* position, int32_t* step, uint32_t) {
    *position = (*position + 65536u * static_cast<uint32_t>(*step)) % (50u << 16);
}
// Keeps no state: the same seed gives the same number in every run, so an effect that seeds alike
// does the same work each time. The added constant keeps seed 0 from hashing to 0.
uint32_t Random(uint32_t seed) {
    uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    x ^= x >> 15;
    // Keeps 15 bits and adds 1, so the result lies in 1..32768 and is never 0. Seed 0 leaves
    // 0x45D7 in the low bits and returns 17880.
    return (x & 0x7FFF) + 1;
}

// At namespace scope so that the captureless lock lambda can reach it. Rows follow each other
// without padding.
std::vector<uint32_t> g_back(static_cast<size_t>(ScreenWidth) * ScreenHeight);

// Points the screen's lock at g_back and refills it, so each benchmark run starts over the same
// pixels whatever the one before drew.
void UseBenchBackBuffer() {
    Screen().slots.ScreenLockSlot = [](int32_t* w, int32_t* h, uint32_t** p) {
        *w = ScreenWidth;
        *h = ScreenHeight;
        *p = g_back.data();
    };
    Screen().slots.ScreenUnlockSlot = [] {};
    InitFrameRates(Screen());
    // The multiplication binds before the shift, and the or forces the alpha byte to 255: i = 1
    // gives 0x9E3779B1 >> 8, stored as 0xFF9E3779.
    for (size_t i = 0; i < g_back.size(); ++i)
        g_back[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
}

Sprite* FullScreenPicture(SceneNode* node) {
    Image* image = CreateImage(ScreenWidth, ScreenHeight, 0, 255);
    // The colour sum peaks at 799 * 977 + 599 * 131 = 859092, below 1 << 24, so it never reaches
    // the alpha byte and the picture stays opaque.
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x)
            SetImagePixel(image, x, y, 0xFF000000u | static_cast<uint32_t>(x * 977 + y * 131));
    Sprite* sprite = CreateSpriteForImage(image);
    // The local image pointer is dropped on return, so the sprite has to take the image over.
    sprite->OwnsImage = 1;
    AdoptNodeSprite(node, sprite);
    return sprite;
}

// FloatBubble's bubble picture, in a scratch folder that becomes the current path.
std::string PrepareBubbleFolder() {
    // The process id keeps two benchmark processes running at once out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("q2_bench_bubbles_" + std::to_string(getpid()));
    test::WriteParticlePng(folder.string());
    SetCurrentPath((folder.string() + "/").c_str());
    return folder.string();
}

// The library may call this several times while it settles the iteration count, so all setup and
// teardown sits here, outside the timed loop. With surface set the node starts without a picture.
void BM_EffectFrame(benchmark::State& state, const char* name, int32_t start, int32_t end,
                    bool surface) {
    // Static, because SetEffectHooks is given a pointer that has to outlive this call.
    static const EffectHooks hooks{LoopingClock, Random};
    SetEffectHooks(&hooks);
    BuildEffectTables();
    InitScreenRegion();
    UseBenchBackBuffer();
    auto node = std::make_unique<SceneNode>();
    node->ViewRegion = &ScreenRegion;
    node->NodeSlots.DrawRoutine = DrawSpriteByOpacity;
    node->Clock = 1000;
    if (!surface)
        FullScreenPicture(node.get());
    NodeRequest request{};
    request.EffectName = name;
    request.StartValue = start;
    request.EndValue = end;
    request.Duration = 100000;
    request.AreaWidth = ScreenWidth;
    request.AreaHeight = ScreenHeight;
    const bool bubbles = std::strcmp(name, "FloatBubble") == 0;
    const std::string folder = bubbles ? PrepareBubbleFolder() : std::string();
    const int started = StartNodeEffect(node.get(), &request);
    // The folder is needed only while the effect starts. Removing it before the check below cleans
    // up after a failed start too, and keeps file work out of the timing.
    if (bubbles) {
        SetCurrentPath("");
        std::filesystem::remove_all(folder);
    }
    if (!started) {
        state.SkipWithError("the effect did not start");
        return;
    }
    for (auto _ : state) {
        node->Clock += 50;
        node->EffectUpdate(node.get());
        // Set again for every frame, so that each draw covers the full screen whatever the last
        // one left here. The right and bottom edges are inclusive.
        Screen().dirty = DirtyRect{0, 0, ScreenWidth - 1, ScreenHeight - 1, 0};
        // Read afresh after each step instead of being held from the setup, as a surface effect
        // begins with no sprite from here.
        if (node->Sprite)
            node->NodeSlots.DrawRoutine(node->Sprite, nullptr, nullptr, node->EffectState);
        benchmark::DoNotOptimize(g_back.data());
    }
    // The effect ends while its sprite still exists; the hooks go last, so the effect has them for
    // its whole life.
    EndNodeEffect(node.get());
    if (node->Sprite)
        node->Sprite->SpriteDestroy(&node->Sprite);
    SetEffectHooks(nullptr);
}

// The baseline for the effects that run on a picture: the same picture and dirty area, drawn
// without an effect step or effect state.
void BM_PlainSprite(benchmark::State& state) {
    InitScreenRegion();
    UseBenchBackBuffer();
    auto node = std::make_unique<SceneNode>();
    node->ViewRegion = &ScreenRegion;
    Sprite* sprite = FullScreenPicture(node.get());
    for (auto _ : state) {
        Screen().dirty = DirtyRect{0, 0, ScreenWidth - 1, ScreenHeight - 1, 0};
        DrawSpriteByOpacity(sprite, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(g_back.data());
    }
    sprite->SpriteDestroy(&sprite);
}

} // namespace

BENCHMARK(BM_PlainSprite)->Unit(benchmark::kMicrosecond);
// The captured values are the effect's name, its start and end values, and surface. Equal start
// and end values leave no range to ease across.
BENCHMARK_CAPTURE(BM_EffectFrame, Mosaic, "Mosaic", 300, 300, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EffectFrame, LowWave, "LowWave", 100, 100, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EffectFrame, SuperWave, "SuperWave", 100, 100, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EffectFrame, Ripple, "Ripple", 1000, 1000, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EffectFrame, Spiral, "Spiral", 0, 1000, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EffectFrame, SoftSplit, "SoftSplit", 0, 500, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EffectFrame, Split, "Split", 0, 500, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EffectFrame, HardSplit, "HardSplit", 0, 500, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EffectFrame, TurnOver, "TurnOver", 1000, 1000, false)
    ->Unit(benchmark::kMicrosecond);
// From here on surface is true, so no full-screen picture is built for the node.
BENCHMARK_CAPTURE(BM_EffectFrame, Drop, "Drop", 0, 0, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EffectFrame, Rain, "Rain", 0, 0, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EffectFrame, FloatBubble, "FloatBubble", 0, 0, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EffectFrame, LookupRain, "LookupRain", 0, 0, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EffectFrame, Monochrome, "Monochrome", 0, 0, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EffectFrame, Sepia, "Sepia", 0, 0, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EffectFrame, OmbrelBlue, "OmbrelBlue", 0, 0, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EffectFrame, NegaPosi, "NegaPosi", 0, 0, true)->Unit(benchmark::kMicrosecond);

// Supplies main, so this file has to be linked as a program of its own, apart from the compositor
// benchmark with its handwritten main.
BENCHMARK_MAIN();
