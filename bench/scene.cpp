// A typical frame of the game through the scene's own path (sprite nodes made by the node
// creator, the draw list, the draw-start search, the render slots and the compositor): an opaque
// 800x600 background, three 400x600 characters with alpha, a translucent 760x160 message window
// and a 200x200 picture turned and smoothed. Drawn whole, and with one character moved (only
// the dirty rectangle drawn). pixman composes the same layers as the peer: OVER, bilinear for
// the turned picture, the whole screen or the moved character's rectangle.
// Then frames of many moving 64x64 sprites, with the cost per moving node, and the making of
// many nodes up to their first frame, the deleting of many nodes by a pattern and at a quit, and
// the pictures of many nodes replaced and toned by a pattern.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_hash.h"
#include "graphics/compositor.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "scenegraph/draw_list.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/timed_actions.h"
#include "tests/scenegraph/scene_support.h"

namespace {

using namespace q2;
using benchsupport::Hash;

constexpr int W = ScreenWidth;
constexpr int H = ScreenHeight;
constexpr int32_t Key = 11;
constexpr int TurnedAngle = 30;
constexpr int WindowOpacity = 160;
constexpr int MoveStep = 12;

// A layer's picture: straight (not premultiplied) B, G, R, A words. Characters are opaque in
// a middle band and clear at the sides, with a soft edge, as drawn figures are.
struct Layer {
    int x, y, width, height;
    bool alpha;
    std::vector<uint32_t> words;
};

Layer MakeLayer(int x, int y, int width, int height, bool alpha, uint32_t seed) {
    Layer layer{x,      y,     width,
                height, alpha, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const uint32_t h = Hash(seed * 7919u + static_cast<uint32_t>(r * width + c));
            uint32_t a = 255;
            if (alpha) {
                const int edge = std::abs(c - width / 2) - width / 4;
                a = edge <= 0 ? 255 : edge >= 16 ? 0 : static_cast<uint32_t>(255 - edge * 16);
            }
            layer.words[static_cast<size_t>(r) * width + c] = (h & 0x00FFFFFFu) | a << 24;
        }
    return layer;
}

struct Frame {
    Layer background = MakeLayer(0, 0, W, H, false, 1);
    Layer characters[3] = {MakeLayer(0, 0, 400, 600, true, 2), MakeLayer(200, 0, 400, 600, true, 3),
                           MakeLayer(400, 0, 400, 600, true, 4)};
    Layer window = MakeLayer(20, 430, 760, 160, false, 5);
    Layer turned = MakeLayer(560, 40, 200, 200, false, 6);
};

const Frame& TheFrame() {
    static const Frame frame;
    return frame;
}

Sprite* SpriteOf(const Layer& layer) {
    Sprite* sprite = CreateBlankSprite(layer.width, layer.height, 0, 255);
    Image* image = sprite->Picture;
    image->format = layer.alpha ? ImageFormatPng : ImageFormatBlank;
    for (int r = 0; r < layer.height; ++r)
        std::memcpy(image->rows[r], &layer.words[static_cast<size_t>(r) * layer.width],
                    static_cast<size_t>(layer.width) * 4);
    return sprite;
}

SceneNode* MakeSpriteNode(const std::string& path, Sprite* sprite, int32_t z, int x, int y) {
    const std::string xs = std::to_string(x), ys = std::to_string(y);
    NodeCreateArgs args{Key, path.c_str(), "", "CreateTexture();", z, xs.c_str(), ys.c_str()};
    if (!CreateSpriteNode(sprite, args))
        return nullptr;
    return FindNodeByPath(FindTreeFirstNode(Key), path.c_str());
}

SceneNode* MakeNode(const char* path, int32_t z, const Layer& layer) {
    return MakeSpriteNode(path, SpriteOf(layer), z, layer.x, layer.y);
}

// The engine and a scene without nodes yet, on a back buffer in memory.
class EmptyScene {
  public:
    EmptyScene() {
        test::StartEngineForScene();
        BuildRenderTables();
        StartScene();
        test::UseInstantPacer();
        Core.TextHidden = 0;
        AddNodeTree(Key);
    }
    ~EmptyScene() {
        RemoveNodeTree(Key);
        SetFramePacer(nullptr);
        test::StopEngineForScene();
    }
    int Presents() const { return buffer_.presents(); }
    uint32_t Probe() const { return buffer_.At(300, 300); }

  private:
    test::BackBuffer buffer_;
};

// The scene made once through the node creator, on a back buffer in memory.
class Scene {
  public:
    Scene() {
        const Frame& f = TheFrame();
        MakeNode("background", 0, f.background);
        character_ = MakeNode("left", 1, f.characters[0]);
        MakeNode("middle", 2, f.characters[1]);
        MakeNode("right", 3, f.characters[2]);
        SceneNode* window = MakeNode("window", 4, f.window);
        SceneNode* turned = MakeNode("turned", 5, f.turned);
        LockScene();
        SetActionsRunning(1);
        window->Sprite->Opacity = WindowOpacity;
        Sprite* t = turned->Sprite;
        t->BlendMode |= BlendSmooth;
        SetBlendMode(t, t->BlendMode);
        t->Transform->Angles[2] = TurnedAngle;
        ProjectSprite(t->Transform, nullptr, SpanTableRows, t->X, t->Y);
        UnlockScene();
    }
    void DrawWhole() {
        LockScene();
        AddDirtyRect(0, 0, W, H);
        DrawFrame();
        UnlockScene();
    }
    // Moves the left character by the step, back and forth, and draws the frame.
    void DrawMoved() {
        LockScene();
        Sprite* sprite = character_->Sprite;
        InvalidateNode(character_);
        step_ = -step_;
        character_->X += step_;
        sprite->X = character_->X;
        ProjectSprite(sprite->Transform, nullptr, SpanTableRows, sprite->X, sprite->Y);
        InvalidateNode(character_);
        DrawFrame();
        UnlockScene();
    }
    uint32_t Probe() const { return scene_.Probe(); }
    int Presents() const { return scene_.Presents(); }

  private:
    EmptyScene scene_;
    SceneNode* character_ = nullptr;
    int step_ = MoveStep;
};

void SceneWholeFrame(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.DrawWhole();
        benchmark::DoNotOptimize(scene.Probe());
    }
    // Every frame drew and presented: a frame that found nothing to draw measures nothing.
    if (scene.Presents() < static_cast<int>(state.iterations()))
        state.SkipWithError("frames were not drawn");
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(SceneWholeFrame)->Unit(benchmark::kMicrosecond);

void SceneOneCharacterMoved(benchmark::State& state) {
    Scene scene;
    scene.DrawWhole();
    for (auto _ : state) {
        scene.DrawMoved();
        benchmark::DoNotOptimize(scene.Probe());
    }
    // Every frame drew and presented: a frame that found nothing to draw measures nothing.
    if (scene.Presents() < static_cast<int>(state.iterations()))
        state.SkipWithError("frames were not drawn");
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(SceneOneCharacterMoved)->Unit(benchmark::kMicrosecond);

// --- many moving sprites, and making many nodes -----------------------------------------

constexpr int SpriteSide = 64;
constexpr int SpriteStep = 4;

// An opaque 64x64 picture of its own pixels (drawn by the copy path, as most sprites are).
Sprite* SquareSprite(uint32_t seed) {
    Sprite* sprite = CreateBlankSprite(SpriteSide, SpriteSide, 0, 255);
    Image* image = sprite->Picture;
    image->format = ImageFormatBlank;
    for (int r = 0; r < SpriteSide; ++r)
        for (int c = 0; c < SpriteSide; ++c)
            reinterpret_cast<uint32_t*>(image->rows[r])[c] =
                (Hash(seed + static_cast<uint32_t>(r * SpriteSide + c)) & 0x00FFFFFFu) |
                0xFF000000u;
    return sprite;
}

// Moves the node by dx as an action step does: its old area and its new one become dirty.
void MoveNode(SceneNode* node, int dx) {
    InvalidateNode(node);
    node->X += dx;
    Sprite* sprite = node->Sprite;
    sprite->X = node->X;
    ProjectSprite(sprite->Transform, nullptr, SpanTableRows, sprite->X, sprite->Y);
    InvalidateNode(node);
}

// One frame of N moving 64x64 sprites over an opaque background: each sprite steps 4 pixels
// sideways and back, every frame updates the nodes and draws the dirty rectangle. The cost per
// moving node shows whether a frame grows with more than the number of nodes that moved.
void SceneMovingSprites(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    EmptyScene scene;
    MakeNode("background", 0, TheFrame().background);
    std::vector<SceneNode*> nodes;
    for (int i = 0; i < count; ++i) {
        const uint32_t h = Hash(static_cast<uint32_t>(i) * 2654435761u);
        const int x = static_cast<int>(h % (W - SpriteSide - 2 * SpriteStep)) + SpriteStep;
        const int y = static_cast<int>((h >> 12) % (H - SpriteSide));
        nodes.push_back(MakeSpriteNode("s" + std::to_string(i), SquareSprite(h), 1 + i % 4, x, y));
        if (!nodes.back()) {
            state.SkipWithError("a sprite node could not be made");
            return;
        }
    }
    LockScene();
    SetActionsRunning(1);
    AddDirtyRect(0, 0, W, H);
    UpdateAllNodes();
    DrawFrame();
    UnlockScene();
    const int before = scene.Presents();
    int step = SpriteStep;
    for (auto _ : state) {
        LockScene();
        step = -step;
        for (SceneNode* node : nodes)
            MoveNode(node, step);
        UpdateAllNodes();
        DrawFrame();
        UnlockScene();
        benchmark::DoNotOptimize(scene.Probe());
    }
    if (scene.Presents() - before < static_cast<int>(state.iterations()))
        state.SkipWithError("frames were not drawn");
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["s/moving node"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SceneMovingSprites)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);

// Making N sprite nodes at one level through the node creator, up to the first frame: the
// nodes start drawing as a script's wait makes them, and the frame draws them all.
void SceneCreateNodes(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    EmptyScene scene;
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back("n" + std::to_string(i));
    int made = 0;
    for (auto _ : state) {
        made = 0;
        for (int i = 0; i < count; ++i) {
            Sprite* sprite = CreateBlankSprite(8, 8, Hash(static_cast<uint32_t>(i)), 255);
            sprite->Picture->format = ImageFormatColour;
            const std::string x = std::to_string(i % 792), y = std::to_string(i / 792 * 8 % 592);
            NodeCreateArgs args{
                Key,      paths[static_cast<size_t>(i)].c_str(), "", "CreateColor();", 0, x.c_str(),
                y.c_str()};
            made += CreateSpriteNode(sprite, args);
        }
        LockScene();
        SetActionsRunning(1);
        UpdateAllNodes();
        DrawFrame();
        UnlockScene();
        state.PauseTiming();
        RemoveNodeTree(Key);
        AddNodeTree(Key);
        state.ResumeTiming();
    }
    if (made != count)
        state.SkipWithError("nodes were not made");
    state.counters["s/node"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SceneCreateNodes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Makes N sprite nodes sp0 .. sp(N-1) at one level, as a script's creations do, between a
// background made before them and a window made after, which stay. Every tenth node shows the
// picture of the node before it, and every node has its predecessor as focus neighbour, so that
// the deletion has references to clear. False when a node could not be made.
bool MakeDeletableNodes(int count) {
    if (!MakeNode("background", 0, TheFrame().background))
        return false;
    SceneNode* previous = nullptr;
    for (int i = 0; i < count; ++i) {
        Sprite* sprite = CreateBlankSprite(8, 8, Hash(static_cast<uint32_t>(i)), 255);
        sprite->Picture->format = ImageFormatColour;
        SceneNode* node =
            MakeSpriteNode("sp" + std::to_string(i), sprite, 1, i % 792, i / 792 * 8 % 592);
        if (!node)
            return false;
        if (previous && i % 10 == 0) {
            Sprite* shown = CreateSpriteForImage(previous->Sprite->Picture);
            shown->Owner = node;
            node->Sprite->SpriteDestroy(&node->Sprite);
            node->Sprite = shown;
        }
        node->FocusLeft = previous;
        previous = node;
    }
    return MakeNode("window", 2, TheFrame().window) != nullptr;
}

// Nodes left on the current draw list.
int ListedNodes() {
    int count = 0;
    for (DrawListEntry* e = FirstDrawEntry(); e; e = e->Next)
        ++count;
    return count;
}

// One deletion of the nodes MakeDeletableNodes makes, timed alone: before makes them ready for
// it, deletes deletes them, after tidies up what is left, which must be left nodes.
struct Deletion {
    void (*before)();
    void (*deletes)();
    void (*after)();
    int left;
};

void TimeDeletions(benchmark::State& state, const Deletion& deletion) {
    const int count = static_cast<int>(state.range(0));
    EmptyScene scene;
    bool all_gone = true;
    for (auto _ : state) {
        state.PauseTiming();
        if (!MakeDeletableNodes(count)) {
            state.SkipWithError("nodes were not made");
            return;
        }
        deletion.before();
        state.ResumeTiming();
        deletion.deletes();
        state.PauseTiming();
        all_gone = all_gone && ListedNodes() == deletion.left;
        deletion.after();
        state.ResumeTiming();
    }
    if (!all_gone)
        state.SkipWithError("the nodes were not deleted");
    state.counters["s/node"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Delete("sp*") of N sprite nodes among two that stay. The cost per deleted node stays level as
// N grows when a deletion does not grow with the number of nodes left or deleted with it.
void SceneDeleteNodes(benchmark::State& state) {
    TimeDeletions(state,
                  {[] {}, [] { DeleteNodes("sp*", Key); }, [] { DeleteNodes("*", Key); }, 2});
}
BENCHMARK(SceneDeleteNodes)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Quitting with N sprite nodes alive: the quit flag is up and the script context's tree goes
// with every node in it, as the program's end frees its contexts.
void SceneQuitWithNodes(benchmark::State& state) {
    TimeDeletions(state, {[] { Core.QuitFlag = 1; }, [] { RemoveNodeTree(Key); },
                          [] {
                              Core.QuitFlag = 0;
                              AddNodeTree(Key);
                          },
                          0});
}
BENCHMARK(SceneQuitWithNodes)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// --- pictures changed by a pattern ------------------------------------------------------

// Makes N sprite nodes `prefix`0 .. at one level, each over an 8x8 picture of its own. With
// `shownBy`, N more nodes `shownBy`0 .. each show the picture of their namesake, made from its
// name as CreateTexture makes them. False when a node could not be made.
bool MakePictureNodes(int count, const char* prefix, const char* shownBy = nullptr) {
    for (int i = 0; i < count; ++i) {
        const std::string name = prefix + std::to_string(i);
        Sprite* sprite = CreateBlankSprite(8, 8, Hash(static_cast<uint32_t>(i)), 255);
        if (!MakeSpriteNode(name, sprite, 1, i % 792, i / 792 * 8 % 592))
            return false;
        if (!shownBy)
            continue;
        LockScene();
        Sprite* shown = CreateSpriteForImage(FindNodeImage(name.c_str(), "", Key));
        UnlockScene();
        if (!MakeSpriteNode(shownBy + std::to_string(i), shown, 2, i % 792,
                            300 + i / 792 * 8 % 292))
            return false;
    }
    return true;
}

// One command over the picture nodes, timed on its own; the cost per node stays level as the
// scene grows when a change costs what it touches, not the number of nodes there are.
void TimePictureCommand(benchmark::State& state, int nodes, int changed, const char* shownBy,
                        void (*command)(uint32_t round)) {
    EmptyScene scene;
    if (!MakePictureNodes(nodes, "n", shownBy)) {
        state.SkipWithError("nodes were not made");
        return;
    }
    uint32_t round = 0;
    for (auto _ : state)
        command(++round);
    state.counters["s/node"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * changed,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void GivePatternNewPicture(uint32_t round) {
    SetNodeImage("n*", Key, CreateImage(8, 8, Hash(round) & 0xFFFFFFu, 255));
}

// SetImage("n*", a new picture) over N nodes: each node gets a copy of its own.
void ScenePatternSetImage(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    TimePictureCommand(state, count, count, nullptr, GivePatternNewPicture);
}
BENCHMARK(ScenePatternSetImage)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

// SetTone("n*", NEGAPOSI) over N nodes, each turning its own picture over.
void ScenePatternSetTone(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    TimePictureCommand(state, count, count, nullptr,
                       [](uint32_t) { SetNodeTone("NEGAPOSI", "n*", Key); });
}
BENCHMARK(ScenePatternSetTone)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

// The same over N nodes whose pictures N textures show: every textured area is drawn again.
void ScenePatternSetToneOfShownPictures(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    TimePictureCommand(state, count, count, "t",
                       [](uint32_t) { SetNodeTone("NEGAPOSI", "n*", Key); });
}
BENCHMARK(ScenePatternSetToneOfShownPictures)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

// One SetImage of one node while N nodes exist.
void SceneOneSetImage(benchmark::State& state) {
    TimePictureCommand(state, static_cast<int>(state.range(0)), 1, nullptr, [](uint32_t round) {
        SetNodeImage("n1", Key, CreateImage(8, 8, Hash(round) & 0xFFFFFFu, 255));
    });
}
BENCHMARK(SceneOneSetImage)->Arg(5000)->Unit(benchmark::kMicrosecond);

// --- pixman, the same layers -------------------------------------------------------------

struct PixmanLayer {
    std::vector<uint32_t> premultiplied;
    pixman_image_t* image = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
};

PixmanLayer PixmanOf(const Layer& layer) {
    PixmanLayer p;
    p.premultiplied = layer.words;
    for (uint32_t& w : p.premultiplied) {
        const uint32_t a = w >> 24;
        w = a << 24 | (((w >> 16) & 0xFF) * a / 255) << 16 | (((w >> 8) & 0xFF) * a / 255) << 8 |
            (w & 0xFF) * a / 255;
    }
    p.image = pixman_image_create_bits(layer.alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, layer.width,
                                       layer.height, p.premultiplied.data(), layer.width * 4);
    p.x = layer.x;
    p.y = layer.y;
    p.width = layer.width;
    p.height = layer.height;
    return p;
}

class PixmanScene {
  public:
    PixmanScene() : screen_(static_cast<size_t>(W) * H, 0) {
        const Frame& f = TheFrame();
        layers_.push_back(PixmanOf(f.background));
        for (const Layer& c : f.characters)
            layers_.push_back(PixmanOf(c));
        layers_.push_back(PixmanOf(f.window));
        turned_ = PixmanOf(f.turned);
        dst_ = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, screen_.data(), W * 4);
        const pixman_color_t grey{0, 0, 0, static_cast<uint16_t>(WindowOpacity * 257)};
        windowMask_ = pixman_image_create_solid_fill(&grey);
        // Destination to source for the turn about the picture's centre.
        const double angle = TurnedAngle * M_PI / 180.0;
        const double c = std::cos(angle), s = std::sin(angle);
        const double cx = turned_.x + turned_.width / 2.0, cy = turned_.y + turned_.height / 2.0;
        pixman_transform_t t;
        pixman_transform_init_identity(&t);
        t.matrix[0][0] = pixman_double_to_fixed(c);
        t.matrix[0][1] = pixman_double_to_fixed(s);
        t.matrix[0][2] = pixman_double_to_fixed(turned_.width / 2.0 - c * cx - s * cy);
        t.matrix[1][0] = pixman_double_to_fixed(-s);
        t.matrix[1][1] = pixman_double_to_fixed(c);
        t.matrix[1][2] = pixman_double_to_fixed(turned_.height / 2.0 + s * cx - c * cy);
        pixman_image_set_transform(turned_.image, &t);
        pixman_image_set_filter(turned_.image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        // The turned picture's screen box: its corners turned about its centre.
        const double half = std::hypot(turned_.width / 2.0, turned_.height / 2.0) + 2;
        turnedBox_ = {static_cast<int>(cx - half), static_cast<int>(cy - half),
                      static_cast<int>(2 * half), static_cast<int>(2 * half)};
    }
    ~PixmanScene() {
        for (PixmanLayer& l : layers_)
            pixman_image_unref(l.image);
        pixman_image_unref(turned_.image);
        pixman_image_unref(windowMask_);
        pixman_image_unref(dst_);
    }
    // Composes every layer within the rectangle (x, y, w, h) of the screen.
    void Compose(int x, int y, int w, int h) {
        const int characterShift = moved_;
        for (size_t i = 0; i < layers_.size(); ++i) {
            const PixmanLayer& l = layers_[i];
            const int lx = l.x + (i == 1 ? characterShift : 0);
            int left = std::max(x, lx), top = std::max(y, l.y);
            int right = std::min(x + w, lx + l.width), bottom = std::min(y + h, l.y + l.height);
            if (left >= right || top >= bottom)
                continue;
            const bool window = i + 1 == layers_.size();
            const pixman_op_t op = i == 0 ? PIXMAN_OP_SRC : PIXMAN_OP_OVER;
            pixman_image_composite32(op, l.image, window ? windowMask_ : nullptr, dst_, left - lx,
                                     top - l.y, 0, 0, left, top, right - left, bottom - top);
        }
        const int left = std::max(x, turnedBox_.x), top = std::max(y, turnedBox_.y);
        const int right = std::min(x + w, turnedBox_.x + turnedBox_.w);
        const int bottom = std::min(y + h, turnedBox_.y + turnedBox_.h);
        if (left < right && top < bottom)
            pixman_image_composite32(PIXMAN_OP_OVER, turned_.image, nullptr, dst_, left, top, 0, 0,
                                     left, top, right - left, bottom - top);
    }
    void ComposeWhole() { Compose(0, 0, W, H); }
    // The left character moves by the step; the union of its old and new boxes is composed.
    void ComposeMoved() {
        const int before = layers_[1].x + moved_;
        moved_ = moved_ == 0 ? -MoveStep : 0;
        const int after = layers_[1].x + moved_;
        const int left = std::max(0, std::min(before, after));
        const int right = std::min(W, std::max(before, after) + layers_[1].width);
        Compose(left, 0, right - left, layers_[1].height);
    }
    uint32_t Probe() const { return screen_[300 * W + 300]; }

  private:
    struct Box {
        int x, y, w, h;
    };
    std::vector<uint32_t> screen_;
    std::vector<PixmanLayer> layers_;
    PixmanLayer turned_;
    pixman_image_t* dst_ = nullptr;
    pixman_image_t* windowMask_ = nullptr;
    Box turnedBox_{};
    int moved_ = 0;
};

void PixmanWholeFrame(benchmark::State& state) {
    PixmanScene scene;
    for (auto _ : state) {
        scene.ComposeWhole();
        benchmark::DoNotOptimize(scene.Probe());
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(PixmanWholeFrame)->Unit(benchmark::kMicrosecond);

void PixmanOneCharacterMoved(benchmark::State& state) {
    PixmanScene scene;
    scene.ComposeWhole();
    for (auto _ : state) {
        scene.ComposeMoved();
        benchmark::DoNotOptimize(scene.Probe());
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(PixmanOneCharacterMoved)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
