#pragma once
// The request a node command fills on its own stack and hands to the pattern walker.

#include <cstdint>

namespace q2 {

struct SceneNode;
struct Image;
struct ScriptContext;
struct ScriptBlock;
struct NodeRequest;

// The per-node operation: non-zero when it acted on the node.
using NodeCallback = int (*)(SceneNode* node, NodeRequest* request);

inline constexpr int NodeNameSize = 128;
inline constexpr int RequestArgumentCount = 11;

struct NodeRequest {
    int32_t TreeKey;
    int32_t Duration;
    int32_t StartValue;
    int32_t EndValue;
    int32_t PointX;
    int32_t PointY;
    int32_t AreaWidth;
    int32_t AreaHeight;
    int32_t CopyCount;
    int32_t OpacityScale;
    int32_t Code;
    int32_t ActionParameter;
    int32_t Number;
    const char* ArgumentTexts[RequestArgumentCount];
    const char* LoopText;
    const char* EasingName;
    const char* RequestWord;
    const char* EffectName;
    int32_t Flag;
    int32_t Recurse;
    ScriptContext* Context;
    ScriptBlock* Block;
    char Pattern[NodeNameSize];
    char SecondText[NodeNameSize];
    Image* SourceImage;
    SceneNode* TargetNode;
    void* WaitKindSlot;
    NodeCallback Callback;
};

// As a callback it ends the walk: a callback may put it into the request after acting.
int ReturnZero(SceneNode* node, NodeRequest* request);

} // namespace q2
