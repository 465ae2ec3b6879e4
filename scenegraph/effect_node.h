#pragma once
// Named effects on nodes: the per-node operation, the command on the nodes of a pattern, and a
// node made to carry an effect.

#include <cstdint>

#include "scenegraph/node_creation.h"

namespace q2 {

struct SceneNode;
struct NodeRequest;
struct ScriptContext;
struct ScriptBlock;

// Starts the request's effect on the node; non-zero when it started.
int ApplyEffect(SceneNode* node, NodeRequest* request);
// The effect on every node matching the pattern in the tree of the key, with the calling block
// and its statement's offset recorded in the request. 0 for an empty or over-long pattern.
int DrawNodeEffect(const char* pattern, int32_t key, int32_t duration, const char* effectName,
                   int32_t startValue, int32_t endValue, const char* easingName,
                   ScriptContext* context, ScriptBlock* block);
// A placed node whose effect makes its own surface of width x height (integer texts); the node
// is activated once the effect started, and not made when it does not start.
int CreateEffectNode(const char* widthText, const char* heightText, const char* effectName,
                     const NodeCreateArgs& args);

} // namespace q2
