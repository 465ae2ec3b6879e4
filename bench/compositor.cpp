// Throughput of the span routines on a full-screen 800x600 layer and on a rotated, scaled,
// smoothed sprite, with pixman's and SDL2's software compositing of the same sizes as peers.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/compositor.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "scenegraph/transition_channel.h"

namespace {

using namespace q2;

constexpr int W = ScreenWidth;
constexpr int H = ScreenHeight;
// The turned sprite: a 512 x 384 picture, 1.4 times larger, 30 degrees clockwise.
constexpr int TurnedWidth = 512;
constexpr int TurnedHeight = 384;
constexpr int TurnedScale = 1400;
constexpr int TurnedAngle = 30;

uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    return x ^ (x >> 16);
}

// Picture bytes shared by our images and the peers' surfaces: varied colours; alpha either 255
// or spread over 1..254 so that no routine can take an all-opaque or all-clear short cut.
std::vector<uint32_t> PictureWords(int width, int height, bool alpha) {
    std::vector<uint32_t> words(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < words.size(); ++i) {
        const uint32_t h = Hash(static_cast<uint32_t>(i));
        const uint32_t a = alpha ? 1 + (h >> 24) % 254 : 255;
        words[i] = (h & 0x00FFFFFF) | (a << 24);
    }
    return words;
}

Image* MakePicture(int width, int height, bool alpha) {
    Image* image = CreateImage(width, height, 0, 255);
    image->format = alpha ? ImageFormatPng : ImageFormatBlank;
    const std::vector<uint32_t> words = PictureWords(image->width, image->height, alpha);
    for (int y = 0; y < image->height; ++y)
        std::memcpy(image->rows[y], &words[static_cast<size_t>(y) * image->width],
                    static_cast<size_t>(image->width) * 4);
    return image;
}

struct Screenful {
    std::vector<uint32_t> pixels = PictureWords(W, H, false);
    DirtyRect dirty{0, 0, W - 1, H - 1, 0};
    CompositeTarget Target() {
        return CompositeTarget{reinterpret_cast<uint8_t*>(pixels.data()), W, H, W * 4, &dirty};
    }
};

int64_t CoveredPixels(const Sprite* sprite) {
    int64_t count = 0;
    for (int r = 0; r < H; ++r) {
        const SpanRow& row = sprite->Transform->Spans.Rows[r];
        if (sprite->Transform->Spans.Length[r] == 0)
            continue;
        count += std::max(0, std::min<int>(row.RightX, W) - std::max<int>(row.LeftX, 0));
    }
    return count;
}

void SetRate(benchmark::State& state, int64_t pixelsPerIteration) {
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(pixelsPerIteration) *
                                                      static_cast<double>(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

// One of our routines: args are family, kind, alpha image, turned sprite.
void Routine(benchmark::State& state) {
    BuildRenderTables();
    const auto family = static_cast<SpanFamily>(state.range(0));
    const auto kind = static_cast<SpanKind>(state.range(1));
    const bool alpha = state.range(2) != 0;
    const bool turned = state.range(3) != 0;
    Image* image =
        turned ? MakePicture(TurnedWidth, TurnedHeight, alpha) : MakePicture(W, H, alpha);
    Sprite* sprite = CreateSpriteForImage(image);
    ByteClipRect clip{0, 0, W * 4, H};
    sprite->Clip32 = &clip;
    sprite->Opacity = kind == SpanKind::Translucent ? 160 : 255;
    if (turned) {
        sprite->Transform->Scales[0] = sprite->Transform->Scales[1] = TurnedScale;
        sprite->Transform->Angles[2] = TurnedAngle;
    }
    const int32_t x = turned ? (W - TurnedWidth) / 2 : 0;
    const int32_t y = turned ? (H - TurnedHeight) / 2 : 0;
    ProjectSprite(sprite->Transform, nullptr, H, x, y);
    TransitionChannel rule{};
    std::vector<uint8_t> ruleBytes(static_cast<size_t>(W) * H);
    for (size_t i = 0; i < ruleBytes.size(); ++i)
        ruleBytes[i] = static_cast<uint8_t>(Hash(static_cast<uint32_t>(i)));
    rule.RuleBuffer = ruleBytes.data();
    for (int i = 0; i < 256; ++i)
        rule.RuleRamp[i] = static_cast<uint8_t>(i);
    Screenful screen;
    const CompositorPath path =
        state.range(4) ? CompositorPath::Reference : CurrentCompositorPath();
    for (auto _ : state) {
        ComposeSprite(screen.Target(), family, kind, sprite, nullptr, &rule, path);
        benchmark::ClobberMemory();
    }
    SetRate(state, CoveredPixels(sprite));
    DestroySprite(&sprite);
    DestroyImage(&image);
}

void RoutineArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"family", "kind", "alpha", "turned", "reference"});
    for (int family = 0; family < 4; ++family)
        for (int kind = 0; kind < 3; ++kind)
            for (int alpha = 0; alpha < 2; ++alpha)
                b->Args({family, kind, alpha, 0, 0});
    // The turned, scaled sprite through the smoothed routines, and the plain reference for scale.
    for (int kind = 0; kind < 3; ++kind)
        for (int alpha = 0; alpha < 2; ++alpha)
            b->Args({static_cast<int>(SpanFamily::Smooth), kind, alpha, 1, 0});
    b->Args(
        {static_cast<int>(SpanFamily::Normal), static_cast<int>(SpanKind::Translucent), 1, 0, 1});
    b->Args({static_cast<int>(SpanFamily::Smooth), static_cast<int>(SpanKind::Opaque), 1, 1, 1});
}
BENCHMARK(Routine)->Apply(RoutineArguments)->Unit(benchmark::kMicrosecond);

pixman_image_t* PixmanPicture(std::vector<uint32_t>& words, int width, int height,
                              pixman_format_code_t format) {
    return pixman_image_create_bits(format, width, height, words.data(), width * 4);
}

// pixman OVER / ADD of a full-screen a8r8g8b8 picture onto an 800x600 screen.
void PixmanFullScreen(benchmark::State& state) {
    const auto op = static_cast<pixman_op_t>(state.range(0));
    std::vector<uint32_t> source = PictureWords(W, H, true);
    // pixman wants premultiplied colours; any valid premultiplied data serves for timing.
    for (uint32_t& w : source) {
        const uint32_t a = w >> 24;
        const uint32_t r = ((w >> 16) & 0xFF) * a / 255, g = ((w >> 8) & 0xFF) * a / 255,
                       b = (w & 0xFF) * a / 255;
        w = (a << 24) | (r << 16) | (g << 8) | b;
    }
    std::vector<uint32_t> destination = PictureWords(W, H, false);
    pixman_image_t* src = PixmanPicture(source, W, H, PIXMAN_a8r8g8b8);
    pixman_image_t* dst = PixmanPicture(destination, W, H, PIXMAN_a8r8g8b8);
    for (auto _ : state) {
        pixman_image_composite32(op, src, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::ClobberMemory();
    }
    SetRate(state, int64_t{W} * H);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
BENCHMARK(PixmanFullScreen)
    ->ArgName("op")
    ->Arg(PIXMAN_OP_OVER)
    ->Arg(PIXMAN_OP_ADD)
    ->Unit(benchmark::kMicrosecond);

// pixman's bilinear transform of the same turned, scaled picture (OVER), counted over the same
// covered pixels as ours.
void PixmanTurnedBilinear(benchmark::State& state) {
    std::vector<uint32_t> source = PictureWords(TurnedWidth, TurnedHeight, true);
    for (uint32_t& w : source)
        w |= 0xFF000000; // opaque: the fastest case for the peer
    std::vector<uint32_t> destination = PictureWords(W, H, false);
    pixman_image_t* src = PixmanPicture(source, TurnedWidth, TurnedHeight, PIXMAN_a8r8g8b8);
    pixman_image_t* dst = PixmanPicture(destination, W, H, PIXMAN_a8r8g8b8);
    // Destination to source: undo the scale and the turn about the screen centre.
    const double scale = TurnedScale / 1000.0;
    const double angle = TurnedAngle * M_PI / 180.0;
    const double c = std::cos(angle) / scale, s = std::sin(angle) / scale;
    const double cx = W / 2.0, cy = H / 2.0, sx = TurnedWidth / 2.0, sy = TurnedHeight / 2.0;
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(c);
    t.matrix[0][1] = pixman_double_to_fixed(s);
    t.matrix[0][2] = pixman_double_to_fixed(sx - c * cx - s * cy);
    t.matrix[1][0] = pixman_double_to_fixed(-s);
    t.matrix[1][1] = pixman_double_to_fixed(c);
    t.matrix[1][2] = pixman_double_to_fixed(sy + s * cx - c * cy);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // The same covered area as our turned sprite.
    BuildRenderTables();
    Image* image = CreateImage(TurnedWidth, TurnedHeight, 0, 255);
    Sprite* sprite = CreateSpriteForImage(image);
    sprite->Transform->Scales[0] = sprite->Transform->Scales[1] = TurnedScale;
    sprite->Transform->Angles[2] = TurnedAngle;
    ProjectSprite(sprite->Transform, nullptr, H, (W - TurnedWidth) / 2, (H - TurnedHeight) / 2);
    const int64_t covered = CoveredPixels(sprite);
    DestroySprite(&sprite);
    DestroyImage(&image);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::ClobberMemory();
    }
    SetRate(state, covered);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
BENCHMARK(PixmanTurnedBilinear)->Unit(benchmark::kMicrosecond);

// SDL2's blended software blit of a full-screen ARGB picture onto an 800x600 surface.
void SdlBlendedBlit(benchmark::State& state) {
    std::vector<uint32_t> source = PictureWords(W, H, true);
    std::vector<uint32_t> destination = PictureWords(W, H, false);
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(source.data(), W, H, 32, W * 4,
                                                          SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormatFrom(destination.data(), W, H, 32, W * 4,
                                                          SDL_PIXELFORMAT_ARGB8888);
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
    for (auto _ : state) {
        SDL_BlitSurface(src, nullptr, dst, nullptr);
        benchmark::ClobberMemory();
    }
    SetRate(state, int64_t{W} * H);
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}
BENCHMARK(SdlBlendedBlit)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
