/*
 * Builds two kinds of scene node and answers the request words sent to text nodes. Each kind is a
 * NodeKind table of callbacks, which CreateNodeOfKind gets along with the object to attach: a
 * surface with its text, or a glyph list. The attach callbacks store the object's pointers in the
 * node, and the discard callbacks release the object. set_text_slots makes TextRequestHandler the
 * node's request handler, which sets flags on the text or changes the surface's blend mode.
 */
#include "text/text_node.h"

#include <cstring>

#include "core/heap.h"
#include "graphics/compositor.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "scenegraph/draw_list.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_input.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/request_words.h"
#include "scenegraph/scene_node.h"
#include "text/glyph_cache.h"
#include "text/text_layout.h"
#include "text/text_object.h"
#include "text/text_reveal.h"

namespace q2 {
namespace {

// Lives on CreateTextNode's stack, so attach_text copies the pointers out and must not keep its
// address.
struct TextParts {
    Sprite* Surface;
    TextObject* Text;
};

void attach_text(SceneNode* node, void* object) {
    const auto* parts = static_cast<TextParts*>(object);
    parts->Surface->Owner = node;
    if (parts->Surface->OwnsImage && parts->Surface->Picture)
        parts->Surface->Picture->owner = node;
    node->Sprite = parts->Surface;
    node->TextObject = parts->Text;
}

// Either part may be null, as when CreateTextNode is given only one of them.
void discard_text(void* object) {
    auto* parts = static_cast<TextParts*>(object);
    if (parts->Text && parts->Text->TextDestroySlot)
        parts->Text->TextDestroySlot(&parts->Text);
    if (parts->Surface && parts->Surface->SpriteDestroy)
        parts->Surface->SpriteDestroy(&parts->Surface);
}

// Z -1 under a parent of order 5 gives 5, and 0 without a parent; for other values ZOrder is left
// as it is.
int parent_order_when_negative(SceneNode* node, const NodeCreateArgs& args, void*) {
    if (args.Z < 0)
        node->ZOrder = node->Parent ? node->Parent->ZOrder : 0;
    return 1;
}

void set_text_slots(SceneNode* node) {
    node->NodeSlots.TextSlot = StepText;
    node->NodeSlots.RequestHandler = TextRequestHandler;
    node->NodeSlots.ActivateHook = ActivateNode;
    ActivateNode(node);
}

const NodeKind TextKind{
    1, 1, attach_text, discard_text, nullptr, parent_order_when_negative, set_text_slots};

void attach_font_list(SceneNode* node, void* object) {
    node->FontList = static_cast<int32_t*>(object);
}

// The list must end with -1, as the walk has no other bound. Its handles leave the cache before
// the block holding them is freed.
void discard_font_list(void* object) {
    auto* list = static_cast<int32_t*>(object);
    for (int i = 0; list[i] != -1; ++i)
        RemoveCachedGlyph(list[i]);
    FreeBlock(list);
}

int font_node_fields(SceneNode* node, const NodeCreateArgs&, void*) {
    node->ZOrder = node->Parent ? node->Parent->ZOrder : 0;
    node->Shown = 1;
    return 1;
}

void set_font_slots(SceneNode* node) {
    node->NodeSlots.RenderSlot = SlotIdle;
    node->NodeSlots.ActivateHook = SlotIdle;
}

const NodeKind FontKind{
    0, 0, attach_font_list, discard_font_list, font_node_fields, nullptr, set_font_slots};

// The word is exactly this one, followed by the end, a tab or a blank.
bool WordIs(const char* word, const char* name) {
    // The copy is zero-filled and cut to fit, so it ends in a NUL. Erase matches alone or with a
    // blank after it, but Eraser does not. name must be shorter than RequestWordSize, as copy[n]
    // is read.
    char copy[RequestWordSize] = {};
    std::strncpy(copy, word, RequestWordSize - 1);
    const size_t n = std::strlen(name);
    return std::strncmp(copy, name, n) == 0 &&
           (copy[n] == '\0' || copy[n] == '\t' || copy[n] == ' ');
}

int SetSmoothing(SceneNode* node, bool on) {
    Sprite* sprite = node->Sprite;
    if (!sprite)
        return 0;
    if (on) {
        if (!sprite->Picture || sprite->Picture->format == ImageFormatColour)
            return 0;
        if (!(sprite->BlendMode & BlendSmooth)) {
            // The blend mode word carries the flag into SetBlendMode.
            sprite->BlendMode |= BlendSmooth;
            SetBlendMode(sprite, sprite->BlendMode);
        }
    } else {
        // Keeps the low 12 bits, so all flags above them go: 0x1003 becomes 0x003.
        sprite->BlendMode &= 0xFFF;
        SetBlendMode(sprite, sprite->BlendMode);
    }
    InvalidateNode(node);
    return 1;
}

} // namespace

// Takes over both objects: if one is null, the other is destroyed here and 0 returned.
int CreateTextNode(Sprite* sprite, TextObject* text, const NodeCreateArgs& args) {
    TextParts parts{sprite, text};
    if (!sprite || !text) {
        discard_text(&parts);
        return 0;
    }
    return CreateNodeOfKind(TextKind, args, &parts, nullptr);
}

int LoadFontNode(int32_t* glyphList, const NodeCreateArgs& args) {
    if (!glyphList)
        return 0;
    return CreateNodeOfKind(FontKind, args, glyphList, nullptr);
}

int TextRequestHandler(SceneNode* node, const char* word) {
    if (!node || !word)
        return 0;
    TextObject* text = node->TextObject;
    if (WordIs(word, "Erase"))
        return EraseNode(node);
    if (WordIs(word, "Enter"))
        return EnterNode(node);
    if (WordIs(word, "NoLog") || WordIs(word, "NoIcon") || WordIs(word, "PushText")) {
        if (!text)
            return 0;
        if (WordIs(word, "NoLog"))
            text->BacklogAppend = 0;
        else if (WordIs(word, "NoIcon"))
            text->ShowWaitIcons = 0;
        else
            text->Instant = 1;
        return 1;
    }
    if (WordIs(word, "Smoothing"))
        return SetSmoothing(node, true);
    if (WordIs(word, "UnSmoothing"))
        return SetSmoothing(node, false);
    return DefaultRequestHandler(node, word);
}

int TextNodeGlyphCount(const char* path, int32_t key) {
    if (!path || !*path)
        return 0;
    // The lock covers both the search and the count. All slots are looked at, since an inline
    // script leaves one without a sprite between characters; ruby glyphs are not counted.
    LockScene();
    const SceneNode* node = FindNodeByPath(FindTreeFirstNode(key), path);
    int count = 0;
    if (node && node->TextObject)
        for (const GlyphSlot& slot : node->TextObject->Glyphs)
            count += slot.GlyphSprite ? 1 : 0;
    UnlockScene();
    return count;
}

} // namespace q2
