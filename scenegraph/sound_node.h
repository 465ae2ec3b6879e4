#pragma once
// Sound nodes: the node around a sound channel, its request words, and the commands that change
// the channels of the sound nodes a pattern names.

#include <cstdint>

#include "scenegraph/node_creation.h"

namespace q2 {

struct SceneNode;
struct SoundChannel;

// A sound node owning the channel (no position, shown, nothing drawn). The channel is taken in
// every case: on a failure it is destroyed. The sound stays silent until the word Play.
int CreateSoundNode(SoundChannel* channel, const NodeCreateArgs& args);

// Play, Stop, Pause, Resume, CompulsorySuspend and EntrustSuspend on the node's channel; any
// other word goes to the sprite words. 0 for a sound word on a node without a channel.
int SoundRequestHandler(SceneNode* node, const char* word);

// The commands on every sound node matching the pattern in the tree of the key (nodes without
// a channel are left alone). Each takes SceneLock. 0 for an empty pattern, else 1.
int SetNodeVolume(const char* pattern, int32_t key, const char* value, int32_t fadeMs,
                  const char* easing);
int SetNodePan(const char* pattern, int32_t key, const char* value, int32_t fadeMs,
               const char* easing);
int SetNodeFrequency(const char* pattern, int32_t key, const char* value, int32_t fadeMs,
                     const char* easing);
int SetNodeLoop(const char* pattern, int32_t key, const char* loopText);
// Seeks the matching sound and movie nodes to positionMs; a position at or past a length leaves
// that sound or film alone (a node holding both tries its film when the sound is left).
int SetNodeStream(const char* pattern, int32_t key, int32_t positionMs);

// 1 while the node plays: its sound channel is in the playing state, or its movie steps.
int IsNodePlaying(const SceneNode* node);
// How many nodes matching the pattern in the tree of the key play. The caller holds SceneLock.
int CountPlayingNodes(const char* pattern, int32_t key);

} // namespace q2
