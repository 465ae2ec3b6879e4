// Throughput of the span routines on a full-screen 800x600 layer and on a rotated, scaled,
// smoothed sprite, beside pixman's and SDL2's software compositing of the same pictures and a
// load-load-store pass over the same layer, the most any routine that reads the source and the
// destination and writes the destination can move. Two pictures: a random one (alpha spread over
// 1..254, so no routine can take an opaque or clear short cut) and a sprite-like one (runs of
// opaque and clear pixels with a few partly covered pixels at their edges).
//
// After the runs, each routine that ran is measured again in turns with its pixman peer and the
// load-load-store pass, one frame of each in every round, keeping each one's fastest frame: on a
// machine shared with other work the three then meet the same load, which separate runs seconds
// apart do not. A table gives each routine's rate, its ratio to its peer and its share of the
// load-load-store rate from those turns.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cpuid.h>
#include <immintrin.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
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

enum class Picture { Random, SpriteLike };

const char* PictureName(Picture p) {
    return p == Picture::Random ? "random" : "sprite";
}

// Random picture: varied colours; alpha either 255 or spread over 1..254.
// Sprite-like picture: per row, opaque runs (mean 64 pixels) and clear runs (mean 40) with one or
// two partly covered pixels at each edge: about 60% opaque, 37% clear and 3% partial pixels.
std::vector<uint32_t> PictureWords(int width, int height, bool alpha, Picture picture) {
    std::vector<uint32_t> words(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < words.size(); ++i) {
        const uint32_t h = Hash(static_cast<uint32_t>(i));
        const uint32_t a = alpha ? 1 + (h >> 24) % 254 : 255;
        words[i] = (h & 0x00FFFFFF) | (a << 24);
    }
    if (picture == Picture::Random || !alpha)
        return words;
    uint32_t seed = 0x51ed;
    for (int y = 0; y < height; ++y) {
        uint32_t* row = &words[static_cast<size_t>(y) * width];
        bool opaque = (Hash(static_cast<uint32_t>(y)) & 1) != 0;
        for (int x = 0; x < width;) {
            seed = Hash(seed);
            const int run =
                opaque ? 16 + static_cast<int>(seed % 97) : 8 + static_cast<int>(seed % 65);
            for (int i = 0; i < run && x < width; ++i, ++x)
                row[x] = opaque ? row[x] | 0xFF000000u : row[x] & 0x00FFFFFFu;
            const int edge = 1 + static_cast<int>((seed >> 16) % 10 < 6);
            for (int i = 0; i < edge && x < width; ++i, ++x)
                row[x] = (row[x] & 0x00FFFFFFu) | ((1 + Hash(seed + i) % 254) << 24);
            opaque = !opaque;
        }
    }
    return words;
}

// pixman wants premultiplied colours.
std::vector<uint32_t> Premultiplied(std::vector<uint32_t> words) {
    for (uint32_t& w : words) {
        const uint32_t a = w >> 24;
        const uint32_t r = ((w >> 16) & 0xFF) * a / 255, g = ((w >> 8) & 0xFF) * a / 255,
                       b = (w & 0xFF) * a / 255;
        w = (a << 24) | (r << 16) | (g << 8) | b;
    }
    return words;
}

Image* MakePicture(int width, int height, bool alpha, Picture picture) {
    Image* image = CreateImage(width, height, 0, 255);
    image->format = alpha ? ImageFormatPng : ImageFormatBlank;
    const std::vector<uint32_t> words = PictureWords(image->width, image->height, alpha, picture);
    for (int y = 0; y < image->height; ++y)
        std::memcpy(image->rows[y], &words[static_cast<size_t>(y) * image->width],
                    static_cast<size_t>(image->width) * 4);
    return image;
}

struct Screenful {
    std::vector<uint32_t> pixels = PictureWords(W, H, false, Picture::Random);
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

const char* FamilyName(SpanFamily f) {
    static const char* const names[] = {"normal", "smooth", "add", "sub"};
    return names[static_cast<int>(f)];
}
const char* KindName(SpanKind k) {
    static const char* const names[] = {"opaque", "translucent", "rule"};
    return names[static_cast<int>(k)];
}
const char* PathName(CompositorPath p) {
    static const char* const names[] = {"reference", "sse2", "avx2"};
    return names[static_cast<int>(p)];
}

struct RoutineCase {
    SpanFamily family;
    SpanKind kind;
    bool alpha;
    bool turned;
    bool reference;
    Picture picture;
};

std::string RoutineName(const RoutineCase& c) {
    std::string name = std::string(FamilyName(c.family)) + "/" + KindName(c.kind) + "/" +
                       (c.alpha ? "alpha" : "plain") + "/" +
                       (c.turned ? "turned" : PictureName(c.picture));
    if (c.reference)
        name += "/reference";
    return name;
}

// One measured drawing, set up once; Draw draws it again over the same pixels.
struct Frame {
    virtual ~Frame() = default;
    virtual void Draw() = 0;
    int64_t pixels = 0; // drawn by each Draw
};

void Measure(benchmark::State& state, Frame& frame) {
    for (auto _ : state) {
        frame.Draw();
        benchmark::ClobberMemory();
    }
    SetRate(state, frame.pixels);
}

struct RoutineFrame : Frame {
    RoutineCase rc;
    Image* image = nullptr;
    Sprite* sprite = nullptr;
    ByteClipRect clip{0, 0, W * 4, H};
    TransitionChannel rule{};
    std::vector<uint8_t> ruleBytes = std::vector<uint8_t>(static_cast<size_t>(W) * H);
    Screenful screen;
    CompositorPath path;

    explicit RoutineFrame(RoutineCase c)
        : rc(c), path(c.reference ? CompositorPath::Reference : CurrentCompositorPath()) {
        BuildRenderTables();
        image = rc.turned ? MakePicture(TurnedWidth, TurnedHeight, rc.alpha, rc.picture)
                          : MakePicture(W, H, rc.alpha, rc.picture);
        sprite = CreateSpriteForImage(image);
        sprite->Clip32 = &clip;
        sprite->Opacity = rc.kind == SpanKind::Translucent ? 160 : 255;
        if (rc.turned) {
            sprite->Transform->Scales[0] = sprite->Transform->Scales[1] = TurnedScale;
            sprite->Transform->Angles[2] = TurnedAngle;
        }
        const int32_t x = rc.turned ? (W - TurnedWidth) / 2 : 0;
        const int32_t y = rc.turned ? (H - TurnedHeight) / 2 : 0;
        ProjectSprite(sprite->Transform, nullptr, H, x, y);
        for (size_t i = 0; i < ruleBytes.size(); ++i)
            ruleBytes[i] = static_cast<uint8_t>(Hash(static_cast<uint32_t>(i)));
        rule.RuleBuffer = ruleBytes.data();
        for (int i = 0; i < 256; ++i)
            rule.RuleRamp[i] = static_cast<uint8_t>(i);
        pixels = CoveredPixels(sprite);
    }
    ~RoutineFrame() override {
        DestroySprite(&sprite);
        DestroyImage(&image);
    }
    void Draw() override {
        ComposeSprite(screen.Target(), rc.family, rc.kind, sprite, nullptr, &rule, path);
    }
};

void Routine(benchmark::State& state, RoutineCase rc) {
    RoutineFrame frame(rc);
    Measure(state, frame);
}

std::vector<RoutineCase> RoutineCases() {
    std::vector<RoutineCase> cases;
    for (SpanFamily family :
         {SpanFamily::Normal, SpanFamily::Smooth, SpanFamily::Add, SpanFamily::Sub})
        for (SpanKind kind : {SpanKind::Opaque, SpanKind::Translucent, SpanKind::Rule})
            for (bool alpha : {false, true})
                cases.push_back({family, kind, alpha, false, false, Picture::Random});
    for (SpanFamily family : {SpanFamily::Normal, SpanFamily::Add, SpanFamily::Sub})
        for (SpanKind kind : {SpanKind::Opaque, SpanKind::Translucent, SpanKind::Rule})
            cases.push_back({family, kind, true, false, false, Picture::SpriteLike});
    // The turned, scaled sprite through the smoothed routines, and the plain reference for scale.
    for (SpanKind kind : {SpanKind::Opaque, SpanKind::Translucent, SpanKind::Rule})
        for (bool alpha : {false, true})
            cases.push_back({SpanFamily::Smooth, kind, alpha, true, false, Picture::Random});
    cases.push_back(
        {SpanFamily::Normal, SpanKind::Translucent, true, false, true, Picture::Random});
    cases.push_back({SpanFamily::Smooth, SpanKind::Opaque, true, true, true, Picture::Random});
    return cases;
}

pixman_image_t* PixmanPicture(std::vector<uint32_t>& words, int width, int height,
                              pixman_format_code_t format) {
    return pixman_image_create_bits(format, width, height, words.data(), width * 4);
}

// A pixman composite onto an 800x600 a8r8g8b8 screen.
struct PixmanFrame : Frame {
    pixman_op_t op = PIXMAN_OP_OVER;
    std::vector<uint32_t> source, destination = PictureWords(W, H, false, Picture::Random);
    std::vector<uint8_t> weights;
    pixman_image_t* src = nullptr;
    pixman_image_t* mask = nullptr;
    pixman_image_t* dst = PixmanPicture(destination, W, H, PIXMAN_a8r8g8b8);

    ~PixmanFrame() override {
        if (mask != nullptr)
            pixman_image_unref(mask);
        pixman_image_unref(src);
        pixman_image_unref(dst);
    }
    void Draw() override { pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, 0, 0, W, H); }
};

// pixman OVER / ADD of a full-screen a8r8g8b8 picture.
std::unique_ptr<Frame> PixmanFullScreen(pixman_op_t op, Picture picture) {
    auto f = std::make_unique<PixmanFrame>();
    f->op = op;
    f->source = Premultiplied(PictureWords(W, H, true, picture));
    f->src = PixmanPicture(f->source, W, H, PIXMAN_a8r8g8b8);
    f->pixels = int64_t{W} * H;
    return f;
}

// pixman OVER of a full-screen a8r8g8b8 picture through an a8 mask of per-pixel weights: the
// nearest peer of the rule routines (a weight per pixel looked up from a rule byte).
std::unique_ptr<Frame> PixmanMaskedOver(Picture picture) {
    auto f = std::make_unique<PixmanFrame>();
    f->source = Premultiplied(PictureWords(W, H, true, picture));
    f->weights.resize(static_cast<size_t>(W) * H);
    for (size_t i = 0; i < f->weights.size(); ++i)
        f->weights[i] = static_cast<uint8_t>(Hash(static_cast<uint32_t>(i)));
    f->src = PixmanPicture(f->source, W, H, PIXMAN_a8r8g8b8);
    f->mask = pixman_image_create_bits(PIXMAN_a8, W, H,
                                       reinterpret_cast<uint32_t*>(f->weights.data()), W);
    f->pixels = int64_t{W} * H;
    return f;
}

// pixman's bilinear transform of the same turned, scaled picture (OVER), counted over the same
// covered pixels as ours.
std::unique_ptr<Frame> PixmanTurnedBilinear() {
    auto f = std::make_unique<PixmanFrame>();
    f->source = PictureWords(TurnedWidth, TurnedHeight, true, Picture::Random);
    for (uint32_t& w : f->source)
        w |= 0xFF000000; // opaque: the fastest case for the peer
    f->src = PixmanPicture(f->source, TurnedWidth, TurnedHeight, PIXMAN_a8r8g8b8);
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
    pixman_image_set_transform(f->src, &t);
    pixman_image_set_filter(f->src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // The same covered area as our turned sprite.
    BuildRenderTables();
    Image* image = CreateImage(TurnedWidth, TurnedHeight, 0, 255);
    Sprite* sprite = CreateSpriteForImage(image);
    sprite->Transform->Scales[0] = sprite->Transform->Scales[1] = TurnedScale;
    sprite->Transform->Angles[2] = TurnedAngle;
    ProjectSprite(sprite->Transform, nullptr, H, (W - TurnedWidth) / 2, (H - TurnedHeight) / 2);
    f->pixels = CoveredPixels(sprite);
    DestroySprite(&sprite);
    DestroyImage(&image);
    return f;
}

// SDL2's blended software blit of a full-screen ARGB picture onto an 800x600 surface.
void SdlBlendedBlit(benchmark::State& state) {
    std::vector<uint32_t> source = PictureWords(W, H, true, Picture::Random);
    std::vector<uint32_t> destination = PictureWords(W, H, false, Picture::Random);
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

// The memory limit of a blend over the layer: every source and destination word loaded, every
// destination word stored, nothing computed but an or.
__attribute__((target("avx2"))) void LoadLoadStoreAvx2(const uint32_t* src, uint32_t* dst,
                                                       size_t words) {
    size_t i = 0;
    for (; i < words && (reinterpret_cast<uintptr_t>(dst + i) & 31) != 0; ++i)
        dst[i] |= src[i];
    for (; i + 8 <= words; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(s, d));
    }
}

void LoadLoadStoreSse2(const uint32_t* src, uint32_t* dst, size_t words) {
    size_t i = 0;
    for (; i < words && (reinterpret_cast<uintptr_t>(dst + i) & 15) != 0; ++i)
        dst[i] |= src[i];
    for (; i + 4 <= words; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(s, d));
    }
}

struct LoadLoadStoreFrame : Frame {
    const std::vector<uint32_t> source = PictureWords(W, H, true, Picture::Random);
    Screenful screen;
    const bool avx2 = __builtin_cpu_supports("avx2");
    LoadLoadStoreFrame() { pixels = int64_t{W} * H; }
    void Draw() override {
        if (avx2)
            LoadLoadStoreAvx2(source.data(), screen.pixels.data(), source.size());
        else
            LoadLoadStoreSse2(source.data(), screen.pixels.data(), source.size());
    }
};

// The peers by benchmark name.
std::unique_ptr<Frame> PeerFrame(const std::string& name) {
    for (Picture picture : {Picture::Random, Picture::SpriteLike}) {
        const std::string p = PictureName(picture);
        if (name == "pixman/over/" + p)
            return PixmanFullScreen(PIXMAN_OP_OVER, picture);
        if (name == "pixman/add/" + p)
            return PixmanFullScreen(PIXMAN_OP_ADD, picture);
        if (name == "pixman/over-a8-mask/" + p)
            return PixmanMaskedOver(picture);
    }
    if (name == "pixman/bilinear-over/turned")
        return PixmanTurnedBilinear();
    if (name == "memory/load-load-store")
        return std::make_unique<LoadLoadStoreFrame>();
    return nullptr;
}

std::string ProcessorModel() {
    unsigned int words[12] = {};
    unsigned int top = __get_cpuid_max(0x80000000u, nullptr);
    if (top < 0x80000004u)
        return "unknown";
    for (unsigned int i = 0; i < 3; ++i)
        __get_cpuid(0x80000002u + i, &words[i * 4], &words[i * 4 + 1], &words[i * 4 + 2],
                    &words[i * 4 + 3]);
    char text[49] = {};
    std::memcpy(text, words, 48);
    std::string model(text);
    model.erase(0, model.find_first_not_of(' '));
    return model;
}

// Keeps every run's rate (the median when there are repetitions) for the table at the end.
class RateRecorder : public benchmark::ConsoleReporter {
  public:
    RateRecorder() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const auto rate = run.counters.find("Mpix/s");
            if (rate == run.counters.end())
                continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    medians_[name] = rate->second.value;
            } else {
                samples_[name].push_back(rate->second.value);
            }
        }
    }
    // Mpix/s of a benchmark, 0 when it did not run.
    double Rate(const std::string& name) const {
        const auto median = medians_.find(name);
        if (median != medians_.end())
            return median->second;
        const auto found = samples_.find(name);
        if (found == samples_.end() || found->second.empty())
            return 0;
        std::vector<double> values = found->second;
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

  private:
    std::map<std::string, double> medians_;
    std::map<std::string, std::vector<double>> samples_;
};

std::string PeerOf(const RoutineCase& c) {
    if (c.reference)
        return "";
    if (c.turned)
        return "pixman/bilinear-over/turned";
    const char* picture = PictureName(c.picture);
    if (c.kind == SpanKind::Rule)
        return c.family == SpanFamily::Normal || c.family == SpanFamily::Smooth
                   ? std::string("pixman/over-a8-mask/") + picture
                   : "";
    // A picture without alpha added whole is pixman's ADD of premultiplied pixels exactly.
    if (c.family == SpanFamily::Add || c.family == SpanFamily::Sub)
        return c.alpha || c.kind == SpanKind::Opaque ? std::string("pixman/add/") + picture : "";
    return c.alpha ? std::string("pixman/over/") + picture : "";
}

// Each turn draws its frame twice and times the second, so that the frame finds its pictures in
// the caches as the benchmark loops above do, not where the frames before left them.
double FrameSeconds(Frame& frame) {
    frame.Draw();
    benchmark::ClobberMemory();
    const auto start = std::chrono::steady_clock::now();
    frame.Draw();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Mpix/s of the fastest frame of each: a routine, its peer (0 when it has none) and the
// load-load-store pass, drawn in turns.
struct Turns {
    double rate = 0;
    double peer = 0;
    double limit = 0;
};

// Turns go on for at least this many rounds and this long, so that they outlast a passing burst
// of other work.
constexpr int TurnRounds = 60;
constexpr double TurnSeconds = 0.3;

Turns MeasureInTurns(Frame& ours, Frame* peer, Frame& limit) {
    double best[3] = {1e9, 1e9, 1e9};
    double spent = 0;
    for (int round = 0; round < TurnRounds || spent < TurnSeconds; ++round) {
        const double seconds[3] = {FrameSeconds(ours), peer != nullptr ? FrameSeconds(*peer) : 0,
                                   FrameSeconds(limit)};
        for (int i = 0; i < 3; ++i) {
            best[i] = std::min(best[i], seconds[i]);
            spent += seconds[i];
        }
    }
    const auto rate = [](const Frame& f, double seconds) {
        return static_cast<double>(f.pixels) / seconds / 1e6;
    };
    return Turns{rate(ours, best[0]), peer != nullptr ? rate(*peer, best[1]) : 0,
                 rate(limit, best[2])};
}

// The routines that ran, each measured in turns with its peer and the load-load-store pass.
void PrintTable(const RateRecorder& rates, const std::vector<RoutineCase>& cases) {
    std::map<std::string, std::unique_ptr<Frame>> peers;
    std::map<std::string, double> peerRates;
    LoadLoadStoreFrame limitFrame;
    double bestLimit = 0;
    std::vector<std::string> lines;
    for (const RoutineCase& c : cases) {
        const std::string name = RoutineName(c);
        if (rates.Rate(name) == 0)
            continue;
        const std::string peer = PeerOf(c);
        if (!peer.empty() && peers.count(peer) == 0)
            peers[peer] = PeerFrame(peer);
        RoutineFrame ours(c);
        const Turns t =
            MeasureInTurns(ours, peer.empty() ? nullptr : peers[peer].get(), limitFrame);
        bestLimit = std::max(bestLimit, t.limit);
        if (!peer.empty())
            peerRates[peer] = std::max(peerRates[peer], t.peer);
        char ratio[32] = "";
        if (t.peer > 0)
            std::snprintf(ratio, sizeof ratio, "%.2fx", t.rate / t.peer);
        char share[32] = "";
        if (!c.turned)
            std::snprintf(share, sizeof share, "%.0f%%", 100 * t.rate / t.limit);
        char line[160];
        std::snprintf(line, sizeof line, "%-38s %10.0f %8s %-30s %8s", name.c_str(), t.rate, ratio,
                      peer.c_str(), share);
        lines.push_back(line);
    }
    std::printf("\nprocessor: %s\ncompositor path: %s\n", ProcessorModel().c_str(),
                PathName(CurrentCompositorPath()));
    std::printf(
        "measured in turns with the peers (at least %d rounds and %.1f s each), the fastest "
        "frame of each\n",
        TurnRounds, TurnSeconds);
    std::printf("load-load-store over the 800x600 layer: %.0f Mpix/s\n\n", bestLimit);
    std::printf("%-38s %10s %8s %-30s %8s\n", "routine", "Mpix/s", "ratio", "peer", "limit");
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    for (const auto& [peer, rate] : peerRates)
        std::printf(
            "%-38s %10.0f %8s %-30s %8s\n", peer.c_str(), rate, "", "",
            peer != "pixman/bilinear-over/turned" && bestLimit > 0
                ? (std::to_string(static_cast<int>(100 * rate / bestLimit + 0.5)) + "%").c_str()
                : "");
}

void PrintPictureShares() {
    const std::vector<uint32_t> words = PictureWords(W, H, true, Picture::SpriteLike);
    size_t opaque = 0, clear = 0;
    for (uint32_t w : words) {
        opaque += (w >> 24) == 255;
        clear += (w >> 24) == 0;
    }
    const double n = static_cast<double>(words.size());
    std::printf("sprite-like picture: %.1f%% opaque, %.1f%% clear, %.1f%% partial pixels\n",
                100 * opaque / n, 100 * clear / n, 100 * (n - opaque - clear) / n);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<RoutineCase> cases = RoutineCases();
    for (const RoutineCase& c : cases)
        benchmark::RegisterBenchmark(RoutineName(c).c_str(), Routine, c)
            ->Unit(benchmark::kMicrosecond);
    const auto registerFrame = [](const std::string& name) {
        benchmark::RegisterBenchmark(name.c_str(), [name](benchmark::State& state) {
            const std::unique_ptr<Frame> frame = PeerFrame(name);
            Measure(state, *frame);
        })->Unit(benchmark::kMicrosecond);
    };
    for (Picture picture : {Picture::Random, Picture::SpriteLike})
        for (const char* peer : {"pixman/over/", "pixman/over-a8-mask/", "pixman/add/"})
            registerFrame(peer + std::string(PictureName(picture)));
    registerFrame("pixman/bilinear-over/turned");
    benchmark::RegisterBenchmark("sdl/blend", SdlBlendedBlit)->Unit(benchmark::kMicrosecond);
    registerFrame("memory/load-load-store");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("processor: %s; compositor path: %s\n", ProcessorModel().c_str(),
                PathName(CurrentCompositorPath()));
    PrintPictureShares();
    RateRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    PrintTable(recorder, cases);
    benchmark::Shutdown();
    return 0;
}
