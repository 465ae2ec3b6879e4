#pragma once
// Node creators by kind. Each takes SceneLock, creates the node at its path in the tree of the
// key (replacing a node of that path), stores the creator statement and the creating block's
// object folder, places the node, sets its slots, and returns 1 or 0.
//
// A creator takes the object it is given in every case: once attached the object belongs to the
// node, and on any failure (before or after attaching) it is destroyed, so a caller never frees
// what it handed over. A failed creator leaves no node behind.

#include <cstdint>

namespace q2 {

struct Image;
struct Sprite;
struct SceneNode;
struct ScriptBlock;
struct TextObject;

// A frame picture carries a margin of this many pixels on every side, which lies outside the
// position it is placed at.
inline constexpr int32_t FrameMargin = 8;

// The arguments every creator shares. Path is the qualified node path (at most 127 bytes),
// Folder the creating block's object folder, Statement the creator statement (either may be
// null for none); Z the draw order, X and Y the position texts.
struct NodeCreateArgs {
    int32_t Key;
    const char* Path;
    const char* Folder;
    const char* Statement;
    int32_t Z;
    const char* X;
    const char* Y;
};

// What a kind adds to the common steps of a creator. Every step may be null.
struct NodeKind {
    int Positioned;   // 1: the node is placed by ParseNodePosition and takes ZOrder = z
    int PlacesSprite; // 1: the node's sprite is placed at the node and projected after AfterPlace
    // Stores the kind's object in the node and makes the node its owner; cannot fail.
    void (*Attach)(SceneNode* node, void* object);
    // Frees an object that was never attached.
    void (*Discard)(void* object);
    // Steps before and after the position; 0 fails the creation (the node is deleted).
    int (*BeforePlace)(SceneNode* node, const NodeCreateArgs& args, void* extra);
    int (*AfterPlace)(SceneNode* node, const NodeCreateArgs& args, void* extra);
    // The slots beyond the defaults (and the activation where the kind is drawn at once).
    void (*SetSlots)(SceneNode* node);
};

// The common creator: the steps above around CreateNode. The object goes to the kind's Attach
// (or Discard on a failure before it), extra to its Before/AfterPlace.
int CreateNodeOfKind(const NodeKind& kind, const NodeCreateArgs& args, void* object, void* extra);

// Places a node's sprite at the node with the clip of the node's region and, under a camera,
// the depth z (ZOrder then grows by the camera's Z); then projects it.
void PlaceNodeSprite(SceneNode* node, Sprite* sprite, int32_t z);

// Places the node from its x and y position texts (integers, @n, @n%, @nP, #n%, #nP, CENTER,
// MIDDLE, IN/OUT/ON + LEFT/RIGHT/TOP/BOTTOM, INHERIT, in any case). 1, or 0 for a null node, an
// empty or unknown text, a text of 512 bytes or more, or a '#' form on a node without a sprite.
int ParseNodePosition(const char* xText, const char* yText, SceneNode* node);

// A group node without a picture (CreateName, choice groups, scene and cut groups).
int CreateNameNode(const char* path, const char* statement, int32_t key, const char* folder);
// A sprite node (CreateAnimation, CreateColor, CreateTexture, CreateClipTexture, CreateFrame);
// a frame picture is placed 8 pixels left of and above the parsed position.
int CreateSpriteNode(Sprite* sprite, const NodeCreateArgs& args);
// An undrawn node holding an image (LoadImage, LoadClipImage, LoadColor); no position.
int LoadImageNode(Image* image, const NodeCreateArgs& args);
// A mask node: its sprite and the 800x600 mask its descendants draw through.
int CreateMaskNode(const char* propagateWord, Sprite* sprite, const NodeCreateArgs& args);
// A window node clipping its descendants to width x height; width and height must be integer
// texts. Without the word TRUE it neither lends its position nor passes requests on.
int CreateWindowNode(const char* propagateWord, const char* widthText, const char* heightText,
                     const NodeCreateArgs& args);
// A camera node at (x, y, z text); its z order is -1 (args.Z is not used).
int CreateCameraNode(const char* zText, const NodeCreateArgs& args);
// A text node showing the laid-out text on its sprite (CreateText, LoadText, the typing game's
// text); a negative z takes the parent's ZOrder.
int CreateTextNode(Sprite* sprite, TextObject* text, const NodeCreateArgs& args);
// A process node running the block on the block's ProcessThread, created suspended by the
// caller and resumed here once SceneLock is released. When the node cannot be made after its
// link to the block was attached, the node's deletion stops the thread; before that the thread
// is left to the caller.
int CreateProcessNode(ScriptBlock* block, const NodeCreateArgs& args);

} // namespace q2
