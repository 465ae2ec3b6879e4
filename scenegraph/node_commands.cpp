// The node commands by name pattern: each fills a request and walks the calling context's tree
// with its per-node callback under SceneLock.
#include "scenegraph/node_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text_helpers.h"
#include "graphics/effects.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "scenegraph/afterimage_trail.h"
#include "scenegraph/draw_list.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/request_words.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/scrollbar.h"
#include "scenegraph/view_region.h"

namespace q2 {

namespace {

// Request argument slots the chip and vertex commands use.
constexpr int ChipArgument = 5;
constexpr int VertexArgument = 9;

Image* picture_of(SceneNode* node) {
    if (node->Sprite)
        return node->Sprite->Picture;
    return node->Image;
}

void project_node_sprite(SceneNode* node) {
    Sprite* sprite = node->Sprite;
    if (sprite && sprite->Transform)
        ProjectSprite(sprite->Transform, node->CameraRecord, SpanTableRows, sprite->X, sprite->Y);
}

// The integer of a text that passed IsIntegerText, saturated to int32.
int32_t integer_of(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    return value > INT32_MAX   ? INT32_MAX
           : value < INT32_MIN ? INT32_MIN
                               : static_cast<int32_t>(value);
}

int apply_chip(SceneNode* node, NodeRequest* request) {
    Sprite* sprite = node->Sprite;
    if (!sprite || !sprite->Transform || !sprite->Picture)
        return 0;
    const char* const* texts = request->ArgumentTexts + ChipArgument;
    for (int i = 0; i < 4; ++i)
        if (!texts[i] || !IsIntegerText(texts[i]))
            return 1; // counted, left alone
    const int64_t x = integer_of(texts[0]);
    const int64_t y = integer_of(texts[1]);
    const int64_t w = integer_of(texts[2]);
    const int64_t h = integer_of(texts[3]);
    const Image* picture = sprite->Picture;
    // A rectangle must be non-empty and inside the picture, or the spans would read outside it.
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > picture->original_width ||
        y + h > picture->original_height)
        return 0;
    SpriteTransform* t = sprite->Transform;
    const int32_t halfW = static_cast<int32_t>(w >> 1);
    const int32_t halfH = static_cast<int32_t>(h >> 1);
    // The picture changes and may change its size: the old area and the new one are drawn again.
    InvalidateNode(node);
    t->AnchorX = halfW;
    t->AnchorY = halfH;
    const int16_t left = static_cast<int16_t>(x);
    const int16_t right = static_cast<int16_t>(x + w - 1);
    const int16_t top = static_cast<int16_t>(y);
    const int16_t bottom = static_cast<int16_t>(y + h - 1);
    const int16_t u[4] = {left, right, right, left};
    const int16_t v[4] = {top, top, bottom, bottom};
    std::memcpy(t->U, u, sizeof u);
    std::memcpy(t->V, v, sizeof v);
    const double cx[4] = {-static_cast<double>(halfW), static_cast<double>(halfW),
                          static_cast<double>(halfW), -static_cast<double>(halfW)};
    const double cy[4] = {static_cast<double>(halfH), static_cast<double>(halfH),
                          -static_cast<double>(halfH), -static_cast<double>(halfH)};
    for (int i = 0; i < 4; ++i) {
        t->Corners[i][0] = cx[i];
        t->Corners[i][1] = cy[i];
    }
    project_node_sprite(node);
    InvalidateNode(node);
    return 1;
}

int apply_request(SceneNode* node, NodeRequest* request) {
    NodeRequestSlot handler = node->NodeSlots.RequestHandler;
    return handler ? handler(node, request->RequestWord) : 0;
}

int apply_vertex(SceneNode* node, NodeRequest* request) {
    const char* xWord = request->ArgumentTexts[VertexArgument];
    const char* yWord = request->ArgumentTexts[VertexArgument + 1];
    ViewRegion* region = node->ViewRegion;
    const bool ownRegion = region && region != &ScreenRegion && region->Owner == node;
    if (!ownRegion && !(node->Sprite && node->Sprite->Transform && node->Sprite->Picture))
        return 1;
    InvalidateNode(node);
    if (ownRegion) {
        if (!SetSpriteAnchor(xWord, yWord, region->Width, region->Height, &region->Transform))
            return 0;
        UpdateWindowClip(node);
    } else {
        Sprite* sprite = node->Sprite;
        if (!SetSpriteAnchor(xWord, yWord, sprite->Picture->original_width,
                             sprite->Picture->original_height, sprite->Transform))
            return 0;
        project_node_sprite(node);
        // The copies of an active trail start again from the moved anchor.
        AfterimageTrail& trail = node->AfterimageTrail;
        if (trail.TrailActive)
            StartAfterimage(&trail, sprite, trail.CopyCount, trail.CopyOpacity, trail.LagMs);
    }
    InvalidateNode(node);
    return 1;
}

using ImageChange = int (*)(Image* image, uint32_t code);

int shade_change(Image* image, uint32_t code) {
    return SetImageShade(image, static_cast<int32_t>(code));
}

int tone_change(Image* image, uint32_t code) {
    return SetImageTone(code, image);
}

int apply_image_change(SceneNode* node, NodeRequest* request, ImageChange change) {
    if (Sprite* sprite = node->Sprite;
        sprite && sprite->Picture && sprite->Picture->owner != node) {
        // A picture the node shares is never changed in place: the sprite gets its own copy.
        Image* copy = CopyNodePicture(sprite->Picture, node);
        if (!copy)
            return 0;
        if (sprite->OwnsImage && sprite->Picture->destroy) {
            DropPictureReferences(node, sprite->Picture);
            sprite->Picture->destroy(&sprite->Picture);
        }
        sprite->Picture = copy;
        sprite->OwnsImage = 1;
    }
    Image* image = picture_of(node);
    if (!image)
        return 0;
    if (change(image, static_cast<uint32_t>(request->Code))) {
        InvalidateNode(node);
        InvalidatePictureViewers(node, image);
    }
    return 1;
}

int apply_shade(SceneNode* node, NodeRequest* request) {
    return apply_image_change(node, request, shade_change);
}

int apply_tone(SceneNode* node, NodeRequest* request) {
    return apply_image_change(node, request, tone_change);
}

int apply_disable(SceneNode* node, NodeRequest*) {
    // While the node still draws: a sprite at opacity 0 adds no area, and its picture must go.
    InvalidateNode(node);
    if (node->NodeSlots.TextSlot == StepText)
        EraseNode(node);
    else if (!node->NodeSlots.MaskComposer && node->Sprite)
        node->Sprite->Opacity = 0;
    return 1;
}

int apply_composite(SceneNode* node, NodeRequest* request) {
    Image* target = picture_of(node);
    const Image* source = request->SourceImage;
    if (!target || !source || source == target)
        return 0;
    const int64_t x = request->PointX;
    const int64_t y = request->PointY;
    if (x > target->width || y > target->height)
        return 0;
    // A negative position pastes the part of the source that lands inside the target.
    const int64_t skipX = x < 0 ? -x : 0;
    const int64_t skipY = y < 0 ? -y : 0;
    int64_t columns = source->width - skipX;
    int64_t rows = source->height - skipY;
    if (x + skipX + columns > target->width)
        columns = target->width - (x + skipX);
    if (y + skipY + rows > target->height)
        rows = target->height - (y + skipY);
    for (int64_t i = 0; i < rows && columns > 0; ++i) {
        const uint8_t* from = source->rows[skipY + i] + skipX * 4;
        uint8_t* to = target->rows[y + skipY + i] + (x + skipX) * 4;
        std::memcpy(to, from, static_cast<size_t>(columns) * 4);
    }
    target->format = ImageFormatComposite;
    InvalidateNode(node);
    InvalidatePictureViewers(node, target);
    return 1;
}

// The new sprite takes the old one's depth, angles, scales and anchor. A centred anchor stays
// centred on the new picture; another one keeps its distance from the top-left corner.
void keep_transform(const Sprite* old, Sprite* sprite) {
    const SpriteTransform* from = old->Transform;
    SpriteTransform* to = sprite->Transform;
    to->Depth = from->Depth;
    std::memcpy(to->ExactAngles, from->ExactAngles, sizeof to->ExactAngles);
    std::memcpy(to->Angles, from->Angles, sizeof to->Angles);
    std::memcpy(to->Scales, from->Scales, sizeof to->Scales);
    const bool centred =
        from->AnchorX == (from->Width >> 1) && from->AnchorY == (from->Height >> 1);
    if (centred)
        return;
    const double w = to->Width;
    const double h = to->Height;
    const double ax = from->AnchorX;
    const double ay = from->AnchorY;
    to->AnchorX = ax;
    to->AnchorY = ay;
    const double cx[4] = {-ax, w - ax, w - ax, -ax};
    const double cy[4] = {ay, ay, ay - h, ay - h};
    for (int i = 0; i < 4; ++i) {
        to->Corners[i][0] = cx[i];
        to->Corners[i][1] = cy[i];
    }
}

int apply_image(SceneNode* node, NodeRequest* request) {
    Image* source = request->SourceImage;
    if (!source || node->MaskBuffer || node->CubeObject || node->MoviePlayer ||
        (!node->Sprite && !node->Image))
        return 0;
    // The picture an earlier match of the walk took is copied: two nodes never share one.
    if (source->owner) {
        source = CopyNodePicture(source, nullptr);
        if (!source)
            return 0;
    }
    // An effect whose work picture the sprite shows (a picture of no node) ends first: it gives
    // the node's own picture back, which goes with the old sprite.
    if (Sprite* shown = node->Sprite;
        shown && !shown->OwnsImage && shown->Picture && !shown->Picture->owner && node->EffectState)
        EndNodeEffect(node);
    source->owner = node;
    source->format = static_cast<ImageFormat>(source->format | ImageRuntimeFlag);
    InvalidateNode(node);
    Sprite* old = node->Sprite;
    if (!old) {
        if (node->Image && node->Image->owner == node && node->Image->destroy) {
            DropPictureReferences(node, node->Image);
            node->Image->destroy(&node->Image);
        }
        node->Image = source;
        return 1;
    }
    Sprite* sprite = CreateSpriteForImage(source);
    if (!sprite) {
        source->owner = nullptr;
        if (source != request->SourceImage && source->destroy)
            source->destroy(&source);
        return 0;
    }
    sprite->OwnsImage = 1;
    sprite->Owner = node;
    sprite->X = old->X;
    sprite->Y = old->Y;
    sprite->Opacity = old->Opacity;
    sprite->BlendMode = old->BlendMode;
    SetBlendMode(sprite, old->BlendMode);
    if (old->Transform && sprite->Transform)
        keep_transform(old, sprite);
    Sprite* const replaced = old;
    if (old->Owner == node && old->SpriteDestroy) {
        // Nodes showing the picture lose it before it goes with its sprite.
        if (old->OwnsImage)
            DropPictureReferences(node, old->Picture);
        old->SpriteDestroy(&old);
    }
    ViewRegion* region = node->ViewRegion ? node->ViewRegion : &ScreenRegion;
    sprite->Clip24 = &region->ClipBytes24;
    sprite->Clip32 = &region->ClipBytes32;
    node->Sprite = sprite;
    if (node->ScrollbarRecord && node->ScrollbarRecord->Knob == replaced)
        node->ScrollbarRecord->Knob = sprite;
    project_node_sprite(node);
    InvalidateNode(node);
    return 1;
}

void clear_request(NodeRequest* request) {
    std::memset(request, 0, sizeof *request);
}

// A command that changes the pictures of its matches: the nodes other pictures are shown by are
// found once for the whole walk.
int run_picture_command(const char* pattern, int32_t key, NodeRequest* request,
                        NodeCallback callback) {
    LockScene();
    BeginPictureChanges();
    const int result = RunNodeCommand(pattern, key, request, callback);
    EndPictureChanges();
    UnlockScene();
    return result;
}

} // namespace

int RunNodeCommand(const char* pattern, int32_t key, NodeRequest* request, NodeCallback callback) {
    if (!pattern || !*pattern || std::strlen(pattern) >= static_cast<size_t>(NodeNameSize))
        return 0;
    LockScene();
    request->TreeKey = key;
    std::strcpy(request->Pattern, pattern);
    request->Callback = callback;
    ForEachMatchingNode(FindTreeFirstNode(key), request);
    UnlockScene();
    return 1;
}

Image* CopyNodePicture(const Image* picture, SceneNode* owner) {
    if (!picture)
        return nullptr;
    const bool alpha = (picture->format & ImageAlphaFlag) != 0;
    Image* copy =
        CreateImage(picture->original_width, picture->original_height, 0, alpha ? 0 : 255);
    if (!copy)
        return nullptr;
    BlitImage(copy, picture, 0, 0);
    copy->format = picture->format;
    copy->owner = owner;
    return copy;
}

int SetNodeChip(const char* pattern, int32_t key, const char* x, const char* y, const char* width,
                const char* height) {
    NodeRequest request;
    clear_request(&request);
    request.ArgumentTexts[ChipArgument] = x;
    request.ArgumentTexts[ChipArgument + 1] = y;
    request.ArgumentTexts[ChipArgument + 2] = width;
    request.ArgumentTexts[ChipArgument + 3] = height;
    return RunNodeCommand(pattern, key, &request, apply_chip);
}

int SendNodeRequest(const char* pattern, int32_t key, const char* word) {
    if (!pattern || !*pattern)
        return 0;
    NodeRequest request;
    clear_request(&request);
    request.RequestWord = word ? word : "";
    // Words that let go of SceneLock (Open, Start) are noted during the walk and done after it,
    // when no walk holds a node that could vanish meanwhile.
    DeferredRequests deferred;
    BeginDeferredRequests(&deferred);
    const int result = RunNodeCommand(pattern, key, &request, apply_request);
    EndDeferredRequests(&deferred);
    return result;
}

int ApplyAlias(SceneNode* node, NodeRequest* request) {
    CopySjisCut(node->Alias, static_cast<int>(sizeof node->Alias), request->SecondText);
    return 1;
}

int SetNodeAlias(const char* pattern, int32_t key, const char* alias) {
    if (!pattern || !*pattern)
        return 0;
    NodeRequest give;
    clear_request(&give);
    CopySjisCut(give.SecondText, static_cast<int>(sizeof give.SecondText), alias ? alias : "");
    LockScene();
    if (give.SecondText[0]) {
        // The alias leaves every node of the current list that has it, so it names one node at
        // a time.
        for (DrawListEntry* e = FirstDrawEntry(); e; e = e->Next)
            if (std::strcmp(e->Node->Alias, give.SecondText) == 0)
                e->Node->Alias[0] = 0;
    }
    const int result = RunNodeCommand(pattern, key, &give, ApplyAlias);
    UnlockScene();
    return result;
}

int SetNodeVertex(const char* pattern, int32_t key, const char* xWord, const char* yWord) {
    NodeRequest request;
    clear_request(&request);
    request.ArgumentTexts[VertexArgument] = xWord;
    request.ArgumentTexts[VertexArgument + 1] = yWord;
    return RunNodeCommand(pattern, key, &request, apply_vertex);
}

int ApplyShade(SceneNode* node, NodeRequest* request) {
    return apply_shade(node, request);
}

int ApplyTone(SceneNode* node, NodeRequest* request) {
    return apply_tone(node, request);
}

int SetNodeShade(const char* word, const char* pattern, int32_t key) {
    if (!word || !*word)
        return 0;
    NodeRequest request;
    clear_request(&request);
    request.Code = static_cast<int32_t>(ImageKeywordCode(word));
    return run_picture_command(pattern, key, &request, apply_shade);
}

int SetNodeTone(const char* word, const char* pattern, int32_t key) {
    if (!word || !*word)
        return 0;
    NodeRequest request;
    clear_request(&request);
    request.Code = static_cast<int32_t>(ImageKeywordCode(word));
    return run_picture_command(pattern, key, &request, apply_tone);
}

int DisableNodes(const char* pattern, int32_t key) {
    NodeRequest request;
    clear_request(&request);
    return RunNodeCommand(pattern, key, &request, apply_disable);
}

int SetNodeComposite(const char* pattern, int32_t key, int32_t x, int32_t y, const Image* source) {
    NodeRequest request;
    clear_request(&request);
    request.PointX = x;
    request.PointY = y;
    request.SourceImage = const_cast<Image*>(source);
    return run_picture_command(pattern, key, &request, apply_composite);
}

int SetNodeImage(const char* pattern, int32_t key, Image* source) {
    NodeRequest request;
    clear_request(&request);
    int result = 0;
    if (source && pattern && *pattern) {
        LockScene();
        // A node's picture (its own, or one it lent out) is copied before the walk: a match may
        // be that very node, whose old picture goes before the next match reads the source.
        Image* given = source->owner || source->lent ? CopyNodePicture(source, nullptr) : source;
        request.SourceImage = given;
        BeginPictureChanges();
        if (given)
            result = RunNodeCommand(pattern, key, &request, apply_image);
        EndPictureChanges();
        // A picture no node took is not left behind; a node's own stays with it.
        if (given && !given->owner && given->destroy)
            given->destroy(&given);
        UnlockScene();
    } else if (source && !source->owner && !source->lent && source->destroy) {
        source->destroy(&source);
    }
    return result;
}

int NodeImageSize(const char* path, int32_t key, int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
    if (!path || !*path)
        return 0;
    SceneNode* node =
        path[0] == '@' ? FindNodeByAlias(path + 1) : FindNodeByPath(FindTreeFirstNode(key), path);
    const Image* image = node ? picture_of(node) : nullptr;
    if (!image)
        return 0;
    *width = image->original_width;
    *height = image->original_height;
    return 1;
}

int NodeExists(const char* path, const char* folder, int32_t key) {
    if (!path || !*path)
        return 0;
    char joined[2 * NodeNameSize];
    if (path[0] != '@' && folder && *folder) {
        const int n = std::snprintf(joined, sizeof joined, "%s/%s", folder, path);
        if (n < 0 || n >= static_cast<int>(sizeof joined))
            return 0;
        path = joined;
    }
    SceneNode* node =
        path[0] == '@' ? FindNodeByAlias(path + 1) : FindNodeByPath(FindTreeFirstNode(key), path);
    return node ? 1 : 0;
}

} // namespace q2
