#pragma once
// Node commands by name pattern ('*' prefix, '/' path or '@' alias) in one context's tree.

#include <cstdint>

namespace q2 {

struct SceneNode;
struct NodeRequest;
struct Image;
struct SoundChannel;

// The alias callback of SetAlias: never passed on to children.
int ApplyAlias(SceneNode* node, NodeRequest* request);

// Deletes every node matching the pattern in the tree of the key. 0 for an empty pattern.
int DeleteNodes(const char* pattern, int32_t key);

// The picture of the node at the path: with key -1 the first tree holding such a node with a
// sprite or an image; with a key, '@' paths by alias and other paths joined to the folder
// ("folder/path"; a folder whose first byte is 1 adds only what follows it) in that tree. The
// sprite's picture, else the node's image; null when there is none. The caller holds
// SceneLock while it uses the picture.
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
