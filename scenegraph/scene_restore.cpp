// The scene of a frames buffer made again: each record's creator statement replayed in its
// context's tree, the record's fields put back, running actions re-posted from where they
// stood, the text reveal replayed; then the links that need every node (focus, inline scripts,
// sounds, voices, films).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/engine.h"
#include "core/heap.h"
#include "core/packed_container.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "graphics/compositor.h"
#include "graphics/cube_renderer.h"
#include "graphics/effects.h"
#include "graphics/image.h"
#include "graphics/image_cache.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "scenegraph/camera_record.h"
#include "scenegraph/draw_list.h"
#include "scenegraph/mask_buffer.h"
#include "scenegraph/movie_player.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/scene_snapshot.h"
#include "scenegraph/snapshot_stream.h"
#include "scenegraph/timed_actions.h"
#include "scenegraph/transition_channel.h"
#include "scenegraph/view_region.h"
#include "scripting/script_context.h"
#include "scripting/script_thread.h"
#include "sound/channel_fades.h"
#include "sound/sound_channel.h"
#include "text/font_object.h"
#include "text/text_object.h"
#include "text/text_reveal.h"
#include "text/voice_tag.h"
#include "text/wait_icon.h"

namespace q2 {

char RestoringNodeName[NodeNameSize] = {};

namespace {

// The reveal replay gives up after this many calls beyond one per glyph.
constexpr int ReplayCallMargin = 64;

// Stands in a text's inline thread between the restore and the relink: no thread has it, so a
// text stepped before the relink drops the inline script instead of waiting on a stale handle.
constexpr plat::Handle InlinePendingRelink = -2;

// The inline blocks the texts saved, by text, until the relink starts their threads.
struct PendingInline {
    const TextObject* Text;
    int32_t BlockIdentity;
};
std::vector<PendingInline> g_pending_inline;

using R = SnapshotReader;

bool get_i32(R* r, int32_t* v) {
    return GetI32(r, v) != 0;
}
bool get_u32(R* r, uint32_t* v) {
    return GetU32(r, v) != 0;
}
bool get_u8(R* r, uint8_t* v) {
    return GetU8(r, v) != 0;
}
bool get_text(R* r, char* out, size_t width) {
    return GetText(r, out, width) != 0;
}

bool get_i32s(R* r, int32_t* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!get_i32(r, &v[i]))
            return false;
    return true;
}

// A presence word of a block whose object the node must have: 0 or 1, anything else fails.
bool get_strict_presence(R* r, bool* present) {
    int32_t word = 0;
    if (!get_i32(r, &word) || (word != 0 && word != 1))
        return false;
    *present = word == 1;
    return true;
}

// Any other presence word: only 1 means the block follows.
bool get_presence(R* r, bool* present) {
    int32_t word = 0;
    if (!get_i32(r, &word))
        return false;
    *present = word == 1;
    return true;
}

// A TransformBlock into t (null: read and dropped). The corner count must be one the
// projection knows.
bool get_transform(R* r, SpriteTransform* t) {
    int32_t corners = 0, size[2] = {}, angles[3] = {}, scales[3] = {};
    double points[12] = {}, reserved[3] = {}, anchor[3] = {};
    uint16_t uv[16] = {};
    if (!get_i32(r, &corners) || corners < 0 || corners > 4)
        return false;
    for (double& d : points)
        if (!GetDouble(r, &d))
            return false;
    if (!get_i32s(r, size, 2))
        return false;
    for (uint16_t& w : uv)
        if (!GetU16(r, &w))
            return false;
    for (double& d : reserved)
        if (!GetDouble(r, &d))
            return false;
    if (!get_i32s(r, angles, 3) || !get_i32s(r, scales, 3))
        return false;
    for (double& d : anchor)
        if (!GetDouble(r, &d))
            return false;
    if (!t)
        return true;
    t->CornerCount = corners;
    for (int k = 0; k < 4; ++k)
        for (int a = 0; a < 3; ++a)
            t->Corners[k][a] = points[k * 3 + a];
    t->Width = size[0];
    t->Height = size[1];
    for (int k = 0; k < 4; ++k) {
        t->U[k] = static_cast<int16_t>(uv[k]);
        t->V[k] = static_cast<int16_t>(uv[4 + k]);
        t->ScreenX[k] = static_cast<int16_t>(uv[8 + k]);
        t->ScreenY[k] = static_cast<int16_t>(uv[12 + k]);
    }
    t->Reserved0[0] = reserved[0];
    t->Reserved0[1] = reserved[1];
    t->Depth = reserved[2];
    for (int a = 0; a < 3; ++a) {
        t->Angles[a] = angles[a];
        t->Scales[a] = scales[a];
    }
    t->AnchorX = anchor[0];
    t->AnchorY = anchor[1];
    t->Reserved1 = anchor[2];
    return true;
}

bool owns_region(const SceneNode* node) {
    return node->ViewRegion && node->ViewRegion != &ScreenRegion && node->ViewRegion->Owner == node;
}

// The cached picture named in a record, read from the save folder; null when it cannot be had.
// Only a cache name as the writer forms it is read: anything else (a folder, a way out of the
// save folder) is refused.
Image* read_cached_image(const char* name) {
    if (CachedPictureOfCacheName(name).empty())
        return nullptr;
    char path[FilePathCapacity + CacheNameWidth];
    std::snprintf(path, sizeof path, "%s/%s", Settings.SavePath, name);
    return ReadImageFile(path);
}

// A run-time part: the run-time word, then format and cache name when it is 1.
bool get_runtime_part(R* r, bool* runtime, char* name) {
    int32_t word = 0;
    uint16_t format = 0;
    name[0] = 0;
    if (!get_i32(r, &word))
        return false;
    *runtime = word == 1;
    return !*runtime || (GetU16(r, &format) && get_text(r, name, CacheNameWidth));
}

// The node's picture replaced by a cached one; every pointer of the node to the old picture
// follows. The old picture is destroyed only when the node owned it.
void replace_picture(SceneNode* node, Image* old, Image* fresh) {
    fresh->owner = node;
    Sprite* sprite = node->Sprite;
    const bool owned =
        old && old->owner == node &&
        (node->Image == old || (sprite && sprite->Picture == old && sprite->OwnsImage));
    if (sprite && sprite->Picture == old) {
        sprite->Picture = fresh;
        sprite->OwnsImage = node->Image == old ? sprite->OwnsImage : 1;
    }
    if (node->Image == old)
        node->Image = fresh;
    if (owned && old->destroy)
        old->destroy(&old);
}

// Shade and tone codes applied again to the node's picture.
void reapply_codes(SceneNode* node, int32_t shade, int32_t tone) {
    NodeRequest request{};
    if (shade) {
        request.Code = shade;
        ApplyShade(node, &request);
    }
    if (tone) {
        request.Code = tone;
        ApplyTone(node, &request);
    }
}

// The codes of a picture read from a cache file: its pixels carry them already.
void keep_codes(Image* image, int32_t shade, int32_t tone) {
    image->shade_code = shade;
    image->tone_code = static_cast<uint32_t>(tone);
}

struct RestoreRecord {
    R Reader;
    SceneNode* Node;
    int32_t Key;
    NodeRequest Request;
};

using BlockReader = bool (*)(RestoreRecord& rr);

// A block behind a presence word: only 1 means it follows.
bool optional(RestoreRecord& rr, BlockReader read) {
    bool present = false;
    return get_presence(&rr.Reader, &present) && (!present || read(rr));
}

// A block of an object the node must have: its word must be 0 or 1.
bool required(RestoreRecord& rr, BlockReader read) {
    bool present = false;
    return get_strict_presence(&rr.Reader, &present) && (!present || read(rr));
}

bool read_font(RestoreRecord& rr) {
    R* r = &rr.Reader;
    int32_t style = 0, height = 0, weight = 0;
    uint32_t colour = 0, outline = 0;
    uint8_t flags[3] = {};
    char face[FaceWidth];
    if (!get_i32(r, &style) || !get_u32(r, &colour) || !get_u32(r, &outline) ||
        !get_i32(r, &height) || !get_i32(r, &weight) || !get_u8(r, &flags[0]) ||
        !get_u8(r, &flags[1]) || !get_u8(r, &flags[2]) || !get_text(r, face, sizeof face))
        return false;
    std::snprintf(Settings.FontFace, sizeof Settings.FontFace, "%s", face);
    Settings.FontStyle = style;
    Settings.FontColour = static_cast<int32_t>(colour);
    Settings.FontSize = height;
    Settings.FontOutlineColour = static_cast<int32_t>(outline);
    Settings.FontWeight = weight;
    return true;
}

// Items 4 to 8: the replay and the node's own fields.
bool remake_node(RestoreRecord& rr) {
    R* r = &rr.Reader;
    char statement[StatementWidth], folder[NameWidth], name[NameWidth], parent[PathWidth],
        alias[NameWidth];
    if (!get_text(r, statement, sizeof statement) || !get_text(r, folder, sizeof folder) ||
        !get_text(r, name, sizeof name) || !get_text(r, parent, sizeof parent) ||
        !get_text(r, alias, sizeof alias))
        return false;
    std::snprintf(RestoringNodeName, sizeof RestoringNodeName, "%s", name);
    ScriptContext* context = FindContextBySavedId(rr.Key);
    if (!context)
        return false;
    DrawListEntry* before = LastSavedEntry();
    SceneNode* previous = before ? before->Node : nullptr;
    const char* cursor = statement;
    if (!ReplayStatement(folder, context, &cursor))
        return false;
    DrawListEntry* entry = LastSavedEntry();
    SceneNode* node = entry && entry != &CurrentDrawList()->Head ? entry->Node : nullptr;
    if (!node || node == previous || !node->Name[0] || std::strcmp(node->Name, name) != 0)
        return false;
    if (!NodePath(node, rr.Request.Pattern, sizeof rr.Request.Pattern))
        return false;
    rr.Node = node;
    rr.Key = NodeTreeKey(node);
    rr.Request.TreeKey = rr.Key;
    std::snprintf(node->Alias, sizeof node->Alias, "%s", alias);

    int32_t f[18] = {};
    if (!get_i32s(r, f, 18))
        return false;
    node->SavedId = f[0];
    // The record has LEFT, RIGHT, UP, DOWN; the node keeps UP, DOWN, LEFT, RIGHT.
    node->SavedFocusIds[0] = f[3];
    node->SavedFocusIds[1] = f[4];
    node->SavedFocusIds[2] = f[1];
    node->SavedFocusIds[3] = f[2];
    node->Locked = f[5];
    node->Disused = f[6];
    node->Hideable = f[7];
    node->ChoiceFlag = f[8];
    if (node->ZOrder != f[9])
        CurrentDrawList()->Sorted = 0;
    node->ZOrder = f[9];
    node->Reserved = f[10];
    node->Propagate = f[11];
    node->X = f[12];
    node->Y = f[13];
    node->Z = f[14];
    node->OriginX = f[15];
    node->OriginY = f[16];
    node->OriginZ = f[17];
    return true;
}

// Item 6.
bool read_camera(RestoreRecord& rr) {
    SceneNode* node = rr.Node;
    CameraRecord* camera = node->CameraRecord;
    int32_t v[9];
    if (!camera || camera->Owner != node || !get_i32s(&rr.Reader, v, 9))
        return false;
    camera->BaseX = v[0];
    camera->BaseY = v[1];
    camera->BaseZ = v[2];
    camera->X = v[3];
    camera->Y = v[4];
    camera->Z = v[5];
    camera->AngleX = v[6];
    camera->AngleY = v[7];
    camera->AngleZ = v[8];
    camera->Changed = 1;
    return true;
}

// Item 7.
bool read_cube(RestoreRecord& rr) {
    R* r = &rr.Reader;
    CubeObject* cube = rr.Node->CubeObject;
    int32_t v[10];
    double a[3];
    if (!cube || !get_i32s(r, v, 10) || !GetDouble(r, &a[0]) || !GetDouble(r, &a[1]) ||
        !GetDouble(r, &a[2]))
        return false;
    cube->X = v[1];
    cube->Y = v[2];
    cube->Z = v[3];
    cube->ScaleX = v[4];
    cube->ScaleY = v[5];
    cube->ScaleZ = v[6];
    cube->TurnX = v[7];
    cube->TurnY = v[8];
    cube->TurnZ = v[9];
    cube->AngleX = a[0];
    cube->AngleY = a[1];
    cube->AngleZ = a[2];
    SetCubeFov(cube, v[0]);
    return true;
}

// Item 8.
bool read_window(RestoreRecord& rr) {
    SceneNode* node = rr.Node;
    if (!owns_region(node))
        return false;
    ViewRegion* region = node->ViewRegion;
    int32_t v[24];
    if (!get_i32s(&rr.Reader, v, 24) || !get_transform(&rr.Reader, &region->Transform))
        return false;
    region->X = v[0];
    region->Y = v[1];
    region->Width = v[2];
    region->Height = v[3];
    // The rectangles behind Bounds are computed again from it when the node is placed.
    region->Bounds = RegionRect{v[4], v[5], v[6], v[7]};
    return true;
}

// Item 9.
bool read_mask(RestoreRecord& rr) {
    MaskBuffer* mask = rr.Node->MaskBuffer;
    if (!mask || mask->Owner != rr.Node)
        return false;
    return get_transform(&rr.Reader, mask->Sprite ? mask->Sprite->Transform : nullptr);
}

// Item 10.
bool read_sprite(RestoreRecord& rr) {
    R* r = &rr.Reader;
    SceneNode* node = rr.Node;
    Sprite* sprite = node->Sprite;
    if (!sprite)
        return false;
    int32_t owner = 0, ownsImage = 0, x = 0, y = 0;
    uint8_t opacity = 0;
    uint32_t blend = 0;
    if (!get_i32(r, &owner) || !get_i32(r, &ownsImage) || !get_i32(r, &x) || !get_i32(r, &y) ||
        !get_u8(r, &opacity) || !get_u32(r, &blend) || !get_transform(r, sprite->Transform))
        return false;
    int32_t ownership = 0;
    bool runtime = false;
    char cache[CacheNameWidth] = {};
    if (!get_i32(r, &ownership) || (ownership == 1 && !get_runtime_part(r, &runtime, cache)))
        return false;
    int32_t shade = 0, tone = 0;
    if (!get_i32(r, &shade) || !get_i32(r, &tone))
        return false;
    // OwnsImage stays as the replay made it: the flag tells what destroying the sprite frees,
    // and a picture shared with another node must never be taken for the sprite's own.
    sprite->X = x;
    sprite->Y = y;
    sprite->Opacity = opacity;
    sprite->BlendMode = blend;
    bool cached = false;
    if (ownership == 1 && runtime) {
        Image* fresh = read_cached_image(cache);
        if (!fresh)
            return false;
        replace_picture(node, sprite->Picture, fresh);
        cached = true;
    }
    if (cached && sprite->Picture)
        keep_codes(sprite->Picture, shade, tone);
    else
        reapply_codes(node, shade, tone);
    SetBlendMode(sprite, blend);
    return true;
}

// Item 11.
bool read_image(RestoreRecord& rr) {
    R* r = &rr.Reader;
    SceneNode* node = rr.Node;
    bool runtime = false;
    char cache[CacheNameWidth] = {};
    int32_t shade = 0, tone = 0;
    if (!get_runtime_part(r, &runtime, cache) || !get_i32(r, &shade) || !get_i32(r, &tone))
        return false;
    if (!node->Image || node->Image->owner != node)
        return false;
    if (runtime) {
        Image* fresh = read_cached_image(cache);
        if (!fresh)
            return false;
        replace_picture(node, node->Image, fresh);
        keep_codes(node->Image, shade, tone);
        return true;
    }
    if (node->Image->shade_code != shade || node->Image->tone_code != static_cast<uint32_t>(tone))
        reapply_codes(node, shade, tone);
    return true;
}

// Step 12: the text block, the reveal replayed up to the saved glyph.
bool read_text(RestoreRecord& rr) {
    R* r = &rr.Reader;
    SceneNode* node = rr.Node;
    TextObject* t = node->TextObject;
    if (!t)
        return false;
    int32_t head[8];
    if (!get_i32s(r, head, 8))
        return false;
    const int32_t savedGlyph = head[5];
    if (savedGlyph < 0 || savedGlyph > TextGlyphCapacity)
        return false;
    if (!get_i32s(r, t->ClickWaitState, TextGlyphCapacity) ||
        !get_i32s(r, t->ExtraWait, TextGlyphCapacity))
        return false;
    t->FinishRequest = head[0];
    t->BacklogAppend = head[1];
    t->ShowWaitIcons = head[2];
    t->Reserved = head[7];

    // One AdvanceText per glyph draws the page as it was shown. A call that neither moves the
    // current glyph nor asks to wait ends the replay, and so does the cap.
    const int cap = TextGlyphCapacity + ReplayCallMargin;
    for (int calls = 0; t->CurrentGlyph < savedGlyph && calls < cap; ++calls) {
        const int32_t glyph = t->CurrentGlyph;
        const int result = AdvanceText(node);
        if (result == 0 || (t->CurrentGlyph == glyph && result != -4))
            break;
    }
    // The counters of the saved moment: the replay's own page clears would reset them.
    t->CurrentGlyph = savedGlyph;
    t->GlyphsSinceWait = head[4];
    t->PendingPageClear = head[6];
    if (t->ShowWaitIcons && savedGlyph < TextGlyphCapacity && t->ClickWaitState[savedGlyph] == 2)
        ShowWaitIcon(t->WaitIconList[savedGlyph]);

    int32_t inlineGlyph = 0, inlineThread = -1, inlineBlock = 0;
    if (!get_i32(r, &inlineGlyph) || !get_i32(r, &inlineThread) || !get_i32(r, &inlineBlock))
        return false;
    t->InlineGlyph = inlineGlyph;
    t->InlineBlock = nullptr;
    t->InlineThread = plat::kNoHandle;
    if (inlineThread != -1) {
        t->InlineThread = InlinePendingRelink;
        g_pending_inline.push_back({t, inlineBlock});
    }

    // The current voice's index follows its presence word only when the word is 1.
    bool voiced = false;
    int32_t voiceIndex = TextGlyphCapacity;
    if (!get_presence(r, &voiced) || (voiced && !get_i32(r, &voiceIndex)))
        return false;
    for (int i = 0; i < TextGlyphCapacity; ++i) {
        bool entry = false;
        if (!get_presence(r, &entry))
            return false;
        if (!entry)
            continue;
        uint8_t state = 0;
        int32_t v[5];
        if (!get_u8(r, &state) || !get_i32s(r, v, 5))
            return false;
        SoundChannel* voice = t->VoiceTags[i] ? t->VoiceTags[i]->Voice : nullptr;
        if (!voice)
            return false;
        voice->State = state;
        voice->Volume = v[0];
        voice->Frequency = v[1];
        voice->Pan = v[2];
        voice->ReadPosition = static_cast<uint32_t>(v[3]);
        voice->SuspendFlag = v[4];
        if (!ReapplyChannelParams(voice))
            return false;
    }
    // 2048 (no tag held the channel) and any index naming no tag mean no current voice.
    t->CurrentVoice = nullptr;
    if (voiced && voiceIndex >= 0 && voiceIndex < TextGlyphCapacity && t->VoiceTags[voiceIndex])
        t->CurrentVoice = t->VoiceTags[voiceIndex]->Voice;
    return true;
}

// The table position and step of a re-posted channel, when its setup armed it.
template <typename Channel>
void resume_channel(Channel& c, NodeStepSlot slot, uint32_t index, int32_t step) {
    if (slot == SlotIdle)
        return;
    c.TableIndex = index;
    c.Step = step;
    c.SkipNextSetup = 1;
}

int walk(RestoreRecord& rr, NodeCallback setup) {
    rr.Request.Callback = setup;
    LockScene();
    const int acted = ForEachMatchingNode(FindTreeFirstNode(rr.Key), &rr.Request);
    UnlockScene();
    return acted;
}

void clear_request_fields(NodeRequest& q) {
    char pattern[NodeNameSize];
    std::memcpy(pattern, q.Pattern, sizeof pattern);
    const int32_t key = q.TreeKey;
    q = NodeRequest{};
    std::memcpy(q.Pattern, pattern, sizeof pattern);
    q.TreeKey = key;
}

// The saved tail of an action: table index, step, duration, frame count.
struct ActionTail {
    uint32_t Index;
    int32_t Step;
    int32_t Duration;
    int32_t Frames;
};

bool get_tail(R* r, ActionTail* tail) {
    return get_u32(r, &tail->Index) && get_i32(r, &tail->Step) && get_i32(r, &tail->Duration) &&
           get_i32(r, &tail->Frames);
}

void set_easing(NodeRequest& q, const char* easing) {
    q.EasingName = easing[0] ? easing : nullptr;
}

// The values, tail and easing name of a zoom, move or rotation.
struct SavedAction {
    int32_t Values[6];
    ActionTail Tail;
    char Easing[EasingWidth];
};

bool get_action(R* r, int values, SavedAction* a) {
    return get_i32s(r, a->Values, values) && get_tail(r, &a->Tail) &&
           get_text(r, a->Easing, sizeof a->Easing);
}

// The request of a re-post: the node's path and key with the action's duration and easing.
void begin_repost(RestoreRecord& rr, const ActionTail& tail, const char* easing) {
    clear_request_fields(rr.Request);
    rr.Request.Duration = tail.Duration;
    set_easing(rr.Request, easing);
}

struct Decimal {
    char Text[16];
};

Decimal decimal(int32_t v) {
    Decimal d;
    std::snprintf(d.Text, sizeof d.Text, "%d", v);
    return d;
}

// The transform a zoom or rotation of the node changes; null when it has none.
SpriteTransform* action_transform(SceneNode* node) {
    if (owns_region(node))
        return &node->ViewRegion->Transform;
    if (node->Sprite && node->Sprite->Owner == node)
        return node->Sprite->Transform;
    return nullptr;
}

bool read_fade(RestoreRecord& rr) {
    R* r = &rr.Reader;
    uint8_t start = 0, target = 0;
    ActionTail tail{};
    char easing[EasingWidth];
    if (!get_u8(r, &start) || !get_u8(r, &target) || !get_tail(r, &tail) ||
        !get_text(r, easing, sizeof easing))
        return false;
    SceneNode* node = rr.Node;
    if (!node->Sprite)
        return true;
    const Decimal value = decimal(target * 1000 / 255);
    begin_repost(rr, tail, easing);
    rr.Request.ArgumentTexts[0] = value.Text;
    const uint8_t before = node->Sprite->Opacity;
    node->Sprite->Opacity = start;
    walk(rr, SetupFade);
    node->Sprite->Opacity = before;
    resume_channel(node->FadeChannel, node->NodeSlots.FadeSlot, tail.Index, tail.Step);
    return true;
}

bool read_zoom(RestoreRecord& rr) {
    SavedAction a{};
    if (!get_action(&rr.Reader, 4, &a))
        return false;
    SceneNode* node = rr.Node;
    SpriteTransform* t = action_transform(node);
    if (!t)
        return true;
    const Decimal sx = decimal(a.Values[2]), sy = decimal(a.Values[3]);
    begin_repost(rr, a.Tail, a.Easing);
    rr.Request.ArgumentTexts[1] = sx.Text;
    rr.Request.ArgumentTexts[2] = sy.Text;
    const int32_t before[2] = {t->Scales[0], t->Scales[1]};
    t->Scales[0] = a.Values[0];
    t->Scales[1] = a.Values[1];
    walk(rr, SetupZoom);
    t->Scales[0] = before[0];
    t->Scales[1] = before[1];
    resume_channel(node->ZoomChannel, node->NodeSlots.ZoomSlot, a.Tail.Index, a.Tail.Step);
    return true;
}

bool read_move(RestoreRecord& rr) {
    R* r = &rr.Reader;
    SavedAction a{};
    bool path = false;
    if (!get_action(r, 6, &a) || !get_presence(r, &path))
        return false;
    char* pathCopy = nullptr;
    if (path) {
        int32_t length = 0;
        uint32_t zero = 1;
        if (!get_i32(r, &length) || length < 0 || r->End - r->Position < length)
            return false;
        pathCopy = static_cast<char*>(AllocBlock(static_cast<size_t>(length) + 1));
        if (!pathCopy)
            return false;
        if (!GetBytes(r, pathCopy, static_cast<size_t>(length)) || !get_u32(r, &zero) ||
            zero != 0 || std::memchr(pathCopy, 0, static_cast<size_t>(length))) {
            FreeBlock(pathCopy);
            return false;
        }
    }
    SceneNode* node = rr.Node;
    const Decimal target[3] = {decimal(a.Values[3]), decimal(a.Values[4]), decimal(a.Values[5])};
    begin_repost(rr, a.Tail, a.Easing);
    for (int k = 0; k < 3; ++k)
        rr.Request.ArgumentTexts[1 + k] = target[k].Text;
    rr.Request.ArgumentTexts[4] = pathCopy;
    const int32_t before[3] = {node->X, node->Y, node->Z};
    node->X = a.Values[0];
    node->Y = a.Values[1];
    node->Z = a.Values[2];
    walk(rr, pathCopy ? SetupBezierMove : SetupMove);
    node->X = before[0];
    node->Y = before[1];
    node->Z = before[2];
    rr.Request.ArgumentTexts[4] = nullptr;
    FreeBlock(pathCopy);
    resume_channel(node->MoveChannel, node->NodeSlots.MoveSlot, a.Tail.Index, a.Tail.Step);
    return true;
}

bool read_rotate(RestoreRecord& rr) {
    SavedAction a{};
    if (!get_action(&rr.Reader, 6, &a))
        return false;
    SceneNode* node = rr.Node;
    SpriteTransform* t = action_transform(node);
    CubeObject* cube = t ? nullptr : node->CubeObject;
    if (!t && !cube)
        return true;
    const Decimal target[3] = {decimal(a.Values[3]), decimal(a.Values[4]), decimal(a.Values[5])};
    begin_repost(rr, a.Tail, a.Easing);
    for (int k = 0; k < 3; ++k)
        rr.Request.ArgumentTexts[1 + k] = target[k].Text;
    int32_t saved[3];
    double savedAngles[3] = {};
    if (t) {
        std::memcpy(saved, t->Angles, sizeof saved);
        std::memcpy(t->Angles, a.Values, sizeof saved);
    } else {
        saved[0] = cube->TurnX;
        saved[1] = cube->TurnY;
        saved[2] = cube->TurnZ;
        savedAngles[0] = cube->AngleX;
        savedAngles[1] = cube->AngleY;
        savedAngles[2] = cube->AngleZ;
        cube->TurnX = a.Values[0];
        cube->TurnY = a.Values[1];
        cube->TurnZ = a.Values[2];
    }
    walk(rr, SetupRotate);
    if (t) {
        std::memcpy(t->Angles, saved, sizeof saved);
    } else {
        cube->TurnX = saved[0];
        cube->TurnY = saved[1];
        cube->TurnZ = saved[2];
        cube->AngleX = savedAngles[0];
        cube->AngleY = savedAngles[1];
        cube->AngleZ = savedAngles[2];
    }
    resume_channel(node->RotateChannel, node->NodeSlots.RotateSlot, a.Tail.Index, a.Tail.Step);
    return true;
}

bool read_shake(RestoreRecord& rr) {
    R* r = &rr.Reader;
    int32_t amp[4], rest[4];
    ActionTail tail{};
    char easing[EasingWidth];
    if (!get_i32s(r, amp, 4) || !get_tail(r, &tail) || !get_i32s(r, rest, 4) ||
        !get_text(r, easing, sizeof easing))
        return false;
    SceneNode* node = rr.Node;
    auto pack = [](int32_t high, int32_t low) {
        return static_cast<int32_t>((static_cast<uint32_t>(high) << 16) |
                                    (static_cast<uint32_t>(low) & 0xFFFFu));
    };
    begin_repost(rr, tail, easing);
    rr.Request.StartValue = pack(amp[0], amp[1]);
    rr.Request.EndValue = pack(amp[2], amp[3]);
    rr.Request.ActionParameter = rest[3];
    walk(rr, SetupShake);
    resume_channel(node->ShakeChannel, node->NodeSlots.ShakeSlot, tail.Index, tail.Step);
    return true;
}

// Per mille of the rule's range for a threshold 0..255, truncated.
int32_t threshold_per_mille(int32_t threshold) {
    return static_cast<int32_t>(std::trunc(threshold / 255.0 * 1000.0));
}

bool read_transition(RestoreRecord& rr) {
    R* r = &rr.Reader;
    int32_t start = 0, end = 0, step = 0, duration = 0, frames = 0;
    uint32_t index = 0;
    double rampScale = 0;
    char rule[RuleWidth], easing[EasingWidth];
    if (!get_i32(r, &start) || !get_i32(r, &end) || !get_u32(r, &index) || !get_i32(r, &step) ||
        !GetDouble(r, &rampScale) || !get_i32(r, &duration) || !get_i32(r, &frames) ||
        !get_text(r, rule, sizeof rule) || !get_text(r, easing, sizeof easing))
        return false;
    SceneNode* node = rr.Node;
    begin_repost(rr, ActionTail{index, step, duration, frames}, easing);
    rr.Request.StartValue = threshold_per_mille(start);
    rr.Request.EndValue = threshold_per_mille(end);
    // A ramp scale of 0 stands for a hard edge (softness 0); a scale that gives no softness in
    // range is taken the same way.
    const double softness = rampScale > 0 ? std::trunc(255.0 / rampScale) : 0.0;
    rr.Request.ActionParameter =
        softness >= 0 && softness <= 1000 ? static_cast<int32_t>(softness) : 0;
    rr.Request.EffectName = rule;
    walk(rr, SetupTransition);
    rr.Request.EffectName = nullptr;
    resume_channel(node->TransitionChannel, node->NodeSlots.TransitionSlot, index, step);
    return true;
}

// Step 14.
bool read_afterimage(RestoreRecord& rr) {
    R* r = &rr.Reader;
    int32_t v[14];
    if (!get_i32s(r, v, 14))
        return false;
    // A trail has at most three copies: the lag tables of its steps hold three entries. Their
    // opacity lies in 1..1000, as SetBlur takes it.
    if (v[0] < 0 || v[0] > 3 || v[1] < 1 || v[1] > 1000)
        return false;
    SceneNode* node = rr.Node;
    if (!node->Sprite)
        return false;
    auto* copies = static_cast<SpriteTransform*>(AllocBlock(sizeof(SpriteTransform) * 4));
    if (!copies)
        return false;
    for (int k = 0; k < 4; ++k)
        if (!get_transform(r, &copies[k])) {
            FreeBlock(copies);
            return false;
        }
    AfterimageTrail& trail = node->AfterimageTrail;
    FreeBlock(trail.CopyTransforms);
    trail.CopyTransforms = copies;
    trail.TrailActive = 1;
    trail.CopyCount = v[0];
    trail.CopyOpacity = v[1];
    trail.LagMs = v[2];
    trail.MoveLag = v[3];
    trail.RotateLag = v[4];
    trail.ZoomLag = v[5];
    std::memcpy(trail.CopyX, &v[6], sizeof trail.CopyX);
    std::memcpy(trail.CopyY, &v[10], sizeof trail.CopyY);
    return true;
}

// Step 15.
bool read_effect(RestoreRecord& rr) {
    R* r = &rr.Reader;
    char name[EffectWidth];
    if (!get_text(r, name, sizeof name))
        return false;
    SceneNode* node = rr.Node;
    std::snprintf(node->EffectName, sizeof node->EffectName, "%s", name);
    EffectLoadFn loader = FindEffectLoader(name);
    return !loader || loader(node, r) != 0;
}

// A fade of a sound channel as it was saved: start, end, duration, step, position.
struct SavedFade {
    bool Present;
    int32_t Values[5];
    char Easing[EasingWidth];
};

// Starts the saved fade again as the channel's setters start one, from its saved start toward
// its saved end in the fade's own units (the setters' value texts are per mille and would be
// scaled again for pan and frequency), and puts it at its saved table position. The thread
// holds still until the load is over.
void restart_fade(SoundChannel* channel, FadeRecord* fade, ThreadEntry entry, const SavedFade& f) {
    plat::MutexGuard guard(channel->FadeGuard);
    if (fade->Thread != plat::kNoHandle)
        return;
    fade->StartValue = f.Values[0];
    fade->EndValue = f.Values[1];
    if (!PrepareFade(fade, f.Easing[0] ? f.Easing : nullptr, f.Values[2]))
        return;
    fade->Step = f.Values[3];
    const uint32_t position = static_cast<uint32_t>(f.Values[4]);
    const uint32_t last = fade->Count > 0 ? static_cast<uint32_t>(fade->Count) : 0;
    fade->Position = (position >> 16) > last ? last << 16 : position;
    fade->Thread = StartThread(entry, channel, 1);
    if (fade->Thread == plat::kNoHandle)
        FreeEasingTable(&fade->Table);
    else
        plat::SetThreadPriority(fade->Thread, plat::kPriorityTimeCritical);
}

// Step 16.
bool read_sound(RestoreRecord& rr) {
    R* r = &rr.Reader;
    uint8_t state = 0;
    int32_t v[6];
    if (!get_u8(r, &state) || !get_i32s(r, v, 6))
        return false;
    SavedFade fades[3] = {};
    for (SavedFade& f : fades)
        if (!get_presence(r, &f.Present) ||
            (f.Present && (!get_i32s(r, f.Values, 5) || !get_text(r, f.Easing, EasingWidth))))
            return false;
    SceneNode* node = rr.Node;
    SoundChannel* channel = node->SoundChannel;
    if (!channel || channel->Owner != node)
        return false;
    channel->LoopCount = v[0];
    channel->Volume = v[1];
    channel->Frequency = v[2];
    channel->Pan = v[3];
    channel->ReadPosition = static_cast<uint32_t>(v[4]);
    channel->SuspendFlag = v[5];
    if (state == ChannelStopped)
        StopChannel(channel);
    channel->State = state;
    FadeRecord* records[3] = {&channel->VolumeFade, &channel->PanFade, &channel->FrequencyFade};
    const ThreadEntry entries[3] = {VolumeFadeThread, PanFadeThread, FrequencyFadeThread};
    for (int k = 0; k < 3; ++k)
        if (fades[k].Present)
            restart_fade(channel, records[k], entries[k], fades[k]);
    return ReapplyChannelParams(channel) != 0;
}

// Step 17.
bool read_movie(RestoreRecord& rr) {
    R* r = &rr.Reader;
    int32_t v[4];
    if (!get_i32s(r, v, 4))
        return false;
    SceneNode* node = rr.Node;
    MoviePlayer* player = node->MoviePlayer;
    if (!player || player->Owner != node)
        return false;
    const int32_t state = v[0];
    if (state != MovieStopped && state != MoviePlaying && state != MoviePaused &&
        state != MovieSuspended)
        return false;
    const int64_t position = static_cast<int64_t>(
        (static_cast<uint64_t>(static_cast<uint32_t>(v[2])) << 32) | static_cast<uint32_t>(v[1]));
    if (state == MovieStopped) {
        if (player->Stop)
            player->Stop(player);
    } else {
        if (player->Pause)
            player->Pause(player);
        player->State = state;
    }
    player->Position = position;
    if (state != MovieStopped && player->Seek)
        player->Seek(player, position);
    node->NodeSlots.MovieSlot = IdToSlot(v[3]);
    return true;
}

bool read_node(RestoreRecord& rr) {
    R* r = &rr.Reader;
    int32_t identity = 0;
    if (!get_i32(r, &rr.Key) || !get_i32(r, &identity))
        return false;
    if (!optional(rr, read_font) || !remake_node(rr))
        return false;
    for (BlockReader read : {read_camera, read_cube, read_window, read_mask, read_sprite})
        if (!required(rr, read))
            return false;
    if (!optional(rr, read_image) || !required(rr, read_text))
        return false;
    for (BlockReader read : {read_fade, read_zoom, read_move, read_rotate, read_shake,
                             read_transition, read_afterimage, read_effect, read_sound, read_movie})
        if (!optional(rr, read))
            return false;
    int32_t slots[3];
    if (!get_i32s(r, slots, 3))
        return false;
    SceneNode* node = rr.Node;
    node->NodeSlots.TextSlot = IdToSlot(slots[0]);
    node->NodeSlots.RenderSlot = IdToSlot(slots[1]);
    node->NodeSlots.ActivateHook = IdToSlot(slots[2]);
    return FinishNodeRestore(node) != 0;
}

bool live_state(uint8_t state) {
    return state == ChannelPlaying || state == ChannelPaused || state == ChannelSuspended;
}

// Plays a channel again; a paused one plays for a moment and pauses again.
void restart_channel(SoundChannel* channel) {
    const uint8_t before = channel->State;
    PlayChannel(channel);
    if (before == ChannelPaused) {
        plat::SleepMs(16);
        PauseChannel(channel);
    }
}

SceneNode* node_with_saved_id(int32_t id) {
    if (id == 0)
        return nullptr;
    for (DrawListEntry* e = FirstDrawEntry(); e && e->Node; e = e->Next)
        if (e->Node->SavedId == id)
            return e->Node;
    return nullptr;
}

int32_t pending_inline_block(const TextObject* text, bool* found) {
    for (const PendingInline& p : g_pending_inline)
        if (p.Text == text) {
            *found = true;
            return p.BlockIdentity;
        }
    *found = false;
    return 0;
}

} // namespace

int RestoreSceneSnapshot(const uint8_t* buffer, uint32_t size) {
    g_pending_inline.clear();
    if (!buffer || size < SceneSnapshotHeaderSize)
        return 0;
    uint32_t marker = 0, count = 0;
    std::memcpy(&marker, buffer + 4, 4);
    std::memcpy(&count, buffer + 12, 4);
    if (marker != SaveFileMarker)
        return 0;
    // Every record the count announces must lie inside the buffer before any node is made.
    const uint64_t needed = uint64_t{count} * NodeSnapshotSize + SceneSnapshotHeaderSize;
    if (needed > size)
        return 0;
    for (uint32_t k = 0; k < count; ++k)
        if (!ReadNodeSnapshot(buffer + SceneSnapshotHeaderSize + uint64_t{k} * NodeSnapshotSize,
                              NodeSnapshotSize))
            return 0;
    return 1;
}

int ReadNodeSnapshot(const uint8_t* record, uint32_t size) {
    if (!record || size == 0 || size > NodeSnapshotSize)
        return 0;
    RestoreRecord rr{};
    rr.Reader = SnapshotReader{record, record + size};
    return read_node(rr) ? 1 : 0;
}

int FinishNodeRestore(SceneNode* node) {
    if (!node)
        return 1;
    if (owns_region(node)) {
        ViewRegion* region = node->ViewRegion;
        region->Bounds.X = node->X;
        region->Bounds.Y = node->Y;
        // A window keeps the zoom and turn it was saved with, so that one whose zoom has ended
        // shows as it did; a saved transform of another size than the window's is not its own
        // and gives way to the default one. The bounds follow from the transform.
        const SpriteTransform& t = region->Transform;
        if (t.Width != region->Width || t.Height != region->Height)
            InitSpriteTransform(region->Width, region->Height, &region->Transform);
        UpdateWindowClip(node);
    }
    if (Sprite* sprite = node->Sprite) {
        if (sprite->Transform)
            ProjectSprite(sprite->Transform, node->CameraRecord, ScreenHeight, sprite->X,
                          sprite->Y);
        if (node->NodeSlots.MaskComposer && node->MaskBuffer)
            node->NodeSlots.MaskComposer(node->MaskBuffer,
                                         node->Parent ? node->Parent->MaskBuffer : nullptr);
    }
    return 1;
}

int RelinkAfterRestore() {
    for (DrawListEntry* e = FirstDrawEntry(); e && e->Node; e = e->Next) {
        SceneNode* node = e->Node;
        if (owns_region(node))
            UpdateWindowClip(node);
        if (Sprite* sprite = node->Sprite; sprite && !node->CubeObject) {
            if (sprite->Transform)
                ProjectSprite(sprite->Transform, node->CameraRecord, ScreenHeight, sprite->X,
                              sprite->Y);
            SetBlendMode(sprite, sprite->BlendMode);
        }
        if (node->NodeSlots.MaskComposer && node->MaskBuffer)
            node->MaskBuffer->Dirty = 0;
        TextObject* t = node->TextObject;
        if (!t && node->SoundChannel && live_state(node->SoundChannel->State))
            restart_channel(node->SoundChannel);
        if (node->MoviePlayer && node->MoviePlayer->State == MovieSuspended &&
            node->MoviePlayer->Resume)
            node->MoviePlayer->Resume(node->MoviePlayer);
        if (t && t->InlineThread != plat::kNoHandle) {
            bool found = false;
            const int32_t identity = pending_inline_block(t, &found);
            ScriptBlock* block = found ? FindBlockBySavedAddress(identity) : nullptr;
            t->InlineThread = plat::kNoHandle;
            t->InlineBlock = nullptr;
            // Without its block the text goes on without an inline script.
            if (block) {
                const plat::Handle thread = StartProcessThread(block, 1);
                if (thread == plat::kNoHandle) {
                    g_pending_inline.clear();
                    return 0;
                }
                t->InlineThread = thread;
                t->InlineBlock = block;
                SetActionsRunning(0);
            }
        }
        if (t) {
            for (int i = 0; i < TextGlyphCapacity; ++i) {
                VoiceTag* tag = t->VoiceTags[i];
                SoundChannel* voice = tag ? tag->Voice : nullptr;
                if (!voice || !live_state(voice->State) || !IsVoiceEnabledFor(tag->Class))
                    continue;
                restart_channel(voice);
                t->CurrentVoice = voice;
                node->SoundChannel = voice;
            }
        }
        node->FocusUp = node_with_saved_id(node->SavedFocusIds[0]);
        node->FocusDown = node_with_saved_id(node->SavedFocusIds[1]);
        node->FocusLeft = node_with_saved_id(node->SavedFocusIds[2]);
        node->FocusRight = node_with_saved_id(node->SavedFocusIds[3]);
    }
    g_pending_inline.clear();
    AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
    return 1;
}

} // namespace q2
