#pragma once
// Node commands by name pattern ('*' prefix, '/' path or '@' alias) in one context's tree.

#include <cstdint>

#include "scenegraph/node_request.h"

namespace q2 {

struct SceneNode;
struct NodeRequest;
struct Image;
struct SoundChannel;

// The alias callback of SetAlias: never passed on to children.
int ApplyAlias(SceneNode* node, NodeRequest* request);

// The common shape of a command: takes SceneLock, puts the key, the pattern and the callback into
// the caller's zeroed request, walks the key's tree, lets go of the lock. 0 for an empty pattern
// (or one that does not fit), else 1 whatever matched.
int RunNodeCommand(const char* pattern, int32_t key, NodeRequest* request, NodeCallback callback);

// A copy of a picture (same size, pixels and format) owned by owner; null when memory is short.
Image* CopyNodePicture(const Image* picture, SceneNode* owner);

// SetChip: the source rectangle (integer texts) of each matching sprite; a rectangle that is
// empty or leaves the picture leaves the sprite alone.
int SetNodeChip(const char* pattern, int32_t key, const char* x, const char* y, const char* width,
                const char* height);
// Request: the word to each matching node's request handler.
int SendNodeRequest(const char* pattern, int32_t key, const char* word);
// SetAlias: the alias leaves every node that has it and goes to the matching nodes (cut to fit);
// an empty alias clears theirs.
int SetNodeAlias(const char* pattern, int32_t key, const char* alias);
// SetVertex: the anchor of each matching sprite or window region from the two words.
int SetNodeVertex(const char* pattern, int32_t key, const char* xWord, const char* yWord);
// SetShade, SetTone: the word's code applied to each matching node's picture (a shared picture
// is copied first). 0 for an empty word or pattern.
int SetNodeShade(const char* word, const char* pattern, int32_t key);
int SetNodeTone(const char* word, const char* pattern, int32_t key);
// The per-node operations behind them: the request's Code applied to the node's picture. 0 for a
// node without a picture.
int ApplyShade(SceneNode* node, NodeRequest* request);
int ApplyTone(SceneNode* node, NodeRequest* request);
// Disable: texts are erased, other sprites get opacity 0.
int DisableNodes(const char* pattern, int32_t key);
// SetComposite: the source's pixels replace those of each matching node's picture from (x, y),
// clipped to it; a position past its width or height leaves it alone.
int SetNodeComposite(const char* pattern, int32_t key, int32_t x, int32_t y, const Image* source);
// SetImage: the picture of each matching node (never a mask, cube or movie node) becomes the
// source, or a copy of it when the source already belongs to a node. An unowned source is taken
// in every case: the first node gets it, and it is destroyed when no node did.
int SetNodeImage(const char* pattern, int32_t key, Image* source);
// 1 when the node at the path ('@' for an alias; else joined to a non-empty folder) exists in
// the key's tree. The caller holds SceneLock.
int NodeExists(const char* path, const char* folder, int32_t key);

// Deletes every node matching the pattern in the tree of the key. 0 for an empty pattern.
int DeleteNodes(const char* pattern, int32_t key);

// The picture of the node at the path: with key -1 the first tree holding such a node with a
// sprite or an image; with a key, '@' paths by alias and other paths joined to the folder
// ("folder/path"; a folder whose first byte is 1 adds only what follows it) in that tree. The
// sprite's picture, else the node's image; null when there is none. The caller holds
// SceneLock while it uses the picture, which counts as lent from then on (LendPicture).
Image* FindNodeImage(const char* path, const char* folder, int32_t key);

// The sound channel of the node at the path (qualified with the folder unless it begins with
// '@') in the tree of the key; null without one. The caller holds SceneLock.
SoundChannel* FindNodeSound(const char* path, const char* folder, int32_t key);

// Width and height of the image of the node at the path in the tree of the key: 1, or 0 (both
// 0) when there is no such node or it has no image.
int NodeImageSize(const char* path, int32_t key, int32_t* width, int32_t* height);
// Number of occupied glyph slots of the text node at the path; 0 without one.
int TextNodeGlyphCount(const char* path, int32_t key);
// Stops the playing voice of every text node of the current mode's trees. 1.
int StopTextVoices();

} // namespace q2
