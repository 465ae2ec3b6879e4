#pragma once
// Text nodes and font nodes: the font node's creator and the request words of text nodes.
#include <cstdint>

#include "scenegraph/node_creation.h"

namespace q2 {

struct SceneNode;
struct Sprite;
struct TextObject;

// CreateTextNode is declared with the other creators in scenegraph/node_creation.h.
// An undrawn node keeping glyph-cache handles (a list ending with -1, a heap block). The list
// belongs to the node from here on: on failure it is freed and its glyphs leave the cache.
int LoadFontNode(int32_t* glyphList, const NodeCreateArgs& args);
// The request words of text nodes: Erase, Enter, NoLog, NoIcon, PushText, Smoothing and
// UnSmoothing; other words go to the default handler. 1 when the word was handled.
int TextRequestHandler(SceneNode* node, const char* word);

} // namespace q2
