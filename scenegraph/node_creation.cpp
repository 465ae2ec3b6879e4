/*
 * Builds scene nodes through one shared routine driven by constant tables of flags and hooks, one
 * table per kind of node. A public creator checks and converts its own texts, packs the rest into
 * NodeCreateArgs and passes its table to CreateNodeOfKind. That routine makes the bare node under
 * the scene lock, attaches the caller's object, runs the hook before placing, parses the position,
 * runs the hook after placing, and finally places the sprite and sets the slots. Kind-specific
 * data travels to the hooks through the untyped extra pointer, so a creator and its table's hooks
 * must agree on its type. A failed hook or position deletes the half-built node.
 */
#include "scenegraph/node_creation.h"

#include <cstring>

#include "core/engine.h"
#include "core/heap.h"
#include "core/text_helpers.h"
#include "core/thread_list.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "scenegraph/camera_record.h"
#include "scenegraph/mask_buffer.h"
#include "scenegraph/node_process.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/view_region.h"
#include "scripting/script_context.h"

namespace q2 {

namespace {

// A path whose length a node pattern can hold; longer ones are refused rather than cut.
bool path_fits(const char* path) {
    if (!path || !*path)
        return false;
    return std::strlen(path) < static_cast<size_t>(NodeNameSize);
}

// Null passes, because copy_or_clear turns it into an empty text. The length must stay below size
// to leave room for the terminator.
bool text_fits(const char* text, size_t size) {
    return !text || std::strlen(text) < size;
}

void copy_or_clear(char* out, size_t size, const char* text) {
    if (!text) {
        out[0] = 0;
        return;
    }
    const size_t n = std::strlen(text);
    // A text that fits is copied with its terminator: length 3 and size 8 copies 4 bytes. A longer
    // one fills all of out, and the last byte is then overwritten by the terminator.
    std::memcpy(out, text, n < size ? n + 1 : size);
    out[size - 1] = 0;
}

// Setting bit 0x20 folds ASCII upper case to lower, so "TRUE" and "True" both match. The length
// test comes first, which keeps the four reads inside the word; null is not a match.
bool is_propagate_word(const char* word) {
    return word && std::strlen(word) == 4 && (word[0] | 0x20) == 't' && (word[1] | 0x20) == 'r' &&
           (word[2] | 0x20) == 'u' && (word[3] | 0x20) == 'e';
}

// Windows and masks without the word TRUE keep their position and requests to themselves.
void apply_propagate_word(SceneNode* node, const char* word) {
    if (is_propagate_word(word))
        return;
    node->Propagate = 0;
    node->OriginX = node->OriginY = node->OriginZ = 0;
}

void set_idle_hooks(SceneNode* node) {
    node->NodeSlots.RenderSlot = SlotIdle;
    node->NodeSlots.ActivateHook = SlotIdle;
}

// Sprite nodes.

void attach_sprite(SceneNode* node, void* object) {
    auto* sprite = static_cast<Sprite*>(object);
    sprite->Owner = node;
    // Only a picture the sprite owns is tied to this node; a shared one keeps the owner it already
    // has.
    if (sprite->OwnsImage && sprite->Picture)
        sprite->Picture->owner = node;
    node->Sprite = sprite;
}

// Used only when no node could be made. The destroy callback gets the address of a local copy, so
// the caller's own pointer is not cleared and must not be used again.
void discard_sprite(void* object) {
    auto* sprite = static_cast<Sprite*>(object);
    if (sprite->SpriteDestroy)
        sprite->SpriteDestroy(&sprite);
}

// Runs after the position is parsed and before PlaceNodeSprite copies X and Y into the sprite, so
// node and sprite both carry the shifted position.
int offset_frame_picture(SceneNode* node, const NodeCreateArgs&, void*) {
    const Image* picture = node->Sprite ? node->Sprite->Picture : nullptr;
    if (picture && picture->format == ImageFormatFrame) {
        node->X -= FrameMargin;
        node->Y -= FrameMargin;
    }
    return 1;
}

void activate_sprite_node(SceneNode* node) {
    node->NodeSlots.RequestHandler = SpriteRequestHandler;
    node->NodeSlots.ActivateHook = ActivateNode;
    ActivateNode(node);
}

const NodeKind SpriteKind{
    1, 1, attach_sprite, discard_sprite, nullptr, offset_frame_picture, activate_sprite_node};

// Image holders.

void attach_image(SceneNode* node, void* object) {
    auto* image = static_cast<Image*>(object);
    image->owner = node;
    node->Image = image;
    node->Shown = 1;
}

void discard_image(void* object) {
    auto* image = static_cast<Image*>(object);
    if (image->destroy)
        image->destroy(&image);
}

// Neither positioned nor sprite-placing: the X, Y and Z of the arguments are ignored for this
// kind.
const NodeKind ImageKind{0, 0, attach_image, discard_image, nullptr, nullptr, set_idle_hooks};

// Group nodes.

int clear_group_flags(SceneNode* node, const NodeCreateArgs&, void*) {
    node->Shown = 1;
    node->Propagate = 0;
    return 1;
}

const NodeKind NameKind{0, 0, nullptr, nullptr, clear_group_flags, nullptr, set_idle_hooks};

// Mask nodes.

int mask_propagate(SceneNode* node, const NodeCreateArgs&, void* extra) {
    apply_propagate_word(node, static_cast<const char*>(extra));
    return 1;
}

// The result is handed on unchanged, and CreateNodeOfKind accepts only 1 from this hook; the
// sprite must already be attached.
int make_mask_buffer(SceneNode* node, const NodeCreateArgs&, void*) {
    return CreateMaskBuffer(node, node->Sprite);
}

void set_mask_slots(SceneNode* node) {
    node->NodeSlots.ActivateHook = SlotIdle;
    node->NodeSlots.RenderSlot = RenderMask;
    // With a render thread running, composing is not done here.
    if (!IsRenderThreadRunning()) {
        // The mask is composed inside the dirty rectangle, so its area goes in first.
        InvalidateNode(node);
        node->NodeSlots.MaskComposer(node->MaskBuffer,
                                     node->Parent ? node->Parent->MaskBuffer : nullptr);
    }
}

const NodeKind MaskKind{
    1, 0, attach_sprite, discard_sprite, mask_propagate, make_mask_buffer, set_mask_slots};

// Window nodes.

struct WindowSize {
    const char* Propagate;
    int32_t Width;
    int32_t Height;
};

int window_propagate(SceneNode* node, const NodeCreateArgs&, void* extra) {
    apply_propagate_word(node, static_cast<WindowSize*>(extra)->Propagate);
    return 1;
}

// Needs the parsed node position, hence its place after positioning. A failed allocation returns
// 0, which makes CreateNodeOfKind delete the node.
int make_window_region(SceneNode* node, const NodeCreateArgs& args, void* extra) {
    const auto* size = static_cast<WindowSize*>(extra);
    auto* region = static_cast<ViewRegion*>(AllocBlock(sizeof(ViewRegion)));
    if (!region)
        return 0;
    std::memset(region, 0, sizeof *region);
    region->Owner = node;
    region->X = region->Bounds.X = node->X;
    region->Y = region->Bounds.Y = node->Y;
    region->Width = region->Bounds.Width = size->Width;
    region->Height = region->Bounds.Height = size->Height;
    InitSpriteTransform(size->Width, size->Height, &region->Transform);
    if (node->CameraRecord)
        region->Transform.Depth = args.Z;
    // The region must be filled in and linked first, since UpdateWindowClip is given nothing but
    // the node.
    node->ViewRegion = region;
    UpdateWindowClip(node);
    return 1;
}

const NodeKind WindowKind{
    1, 0, nullptr, nullptr, window_propagate, make_window_region, set_idle_hooks};

// Camera nodes.

int make_camera(SceneNode* node, const NodeCreateArgs&, void* extra) {
    auto* camera = static_cast<CameraRecord*>(AllocBlock(sizeof(CameraRecord)));
    if (!camera)
        return 0;
    std::memset(camera, 0, sizeof *camera);
    // The depth comes from the creator's parsed text through extra, not from args.Z, and must be
    // set before the record copies it.
    node->Z = *static_cast<int32_t*>(extra);
    camera->Owner = node;
    camera->BaseX = camera->X = node->X;
    camera->BaseY = camera->Y = node->Y;
    camera->BaseZ = camera->Z = node->Z;
    node->CameraRecord = camera;
    // Replaces the args.Z that CreateNodeOfKind stored just before this hook ran.
    node->ZOrder = -1;
    node->Propagate = 0;
    node->Shown = 1;
    return 1;
}

const NodeKind CameraKind{1, 0, nullptr, nullptr, nullptr, make_camera, set_idle_hooks};

// Process nodes.

int make_process_link(SceneNode* node, const NodeCreateArgs&, void* extra) {
    auto* block = static_cast<ScriptBlock*>(extra);
    auto* process = static_cast<NodeProcess*>(AllocBlock(sizeof(NodeProcess)));
    if (!process)
        return 0;
    process->Owner = node;
    process->BlockEvent = block->Event;
    process->Block = block;
    process->Destroy = StopNodeProcess;
    node->NodeProcess = process;
    node->Shown = 1;
    return 1;
}

void set_process_slots(SceneNode* node) {
    set_idle_hooks(node);
    node->NodeSlots.RequestHandler = ProcessRequestHandler;
}

const NodeKind ProcessKind{1, 0, nullptr, nullptr, make_process_link, nullptr, set_process_slots};

// Writes value only on success, so a refused text leaves the caller's variable as it was.
bool integer_text(const char* text, int32_t* value) {
    if (!text || !IsIntegerText(text))
        return false;
    // Wider than the result, so the digits of -2147483648 can be gathered as a positive number
    // before the sign is applied.
    long long n = 0;
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    for (; *p >= '0' && *p <= '9'; ++p)
        if (n < 0x80000000LL)
            n = n * 10 + (*p - '0');
    n = negative ? -n : n;
    if (n > INT32_MAX || n < INT32_MIN)
        return false;
    *value = static_cast<int32_t>(n);
    return true;
}

} // namespace

void PlaceNodeSprite(SceneNode* node, Sprite* sprite, int32_t z) {
    if (!node || !sprite)
        return;
    sprite->X = node->X;
    sprite->Y = node->Y;
    ViewRegion* region = node->ViewRegion ? node->ViewRegion : &ScreenRegion;
    // The sprite keeps addresses inside the region, not copies, so the region must outlive the
    // sprite's use of them.
    sprite->Clip24 = &region->ClipBytes24;
    sprite->Clip32 = &region->ClipBytes32;
    if (node->CameraRecord) {
        if (sprite->Transform)
            sprite->Transform->Depth = z;
        // Adds to the present ZOrder: with args.Z 5 and a camera Z of 100 the node ends at 105. A
        // second call without resetting ZOrder would add the camera's Z again.
        node->ZOrder += node->CameraRecord->Z;
    }
    if (sprite->Transform)
        ProjectSprite(sprite->Transform, node->CameraRecord, SpanTableRows, sprite->X, sprite->Y);
}

// Returns 1 on success, else 0. The object is taken over in both cases: it is discarded when no
// node was made, and otherwise belongs to the node. The lock is held until the slots are set, so a
// thread that takes it never meets a half-built node.
int CreateNodeOfKind(const NodeKind& kind, const NodeCreateArgs& args, void* object, void* extra) {
    LockScene();
    // Everything that can be refused without a node is tested before CreateNode, so the tree stays
    // untouched. A kind with an Attach hook also needs a non-null object.
    const bool usable = !Core.QuitFlag.load() && path_fits(args.Path) && (!kind.Attach || object) &&
                        text_fits(args.Statement, sizeof(SceneNode::CreatorStatement)) &&
                        text_fits(args.Folder, sizeof(SceneNode::ObjectFolder));
    SceneNode* node = usable ? CreateNode(args.Key, args.Path) : nullptr;
    if (!node) {
        if (object && kind.Discard)
            kind.Discard(object);
        UnlockScene();
        return 0;
    }
    copy_or_clear(node->CreatorStatement, sizeof node->CreatorStatement, args.Statement);
    copy_or_clear(node->ObjectFolder, sizeof node->ObjectFolder, args.Folder);
    if (kind.Attach)
        kind.Attach(node, object);
    // Any non-zero result counts as success here, while the position parser and the AfterPlace
    // hook must return exactly 1.
    bool ok = !kind.BeforePlace || kind.BeforePlace(node, args, extra);
    if (ok && kind.Positioned) {
        ok = ParseNodePosition(args.X, args.Y, node) == 1;
        node->ZOrder = args.Z;
    }
    if (ok && kind.AfterPlace)
        ok = kind.AfterPlace(node, args, extra) == 1;
    if (!ok) {
        // Everything attached so far goes with the node.
        DeleteNode(node, args.Key);
        UnlockScene();
        return 0;
    }
    // Follows AfterPlace because that hook may still move the node, and precedes SetSlots because
    // activation should find the sprite placed.
    if (kind.PlacesSprite && node->Sprite)
        PlaceNodeSprite(node, node->Sprite, args.Z);
    if (kind.SetSlots)
        kind.SetSlots(node);
    if (!IsRenderThreadRunning())
        InvalidateNode(node);
    UnlockScene();
    return 1;
}

int CreateNameNode(const char* path, const char* statement, int32_t key, const char* folder) {
    const NodeCreateArgs args{key, path, folder, statement, 0, nullptr, nullptr};
    return CreateNodeOfKind(NameKind, args, nullptr, nullptr);
}

int CreateSpriteNode(Sprite* sprite, const NodeCreateArgs& args) {
    return CreateNodeOfKind(SpriteKind, args, sprite, nullptr);
}

int LoadImageNode(Image* image, const NodeCreateArgs& args) {
    return CreateNodeOfKind(ImageKind, args, image, nullptr);
}

int CreateMaskNode(const char* propagateWord, Sprite* sprite, const NodeCreateArgs& args) {
    return CreateNodeOfKind(MaskKind, args, sprite, const_cast<char*>(propagateWord));
}

int CreateWindowNode(const char* propagateWord, const char* widthText, const char* heightText,
                     const NodeCreateArgs& args) {
    // Lives on this stack frame; that is enough, since the hooks read it before CreateNodeOfKind
    // returns. Sizes from 0 up to and including ImageMaxSide are accepted.
    WindowSize size{propagateWord, 0, 0};
    if (!integer_text(widthText, &size.Width) || !integer_text(heightText, &size.Height) ||
        size.Width < 0 || size.Height < 0 || size.Width > ImageMaxSide ||
        size.Height > ImageMaxSide)
        return 0;
    return CreateNodeOfKind(WindowKind, args, nullptr, &size);
}

int CreateCameraNode(const char* zText, const NodeCreateArgs& args) {
    int32_t z = 0;
    if (!integer_text(zText, &z))
        return 0;
    return CreateNodeOfKind(CameraKind, args, nullptr, &z);
}

// On 0 the block's thread has not been resumed by this call.
int CreateProcessNode(ScriptBlock* block, const NodeCreateArgs& args) {
    if (!block)
        return 0;
    if (!CreateNodeOfKind(ProcessKind, args, nullptr, block))
        return 0;
    // After the lock is free, so the new thread can take it at once.
    ResumeEngineThread(block->ProcessThread, nullptr);
    return 1;
}

} // namespace q2
