/*
 * Wraps a sound channel in a scene node and carries commands to the channels of the nodes a
 * pattern names. Creation goes through SoundNodeKind, whose callbacks tie channel and node
 * together or destroy the channel. One node is driven by request words, while the Set commands
 * pack their arguments into a NodeRequest that walk_pattern hands to a callback per matching node
 * under the scene lock. Nodes without a channel are passed over, except that a seek can also reach
 * a film.
 */
#include "scenegraph/sound_node.h"
#include "scenegraph/request_words.h"

#include <cstring>

#include "scenegraph/movie_player.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scripting/argument_scanner.h"
#include "sound/channel_fades.h"
#include "sound/sound_channel.h"

namespace q2 {

namespace {

// Links both ways: the channel finds its node through Owner, and the node finds the channel for
// the request words and commands below.
void attach_channel(SceneNode* node, void* object) {
    auto* channel = static_cast<SoundChannel*>(object);
    channel->Owner = node;
    node->SoundChannel = channel;
    node->Shown = 1;
}

// The slot gets the address of the local pointer, so what it writes there does not reach the
// caller, whose own pointer must not be used afterwards.
void discard_channel(void* object) {
    auto* channel = static_cast<SoundChannel*>(object);
    if (channel->DestroySlot)
        channel->DestroySlot(&channel);
}

void set_sound_slots(SceneNode* node) {
    node->NodeSlots.RenderSlot = SlotIdle;
    node->NodeSlots.ActivateHook = SlotIdle;
    node->NodeSlots.RequestHandler = SoundRequestHandler;
}

const NodeKind SoundNodeKind{0,       0,       attach_channel, discard_channel,
                             nullptr, nullptr, set_sound_slots};

// Stores 1 for CompulsorySuspend and 0 for EntrustSuspend; the flag is just recorded here and the
// channel's playing state stays as it is.
int set_suspend_flag(SceneNode* node, int32_t flag) {
    if (!node->SoundChannel)
        return 0;
    node->SoundChannel->SuspendFlag = flag;
    return 1;
}

// The per-node operations; the request carries the value text, the fade and the easing.
using ChannelSetter = int (*)(const char* value, SoundChannel* channel, int32_t durationMs,
                              const char* easing);

// One callback body for volume, pan and frequency: the setter is a template argument, so each
// instance has the plain signature that a NodeRequest callback needs. Duration carries the fade
// time.
template <ChannelSetter Setter> int apply_setting(SceneNode* node, NodeRequest* request) {
    if (!node->SoundChannel)
        return 0;
    return Setter(request->ArgumentTexts[0], node->SoundChannel, request->Duration,
                  request->EasingName);
}

int apply_loop(SceneNode* node, NodeRequest* request) {
    if (!node->SoundChannel)
        return 0;
    return SetChannelLoop(request->LoopText, node->SoundChannel);
}

int seek_sound(SoundChannel* channel, int32_t positionMs) {
    // The sign is tested first because the cast would turn a negative position into a huge
    // unsigned one.
    if (positionMs < 0 || static_cast<uint32_t>(positionMs) >= channel->Duration)
        return 0;
    const uint64_t rate = channel->Format.SamplesPerSec;
    const uint64_t ms = static_cast<uint64_t>(positionMs);
    // Whole seconds and the remainder are converted apart, in 64 bits. 1500 ms at 44100 samples
    // per second gives 500 * 44100 / 1000 + 1 * 44100 = 66150 samples; with a BlockAlign of 4 that
    // is byte 264600. Multiplying whole samples by BlockAlign keeps the position on a sample
    // boundary.
    const uint64_t sample = (ms % 1000) * rate / 1000 + (ms / 1000) * rate;
    const uint64_t bytes = sample * channel->BlockAlign;
    if (bytes >= channel->DataSize)
        return 0;
    // A playing channel is paused while its position changes and resumed after. One that is paused
    // or stopped keeps its state and just starts from the new place later.
    const bool wasPlaying = channel->State == ChannelPlaying;
    if (wasPlaying)
        PauseChannel(channel);
    channel->ReadPosition = static_cast<uint32_t>(bytes);
    // ReadPosition counts from the start of the sound data, but the slot is given the place with
    // DataStart added.
    if (channel->SeekSlot)
        channel->SeekSlot(channel, channel->DataStart + static_cast<uint32_t>(bytes));
    if (wasPlaying)
        ResumeChannel(channel);
    return 1;
}

// A film is sought through its player's slot, to a position before its end.
void seek_movie(MoviePlayer* player, int32_t positionMs) {
    if (positionMs < 0 || positionMs >= player->DurationMs || !player->Seek)
        return;
    player->Seek(player, static_cast<int64_t>(positionMs) * MovieUnitsPerMs);
}

// A sound seeks its channel; a node whose sound cannot go there tries its film.
int apply_stream(SceneNode* node, NodeRequest* request) {
    if (!node->SoundChannel && !node->MoviePlayer)
        return 0;
    // Duration carries the position in milliseconds here, not a length of time.
    if (node->SoundChannel && seek_sound(node->SoundChannel, request->Duration))
        return 1;
    if (node->MoviePlayer)
        seek_movie(node->MoviePlayer, request->Duration);
    return 1;
}

int count_playing(SceneNode* node, NodeRequest* request) {
    if (IsNodePlaying(node))
        ++request->Number;
    return 1;
}

int walk_pattern(const char* pattern, int32_t key, NodeRequest* request, NodeCallback callback) {
    // The length is tested before the strcpy, and a pattern of NodeNameSize bytes or more is
    // refused. The result 1 tells that the walk ran, not that a node matched.
    if (!pattern || !*pattern || std::strlen(pattern) >= static_cast<size_t>(NodeNameSize))
        return 0;
    request->TreeKey = key;
    std::strcpy(request->Pattern, pattern);
    request->Callback = callback;
    LockScene();
    ForEachMatchingNode(FindTreeFirstNode(key), request);
    UnlockScene();
    return 1;
}

int walk_setting(const char* pattern, int32_t key, const char* value, int32_t fadeMs,
                 const char* easing, NodeCallback callback) {
    NodeRequest request{};
    request.ArgumentTexts[0] = value ? value : "";
    request.Duration = fadeMs;
    request.EasingName = easing ? easing : "";
    return walk_pattern(pattern, key, &request, callback);
}

} // namespace

int CreateSoundNode(SoundChannel* channel, const NodeCreateArgs& args) {
    return CreateNodeOfKind(SoundNodeKind, args, channel, nullptr);
}

int SoundRequestHandler(SceneNode* node, const char* word) {
    if (!node || !word)
        return 0;
    SoundChannel* channel = node->SoundChannel;
    struct Word {
        const char* Text;
        int (*Operation)(SoundChannel*);
    };
    static const Word words[] = {{"Play", PlayChannel},
                                 {"Stop", StopChannel},
                                 {"Pause", PauseChannel},
                                 {"Resume", ResumeChannel}};
    // A sound word ends here even without a channel: it gives 0 and is not passed on to the sprite
    // words.
    for (const Word& w : words)
        if (RequestWordIs(word, w.Text))
            return channel ? w.Operation(channel) : 0;
    if (RequestWordIs(word, "CompulsorySuspend"))
        return set_suspend_flag(node, 1);
    if (RequestWordIs(word, "EntrustSuspend"))
        return set_suspend_flag(node, 0);
    return SpriteRequestHandler(node, word);
}

SoundChannel* FindNodeSound(const char* path, const char* folder, int32_t key) {
    if (!path || !*path)
        return nullptr;
    SceneNode* node = nullptr;
    // An alias is looked up without the folder or the tree key; a plain path is first qualified
    // with the folder and then searched in the key's tree. The channel returned still belongs to
    // its node.
    if (path[0] == '@') {
        node = FindNodeByAlias(path + 1);
    } else {
        char qualified[ObjectNameSize];
        if (!QualifyObjectName(path, folder, qualified))
            return nullptr;
        node = FindNodeByPath(FindTreeFirstNode(key), qualified);
    }
    return node ? node->SoundChannel : nullptr;
}

int SetNodeVolume(const char* pattern, int32_t key, const char* value, int32_t fadeMs,
                  const char* easing) {
    return walk_setting(pattern, key, value, fadeMs, easing, apply_setting<SetChannelVolume>);
}

int SetNodePan(const char* pattern, int32_t key, const char* value, int32_t fadeMs,
               const char* easing) {
    return walk_setting(pattern, key, value, fadeMs, easing, apply_setting<SetChannelPan>);
}

int SetNodeFrequency(const char* pattern, int32_t key, const char* value, int32_t fadeMs,
                     const char* easing) {
    return walk_setting(pattern, key, value, fadeMs, easing, apply_setting<SetChannelFrequency>);
}

int SetNodeLoop(const char* pattern, int32_t key, const char* loopText) {
    NodeRequest request{};
    request.LoopText = loopText ? loopText : "";
    return walk_pattern(pattern, key, &request, apply_loop);
}

int SetNodeStream(const char* pattern, int32_t key, int32_t positionMs) {
    NodeRequest request{};
    request.Duration = positionMs;
    return walk_pattern(pattern, key, &request, apply_stream);
}

int IsNodePlaying(const SceneNode* node) {
    if (!node)
        return 0;
    if (node->SoundChannel && node->SoundChannel->State == ChannelPlaying)
        return 1;
    // A film counts as playing while its step is installed, that is while MovieSlot is something
    // other than SlotIdle.
    return node->MoviePlayer && node->NodeSlots.MovieSlot != SlotIdle ? 1 : 0;
}

int CountPlayingNodes(const char* pattern, int32_t key) {
    if (!pattern || !*pattern || std::strlen(pattern) >= static_cast<size_t>(NodeNameSize))
        return 0;
    // The request starts zeroed, so Number counts up from 0. The walk is made directly rather than
    // through walk_pattern, which would take the scene lock the caller already holds.
    NodeRequest request{};
    request.TreeKey = key;
    std::strcpy(request.Pattern, pattern);
    request.Callback = count_playing;
    ForEachMatchingNode(FindTreeFirstNode(key), &request);
    return request.Number;
}

} // namespace q2
