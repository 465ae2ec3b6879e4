// Waiting on the script thread until the nodes of a pattern end an activity, and the queries of
// how long a node's action runs.
#include "scenegraph/action_wait.h"

#include <cmath>
#include <cstring>

#include "core/engine.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "scenegraph/movie_player.h"
#include "scenegraph/node_process.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/timed_actions.h"
#include "scripting/script_context.h"
#include "scripting/script_thread.h"
#include "scripting/system_variables.h"
#include "sound/sound_channel.h"
#include "text/text_object.h"

namespace q2 {

namespace {

// A pending slot counts as idle here, so a step that sits in its slot as SlotPending does not hold
// a wait.
bool is_idle(NodeStepSlot slot) {
    return slot == SlotIdle || slot == SlotPending;
}

// A held transition keeps its step in the slot but counts as idle, so that a wait does not hang on
// a transition that stands still.
bool transition_idle(const SceneNode* node) {
    return is_idle(node->NodeSlots.TransitionSlot) || node->TransitionChannel.Held;
}

bool text_idle(const SceneNode* node) {
    return is_idle(node->NodeSlots.TextSlot) || node->NodeSlots.TextSlot == SlotFinished;
}

// Null is tested ahead of each pointer's use, and a null effect counts as none. A process block
// counts as activity in every state but done and ended, so one that is merely not running keeps
// the node busy as well. A movie is judged more strictly than the channels: its slot must be
// SlotIdle, and SlotPending still counts as busy.
bool any_activity(SceneNode* node) {
    const NodeSlots& s = node->NodeSlots;
    if (!is_idle(s.FadeSlot) || !is_idle(s.MoveSlot) || !is_idle(s.ZoomSlot) ||
        !is_idle(s.RotateSlot) || !is_idle(s.ShakeSlot) || !transition_idle(node))
        return true;
    if (node->EffectUpdate && !is_idle(node->EffectUpdate))
        return true;
    if (!text_idle(node))
        return true;
    if (node->TextObject && node->TextObject->CurrentVoice &&
        IsChannelPlaying(node->TextObject->CurrentVoice))
        return true;
    if (node->SoundChannel && IsChannelPlaying(node->SoundChannel))
        return true;
    if (node->NodeProcess && node->NodeProcess->Block) {
        const BlockState state = node->NodeProcess->Block->State.load();
        if (state != BlockDone && state != BlockProcessEnded)
            return true;
    }
    return node->MoviePlayer && s.MovieSlot != SlotIdle;
}

// No block counts as a running one, so a wait without a block ends only through the engine's
// state, the quit flag or its own conditions.
bool block_runs(const ScriptBlock* block) {
    return !block || block->State.load() == BlockRunning;
}

bool ends_now(const ScriptBlock* block) {
    const int32_t state = Core.EngineState.load();
    return state < StateRunning || state > 511 || Core.QuitFlag.load() || !block_runs(block);
}

// Only a wait that began in StateRunning is held. One begun while the system screen was already
// open goes on under it, since the screen's own waits would otherwise never end.
bool held_by_system_screen(int32_t entryState) {
    return entryState == StateRunning && Core.EngineState.load() == StateSystemScreen;
}

bool is_normal_block(const ScriptBlock* block) {
    return block && block->RunMode != RunModeProcess && block->Kind != BlockKindAnonymous;
}

// The timeout of 0 makes this a poll that never blocks.
bool event_set(plat::Handle handle) {
    return handle != plat::kNoHandle && plat::WaitForOne(handle, 0) == 0;
}

// The block's event ends the wait: reset it and tell the caller.
bool consume_block_event(ScriptBlock* block) {
    if (!block || !event_set(block->Event))
        return false;
    plat::ResetEvent(block->Event);
    return true;
}

// Walk: the tree may be walked. Skip: the wait is ending, so the nodes were not looked at.
// Interrupted: the block's event came and has been reset.
enum class Gate { Walk, Skip, Interrupted };

// Nodes are walked only while no deletion runs; meanwhile the wait parks on the gate.
Gate pass_tree_gate(ScriptBlock* block) {
    for (;;) {
        const plat::Handle gate = TreeChangeEvent();
        // The open gate is tested first, so a block event that is set at the same time is left
        // alone here and ends the wait later, in park_one_frame.
        if (gate == plat::kNoHandle || event_set(gate))
            return Gate::Walk;
        if (consume_block_event(block))
            return Gate::Interrupted;
        if (ends_now(block))
            return Gate::Skip;
        plat::Handle handles[2] = {gate, block ? block->Event : plat::kNoHandle};
        // The quit flag and the engine state have no handle in this wait, so it is cut into steps
        // of HoldStepMs and ends_now is asked again after each. Which handle woke it does not
        // matter, as the loop tests them all anew. The sleep keeps a failing wait from spinning.
        if (plat::WaitForAny(handles, handles[1] == plat::kNoHandle ? 1 : 2, HoldStepMs) ==
            plat::kWaitFailed)
            plat::SleepMs(1);
    }
}

// Park while the system screen is open. False when the wait must end.
bool hold_for_system_screen(ScriptBlock* block) {
    // A block that stops running also ends the hold, yet the result is then still true; the
    // caller's next pass finds the stopped block through ends_now.
    while (Core.EngineState.load() == StateSystemScreen && !Core.QuitFlag.load() &&
           block_runs(block))
        if (EngineWait(WaitQuit | WaitStateChanged, plat::kNoHandle, HoldStepMs) == 0)
            plat::SleepMs(1);
    return !Core.QuitFlag.load() && Core.EngineState.load() != StateLoading;
}

// One frame time on the quit and state events and the block's event. True when the block's
// event ended it (it is then reset).
bool park_one_frame(ScriptBlock* block, uint32_t ms) {
    plat::Handle handles[3];
    int count = 0;
    for (plat::Handle h : {Core.QuitEvent.load(), Core.StateChangedEvent.load()})
        if (h != plat::kNoHandle)
            handles[count++] = h;
    // With both engine events present, index 1 is the state event. It is reset before the wait, or
    // a change already dealt with would end every park at once and the frame time would not be
    // kept. A change lost this way is still seen, because the caller reads the state itself.
    if (count == 2)
        plat::ResetEvent(handles[1]);
    if (block && block->Event != plat::kNoHandle)
        handles[count++] = block->Event;
    // Without handles, or when the wait fails, a plain sleep stands in for the frame; 0 ms becomes
    // 1 so that the caller's loop cannot spin.
    if (count == 0 || plat::WaitForAny(handles, count, ms) == plat::kWaitFailed)
        plat::SleepMs(ms ? ms : 1);
    return consume_block_event(block);
}

// Skipping stops at text not read before: a story block whose read position lies beyond the
// furthest position read so far switches skip mode off.
void stop_skip_at_unread(const ScriptBlock* block) {
    if (!block || !Core.SkipMode.load() || Core.SkipAbsolute.load() ||
        Core.EngineState.load() != StateRunning)
        return;
    if (block->Kind != BlockKindChapter && block->Kind != BlockKindScene &&
        block->Kind != BlockKindCut)
        return;
    // A cursor before the body would give a negative distance, which the unsigned cast below turns
    // into a huge one that would switch skipping off.
    if (!block->Cursor || !block->BodyStart || block->Cursor < block->BodyStart)
        return;
    // With ReadOffset 400, a cursor 400 past the body's start goes on skipping and one at 401
    // stops it.
    if (static_cast<uint32_t>(block->Cursor - block->BodyStart) > block->ReadOffset)
        SetSkip(0);
}

// The first match in list order wins, and trees with key -1 are passed over. Both callers hold the
// scene lock across this call and their use of the node.
SceneNode* find_in_trees(const char* path) {
    if (!path || !*path)
        return nullptr;
    for (NodeTree* tree = &FirstNodeTree; tree; tree = tree->Next) {
        if (tree->Key == -1)
            continue;
        if (SceneNode* node = FindNodeByPath(tree->Root.FirstChild, path))
            return node;
    }
    return nullptr;
}

// The six channels' slots with their frame counts, positions and durations.
struct ChannelView {
    NodeStepSlot Slot;
    int32_t FrameCount;
    uint32_t TableIndex;
    int32_t Duration;
};

void channel_views(const SceneNode* n, ChannelView (&out)[6]) {
    const NodeSlots& s = n->NodeSlots;
    out[0] = {s.FadeSlot, n->FadeChannel.FrameCount, n->FadeChannel.TableIndex,
              n->FadeChannel.Duration};
    out[1] = {s.MoveSlot, n->MoveChannel.FrameCount, n->MoveChannel.TableIndex,
              n->MoveChannel.Duration};
    out[2] = {s.ZoomSlot, n->ZoomChannel.FrameCount, n->ZoomChannel.TableIndex,
              n->ZoomChannel.Duration};
    out[3] = {s.RotateSlot, n->RotateChannel.FrameCount, n->RotateChannel.TableIndex,
              n->RotateChannel.Duration};
    out[4] = {s.ShakeSlot, n->ShakeChannel.FrameCount, n->ShakeChannel.TableIndex,
              n->ShakeChannel.Duration};
    out[5] = {s.TransitionSlot, n->TransitionChannel.FrameCount, n->TransitionChannel.TableIndex,
              n->TransitionChannel.Duration};
}

// Clamps to 0..INT32_MAX, so overdue actions read as 0 and long ones do not wrap.
int positive(long long v) {
    return v > 0 ? (v > INT32_MAX ? INT32_MAX : int(v)) : 0;
}

} // namespace

// A null result stands for any activity when IsNodeBusy compares it with the step functions.
void* WaitKindSlotOf(int32_t kind) {
    return kind == SlotIdNone ? nullptr : reinterpret_cast<void*>(IdToSlot(kind));
}

int IsNodeBusy(SceneNode* node) {
    return node && any_activity(node) ? 1 : 0;
}

// The callback of the node walk. Flag starts at 1 and is only ever cleared here, so one busy node
// keeps the wait going whatever idle nodes come before or after it.
int IsNodeBusy(SceneNode* node, NodeRequest* request) {
    const NodeStepSlot kind = reinterpret_cast<NodeStepSlot>(request->WaitKindSlot);
    const NodeSlots& s = node->NodeSlots;
    // A kind that matches none of the steps below stays busy for every node.
    bool busy = true;
    if (kind == StepFade)
        busy = !is_idle(s.FadeSlot);
    else if (kind == StepMove)
        busy = !is_idle(s.MoveSlot);
    else if (kind == StepZoom)
        busy = !is_idle(s.ZoomSlot);
    else if (kind == StepRotate)
        busy = !is_idle(s.RotateSlot);
    else if (kind == StepShake)
        busy = !is_idle(s.ShakeSlot);
    else if (kind == StepTransition)
        busy = !transition_idle(node);
    else if (kind == StepText)
        busy = !text_idle(node);
    else if (kind == nullptr)
        busy = any_activity(node);
    if (!busy)
        return 0;
    request->Flag = 0;
    return 1;
}

// Returns 0 only for a null or empty pattern; finished, interrupted, timed out and quitting all
// give 1. A negative limit means none, while limit 0 ends the wait after its first look at the
// nodes, busy or not.
int WaitForAction(const char* pattern, int32_t key, ScriptBlock* block, int32_t limit,
                  int32_t kind) {
    if (!pattern || !*pattern)
        return 0;
    NodeRequest request{};
    // The zeroed request keeps the last byte as terminator; a longer pattern is cut.
    std::strncpy(request.Pattern, pattern, sizeof request.Pattern - 1);
    request.TreeKey = key;
    request.Block = block;
    request.WaitKindSlot = WaitKindSlotOf(kind);
    request.Callback = IsNodeBusy;
    uint32_t start = plat::TimeMs();
    const int32_t initial = Core.EngineState.load();
    if (!IsSceneRunning())
        return 1;
    // A block's event starts out set and stays set after earlier pulses; only an interruption
    // that comes once the wait has begun may end it. Later passes keep what comes meanwhile.
    if (block && block->Event != plat::kNoHandle)
        plat::ResetEvent(block->Event);
    while (IsSceneRunning()) {
        if (ends_now(block))
            return 1;
        stop_skip_at_unread(block);
        if (held_by_system_screen(initial)) {
            const uint32_t held = plat::TimeMs();
            if (!hold_for_system_screen(block))
                return 1;
            ResetNodeClocks();
            start += plat::TimeMs() - held; // the screen's time does not count
            if (is_normal_block(block) && IsRenderThreadRunning())
                SetRenderActive(0);
            continue;
        }
        // Set anew for each walk. When no node matches, nothing clears it and the wait ends at
        // once.
        request.Flag = 1;
        const Gate gate = pass_tree_gate(block);
        if (gate == Gate::Interrupted)
            return 1;
        if (gate == Gate::Walk) {
            LockScene();
            ForEachMatchingNode(FindTreeFirstNode(key), &request);
            UnlockScene();
        } else {
            // Nothing was walked, so a Flag left at 1 would wrongly say that all nodes are idle.
            request.Flag = 0;
        }
        // The screen may have opened during the walk; the result is dropped and the next pass
        // holds first.
        if (held_by_system_screen(initial))
            continue;
        if (request.Flag == 1)
            return 1;
        const double factor = CurrentSpeedFactor();
        // Faster play shortens the park: a frame time of 16 ms at factor 2 waits 8 ms.
        const uint32_t frameWait = static_cast<uint32_t>(ActionFrameTime() / factor);
        if (limit >= 0) {
            // The limit is in action time, not clock time: with factor 2, a limit of 1000 is
            // reached after 500 ms.
            const double scaled = std::trunc(double(plat::TimeMs() - start) * factor);
            if (static_cast<uint32_t>(scaled) >= static_cast<uint32_t>(limit))
                return 1;
        }
        // The block's event is not reset before this wait: an interruption that came while the
        // walk ran still ends it.
        if (park_one_frame(block, frameWait))
            return 1;
        if (!IsSceneRunning())
            return 1;
        // Nodes advance only while something renders. If the game runs without its render thread,
        // the wait allows up to 32 ms for a quit or state change, then switches rendering on,
        // unless the system screen has opened meanwhile.
        if (initial == StateRunning && Core.EngineState.load() == StateRunning &&
            !Core.QuitFlag.load() && block_runs(block) && !IsRenderThreadRunning()) {
            EngineWait(WaitQuit | WaitStateChanged, plat::kNoHandle, 32);
            if (Core.EngineState.load() != StateSystemScreen)
                SwitchRenderForWait(1, block);
        }
    }
    return 1;
}

// Sound goes before movie and movie before the channels, so a node with a sound channel reports
// that alone. An unknown path gives 0.
int ActionTimeLeft(const char* path) {
    LockScene();
    SceneNode* node = find_in_trees(path);
    int result = 0;
    if (!node) {
        result = 0;
    } else if (node->SoundChannel) {
        result = positive(ChannelTimeLeft(node->SoundChannel));
    } else if (MoviePlayer* player = node->MoviePlayer) {
        // A player without GetPosition counts as standing at 0, which gives its full duration.
        const long long position = player->GetPosition ? player->GetPosition(player) : 0;
        result = positive(player->DurationMs - position);
    } else {
        ChannelView views[6];
        channel_views(node, views);
        long long best = 0;
        for (const ChannelView& v : views)
            if (!is_idle(v.Slot)) {
                // The high half of TableIndex is the current frame: with 60 frames, index 20 << 16
                // and a 16 ms frame time, 40 frames or 640 ms are left. The speed factor is not
                // applied. The longest channel decides the result.
                const long long left =
                    (static_cast<long long>(v.FrameCount) - (v.TableIndex >> 16)) *
                    ActionFrameTime();
                best = left > best ? left : best;
            }
        result = positive(best);
    }
    UnlockScene();
    return result;
}

// Takes the same order of sources as ActionTimeLeft, with the longest duration among channels that
// are not idle. A held transition still counts in both, as the plain slot test is used.
int ActionTotalTime(const char* path) {
    LockScene();
    SceneNode* node = find_in_trees(path);
    int result = 0;
    if (node && node->SoundChannel) {
        result = positive(node->SoundChannel->Duration);
    } else if (node && node->MoviePlayer) {
        result = positive(node->MoviePlayer->DurationMs);
    } else if (node) {
        ChannelView views[6];
        channel_views(node, views);
        for (const ChannelView& v : views)
            if (!is_idle(v.Slot) && v.Duration > result)
                result = v.Duration;
    }
    UnlockScene();
    return result;
}

} // namespace q2
