// The picture statements: sprite nodes around loaded, clipped, framed or solid pictures, mask
// nodes, and undrawn nodes holding a picture for other statements.
#include <cstring>

#include "core/text_helpers.h"
#include "graphics/image.h"
#include "graphics/mask_composer.h"
#include "graphics/sprite.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/render_thread.h"
#include "scripting/node_statement_frame.h"
#include "scripting/script_variable.h"
#include "scripting/statement_dispatcher.h"

namespace q2 {

namespace {

// A frame picture's soft border (FrameMargin wide): the shadow lies this far inside the
// margin, and is blurred this many times.
constexpr int32_t FrameShadowInset = 4;
constexpr int FrameBlurPasses = 4;

// The address passed to destroy is that of this function's own parameter, so the caller's pointer
// is not cleared and must not be used afterwards. Null is accepted.
void destroy_image(Image* image) {
    if (image && image->destroy)
        image->destroy(&image);
}

void destroy_sprite(Sprite* sprite) {
    if (sprite && sprite->SpriteDestroy)
        sprite->SpriteDestroy(&sprite);
}

// A sprite for an image argument: a sprite owning the file's picture, or one over a node's
// picture (with SceneLock held until release_picture).
Sprite* sprite_for_argument(const StatementFrame& f, const char* argument, bool markSeen,
                            PictureSource* held) {
    if (!argument)
        return nullptr;
    // A file is tried first; only an argument that loads as no file is looked up as a node's
    // picture, so a file wins over a node of the same name.
    if (Sprite* sprite = CreateSpriteFromFile(argument)) {
        if (markSeen)
            MarkImageSeen(argument);
        return sprite;
    }
    // The lock is noted in held before the lookup, so it stays taken even when no sprite comes
    // back. Callers must therefore call ReleasePictureArgument in every case, not just after
    // success.
    LockScene();
    held->SceneHeld = true;
    return CreateSpriteForImage(FindNodeImage(argument, StatementFolder(f), StatementTreeKey(f)));
}

struct ClipRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};

bool read_clip(const char* left, const char* top, const char* width, const char* height,
               ClipRect* clip) {
    return RequiredInteger(left, &clip->Left) && RequiredInteger(top, &clip->Top) &&
           RequiredInteger(width, &clip->Width) && RequiredInteger(height, &clip->Height);
}

// The rectangle may touch the source's edge but not pass it: with a source 800 wide, Left 600 and
// Width 200 pass, while Left 601 gives 801 and fails. The sums are 64-bit because Left 2147483647
// plus Width 1 would overflow an int.
bool clip_inside(const ClipRect& c, const Image* source) {
    return c.Left >= 0 && c.Top >= 0 && c.Width > 0 && c.Height > 0 &&
           int64_t{c.Left} + c.Width <= source->width &&
           int64_t{c.Top} + c.Height <= source->height;
}

// Copies the rectangle of the source into the top-left corner of the destination, which takes
// the source's format word.
void copy_clip(Image* destination, const Image* source, const ClipRect& c) {
    destination->format = source->format;
    // Rows are copied one by one at 4 bytes a pixel: Left 10 and Width 20 take bytes 40 to 119 of
    // a source row. Nothing is checked here, so clip_inside must have passed and the destination
    // must be at least the rectangle's size.
    for (int r = 0; r < c.Height; ++r)
        std::memcpy(destination->rows[r], source->rows[c.Top + r] + static_cast<size_t>(c.Left) * 4,
                    static_cast<size_t>(c.Width) * 4);
}

bool read_colour(const char* text, uint32_t* colour, int32_t* alpha) {
    return text && *text && ParseColour(text, colour, alpha);
}

// A solid picture keeps the fill format only while opaque; a translucent one is drawn by its
// pixels' alpha.
ImageFormat solid_format(int32_t alpha) {
    return alpha == 255 ? ImageFormatColour
                        : static_cast<ImageFormat>(ImageFormatColour | ImageAlphaFlag);
}

// Qualifies the name and hands the sprite to a sprite node, or to a mask node when a mask's
// propagate word is given (null for a sprite node); an empty name destroys the sprite.
void hand_to_sprite_node(const StatementFrame& f, const PlacedNodeArguments& placed, Sprite* sprite,
                         const char* maskWord = nullptr) {
    char path[ObjectNameSize];
    // The sprite is given away on each path, so callers must not touch it afterwards. The mask
    // choice tests the pointer, not the text: an empty mask word still makes a mask node.
    if (!QualifyArgumentName(&f, placed.Name, path))
        destroy_sprite(sprite);
    else if (maskWord)
        CreateMaskNode(maskWord, sprite, StatementNodeArgs(f, path, placed));
    else
        CreateSpriteNode(sprite, StatementNodeArgs(f, path, placed));
}

const char* CreateAnimationStatement(ScriptBlock* block, ScriptContext* context,
                                     const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateAnimation"))
        return RefuseStatement(&f);
    // Arguments are taken in the order the statement lists them, the shared placement group first
    // and the statement's own last, so the takes cannot be reordered.
    const PlacedNodeArguments placed = TakePlacedNodeArguments(&f);
    const char* file = TakeLastArgument(&f, ArgumentText);
    // Only a file will do here, not a node's picture, so there is no lock to release. A file that
    // cannot be loaded makes no node, and the statement still ends normally.
    if (Sprite* sprite = file ? CreateSpriteFromFile(file) : nullptr)
        hand_to_sprite_node(f, placed, sprite);
    return EndStatement(&f);
}

// CreateTexture and CreateMask: a sprite for an image argument, handed to a creator while a
// borrowed picture's node is held.
const char* CreateTextureStatement(ScriptBlock* block, ScriptContext* context,
                                   const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateTexture"))
        return RefuseStatement(&f);
    const PlacedNodeArguments placed = TakePlacedNodeArguments(&f);
    const char* image = TakeLastArgument(&f, ArgumentText);
    PictureSource held;
    if (Sprite* sprite = sprite_for_argument(f, image, true, &held))
        hand_to_sprite_node(f, placed, sprite);
    // Released after the hand-over, because a sprite over a node's picture needs that node to stay
    // until the new node is made, and outside the if, because the lock may be held without a
    // sprite.
    ReleasePictureArgument(held);
    return EndStatement(&f);
}

const char* CreateMaskStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateMask"))
        return RefuseStatement(&f);
    const PlacedNodeArguments placed = TakePlacedNodeArguments(&f);
    const char* image = TakeArgument(&f, ArgumentText);
    const char* propagate = TakeLastArgument(&f, ArgumentPlain);
    PictureSource held;
    // A mask's file is not marked as seen, unlike CreateTexture's. A missing propagate word
    // becomes an empty one, since null would make a plain sprite node.
    if (Sprite* sprite = sprite_for_argument(f, image, false, &held))
        hand_to_sprite_node(f, placed, sprite, propagate ? propagate : "");
    ReleasePictureArgument(held);
    return EndStatement(&f);
}

const char* CreateClipTextureStatement(ScriptBlock* block, ScriptContext* context,
                                       const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateClipTexture"))
        return RefuseStatement(&f);
    const PlacedNodeArguments placed = TakePlacedNodeArguments(&f);
    const char* left = TakeArgument(&f, ArgumentPlain);
    const char* top = TakeArgument(&f, ArgumentPlain);
    const char* width = TakeArgument(&f, ArgumentPlain);
    const char* height = TakeArgument(&f, ArgumentPlain);
    const char* image = TakeLastArgument(&f, ArgumentText);
    ClipRect clip;
    if (!read_clip(left, top, width, height, &clip))
        return EndStatement(&f);
    PictureSource source = FindPictureArgument(f, image, false);
    // A rectangle that reaches past the picture is not trimmed; the statement then makes no node.
    if (source.Picture && clip_inside(clip, source.Picture)) {
        if (Sprite* sprite = CreateBlankSprite(clip.Width, clip.Height, 0, 0)) {
            // The sprite is exactly the rectangle's size, so the copy overwrites its whole blank
            // fill. It holds its own pixels and does not depend on the source once that is
            // released.
            copy_clip(sprite->Picture, source.Picture, clip);
            hand_to_sprite_node(f, placed, sprite);
        }
    }
    ReleasePictureArgument(source);
    return EndStatement(&f);
}

// The frame picture: the source over a blurred shadow of the colour, with a margin around it.
Sprite* make_frame_sprite(const Image* source, uint32_t colour) {
    const int32_t w = source->width, h = source->height;
    // The shadow is half opaque (127 of 255) and FrameMargin larger than the source each way.
    // Placed at FrameShadowInset 4, it covers columns 4 to w + FrameMargin + 3, while the source
    // covers FrameMargin to w + FrameMargin - 1, so 4 columns of it show at the right and
    // FrameMargin - 4 at the left.
    Image* shadow = CreateImage(w + FrameMargin, h + FrameMargin, colour, 127);
    if (!shadow)
        return nullptr;
    // The blank picture has the shadow's colour at alpha 0, so the blur mixes pixels of one colour
    // and only their opacity fades.
    Sprite* sprite = CreateBlankSprite(w + 2 * FrameMargin, h + 2 * FrameMargin, colour, 0);
    if (sprite) {
        Image* picture = sprite->Picture;
        picture->format = ImageFormatFrame;
        BlitImage(picture, shadow, FrameShadowInset, FrameShadowInset);
        // Each 3x3 pass spreads the shadow by one pixel, so four passes carry its edge from column
        // 4 to column 0, the picture's border. More passes need a larger FrameShadowInset to keep
        // room for the fade.
        for (int pass = 0; pass < FrameBlurPasses; ++pass)
            BoxBlur3x3(picture->pixels, picture->width, picture->height);
        // The source goes on after the blur, which would otherwise soften it too.
        BlitImage(picture, source, FrameMargin, FrameMargin);
    }
    destroy_image(shadow);
    return sprite;
}

const char* CreateFrameStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateFrame"))
        return RefuseStatement(&f);
    const PlacedNodeArguments placed = TakePlacedNodeArguments(&f);
    const char* colourText = TakeArgument(&f, ArgumentText);
    const char* image = TakeLastArgument(&f, ArgumentText);
    uint32_t colour = 0;
    if (!read_colour(colourText, &colour, nullptr))
        return EndStatement(&f);
    PictureSource source = FindPictureArgument(f, image, true);
    if (source.Picture) {
        if (Sprite* sprite = make_frame_sprite(source.Picture, colour))
            hand_to_sprite_node(f, placed, sprite);
    }
    ReleasePictureArgument(source);
    return EndStatement(&f);
}

const char* CreateColorStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateColor"))
        return RefuseStatement(&f);
    const PlacedNodeArguments placed = TakePlacedNodeArguments(&f);
    const char* width = TakeArgument(&f, ArgumentPlain);
    const char* height = TakeArgument(&f, ArgumentPlain);
    const char* colourText = TakeLastArgument(&f, ArgumentPlain);
    int w = 0, h = 0;
    uint32_t colour = 0;
    int32_t alpha = 255;
    if (!RequiredInteger(width, &w) || !RequiredInteger(height, &h) ||
        !read_colour(colourText, &colour, &alpha))
        return EndStatement(&f);
    Sprite* sprite = CreateBlankSprite(w, h, colour, alpha);
    if (!sprite)
        return EndStatement(&f);
    // Set before the hand-over, after which the sprite is no longer this function's. An alpha of
    // 255 keeps the plain colour format; 254 already adds the alpha flag.
    sprite->Picture->format = solid_format(alpha);
    hand_to_sprite_node(f, placed, sprite);
    return EndStatement(&f);
}

// LoadImage, LoadClipImage and LoadColor hand their image to an undrawn node.
void hand_to_image_node(const StatementFrame& f, const char* name, Image* image) {
    char path[ObjectNameSize];
    // The image is taken over in both cases: destroyed here when the name cannot be qualified,
    // else passed to LoadImageNode.
    if (!QualifyArgumentName(&f, name, path)) {
        destroy_image(image);
        return;
    }
    LoadImageNode(image, StatementNodeArgs(f, path, nullptr, nullptr, nullptr));
}

const char* LoadImageStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "LoadImage"))
        return RefuseStatement(&f);
    const char* name = TakeArgument(&f, ArgumentText);
    const char* file = TakeLastArgument(&f, ArgumentText);
    Image* image = file ? LoadImageByName(file) : nullptr;
    if (!image)
        return EndStatement(&f);
    MarkImageSeen(file);
    hand_to_image_node(f, name, image);
    return EndStatement(&f);
}

const char* LoadClipImageStatement(ScriptBlock* block, ScriptContext* context,
                                   const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "LoadClipImage"))
        return RefuseStatement(&f);
    const char* name = TakeArgument(&f, ArgumentText);
    const char* left = TakeArgument(&f, ArgumentPlain);
    const char* top = TakeArgument(&f, ArgumentPlain);
    const char* width = TakeArgument(&f, ArgumentPlain);
    const char* height = TakeArgument(&f, ArgumentPlain);
    const char* file = TakeLastArgument(&f, ArgumentText);
    ClipRect clip;
    if (!read_clip(left, top, width, height, &clip))
        return EndStatement(&f);
    // The source comes from a file, not from a node, so no lock is involved, but this function
    // owns it and must destroy it.
    Image* source = file ? LoadImageByName(file) : nullptr;
    if (!source)
        return EndStatement(&f);
    if (clip_inside(clip, source)) {
        if (Image* image = CreateImage(clip.Width, clip.Height, 0, 0)) {
            copy_clip(image, source, clip);
            hand_to_image_node(f, name, image);
        }
    }
    // Also reached when the rectangle does not fit. The node's image is a separate copy, so it
    // does not need the source.
    destroy_image(source);
    return EndStatement(&f);
}

const char* LoadColorStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "LoadColor"))
        return RefuseStatement(&f);
    const char* name = TakeArgument(&f, ArgumentText);
    const char* width = TakeArgument(&f, ArgumentPlain);
    const char* height = TakeArgument(&f, ArgumentPlain);
    const char* colourText = TakeLastArgument(&f, ArgumentPlain);
    int w = 0, h = 0;
    uint32_t colour = 0;
    int32_t alpha = 255;
    if (!RequiredInteger(width, &w) || !RequiredInteger(height, &h) ||
        !read_colour(colourText, &colour, &alpha))
        return EndStatement(&f);
    if (Image* image = CreateImage(w, h, colour, alpha))
        hand_to_image_node(f, name, image);
    return EndStatement(&f);
}

} // namespace

// Scripts reach these handlers only through the names set here. Each name is also given to
// BeginStatement inside its handler, so a renamed statement changes in both places.
void RegisterPictureStatements() {
    SetStatementHandler("CreateAnimation", CreateAnimationStatement);
    SetStatementHandler("CreateTexture", CreateTextureStatement);
    SetStatementHandler("CreateClipTexture", CreateClipTextureStatement);
    SetStatementHandler("CreateFrame", CreateFrameStatement);
    SetStatementHandler("CreateColor", CreateColorStatement);
    SetStatementHandler("CreateMask", CreateMaskStatement);
    SetStatementHandler("LoadImage", LoadImageStatement);
    SetStatementHandler("LoadClipImage", LoadClipImageStatement);
    SetStatementHandler("LoadColor", LoadColorStatement);
}

} // namespace q2
