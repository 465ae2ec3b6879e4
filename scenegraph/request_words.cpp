/*
 * Turns a request text into an action on one node: a handler searches its own table and hands an
 * unmatched word on, down to DefaultRequestHandler. Many actions just write a flag, a slot or a
 * block state. Open and Start instead hand a state to the process thread and wait with SceneLock
 * let go, so node pointers held by the caller may be stale afterwards. A walk over nodes therefore
 * opens a deferred list first, and the noted requests run when that list is ended.
 */
#include "scenegraph/request_words.h"

#include <cstring>

#include "core/engine.h"
#include "graphics/compositor.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "scenegraph/node_process.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scripting/script_context.h"
#include "sound/sound_channel.h"
#include "text/text_layout.h"
#include "text/text_object.h"

namespace q2 {

namespace {

// Per thread, so a walk on one thread does not capture the Open or Start of another; null means
// such words run at once.
thread_local DeferredRequests* deferred_list = nullptr;

int set_disused(SceneNode* node) {
    node->Disused = 1;
    return 1;
}

int set_locked(SceneNode* node) {
    node->Locked = 1;
    return 1;
}

int clear_locked(SceneNode* node) {
    node->Locked = 0;
    return 1;
}

int set_hideable(SceneNode* node) {
    node->Hideable = 1;
    // While the message window is hidden the node stops drawing at once.
    InvalidateNode(node);
    return 1;
}

// The smooth flag is read from the sprite's own word, so it is put there first.
int set_mode(SceneNode* node, uint32_t mode) {
    if (!node->Sprite)
        return 0;
    node->Sprite->BlendMode = mode;
    SetBlendMode(node->Sprite, mode);
    InvalidateNode(node);
    return 1;
}

// A sprite without a picture is accepted. One that is already smooth returns 1 without marking its
// area dirty.
int smoothing(SceneNode* node) {
    Sprite* sprite = node->Sprite;
    if (!sprite || (sprite->Picture && sprite->Picture->format == ImageFormatColour))
        return 0;
    if (sprite->BlendMode & BlendSmooth)
        return 1;
    return set_mode(node, sprite->BlendMode | BlendSmooth);
}

// The mask drops every bit from bit 12 up, not a single flag: 0x1002 becomes 0x002.
int unsmoothing(SceneNode* node) {
    return node->Sprite ? set_mode(node, node->Sprite->BlendMode & 0xFFFu) : 0;
}

// The mode word is replaced, not merged, so a smooth flag set earlier stays only if the constant
// carries it.
int add_render(SceneNode* node) {
    return set_mode(node, BlendAdd);
}

int sub_render(SceneNode* node) {
    return set_mode(node, BlendSub);
}

int normal_render(SceneNode* node) {
    return set_mode(node, BlendNormal);
}

// Without a list the result is that of the hand-over; with one, 1 only means that the request was
// noted.
int defer_or_run(SceneNode* node, int start) {
    if (!node->NodeProcess)
        return 0;
    DeferredRequests* list = deferred_list;
    if (!list)
        return start ? StartProcessNode(node) : OpenProcessNode(node);
    DeferredRequest entry{};
    entry.Key = NodeTreeKey(node);
    entry.Start = start;
    // A path of more than 511 bytes does not fit with its ending zero; the request is then
    // refused, not cut.
    if (!NodePath(node, entry.Path, static_cast<int>(sizeof entry.Path)))
        return 0;
    list->Pending.push_back(entry);
    return 1;
}

int open_word(SceneNode* node) {
    return defer_or_run(node, 0);
}

int start_word(SceneNode* node) {
    return defer_or_run(node, 1);
}

const RequestWordEntry DefaultWords[] = {
    {"Disused", set_disused},
    {"Lock", set_locked},
    {"UnLock", clear_locked},
    {"Hideable", set_hideable},
};

const RequestWordEntry SpriteWords[] = {
    {"Erase", EraseNode},
    {"Enter", EnterNode},
    {"Smoothing", smoothing},
    {"UnSmoothing", unsmoothing},
    {"AddRender", add_render},
    {"SubRender", sub_render},
    {"NormalRender", normal_render},
};

const RequestWordEntry ProcessWords[] = {
    {"Open", open_word},      {"Start", start_word},      {"Stop", StopNodeWork},
    {"Pause", PauseNodeWork}, {"Resume", ResumeNodeWork},
};

template <size_t N>
int match(SceneNode* node, const char* word, const RequestWordEntry (&table)[N], int* result) {
    return MatchRequestWord(node, word, table, static_cast<int>(N), result);
}

bool engine_runs() {
    return !Core.QuitFlag.load() && IsRunningState(Core.EngineState.load());
}

// The node at the noted path still runs the same block.
bool still_there(int32_t key, const char* path, const ScriptBlock* block) {
    LockScene();
    SceneNode* node = FindNodeByPath(FindTreeFirstNode(key), path);
    // Only the block's address is compared, so the remembered block is not read here. A new node
    // at the same path with another block counts as gone.
    const bool there = node && node->NodeProcess && node->NodeProcess->Block == block;
    UnlockScene();
    return there;
}

// BlockRunning keeps an Open waiting, whereas start_done takes it as a sign that the process has
// gone on.
bool open_done(BlockState state) {
    return state == BlockDone || state == BlockCallPending || state == BlockProcessAtBegin ||
           state == BlockProcessEnded;
}

bool start_done(BlockState state) {
    return state == BlockDone || state == BlockRunning || state == BlockCallPending ||
           state == BlockProcessAtBegin || state == BlockPaused || state == BlockProcessEnded;
}

void set_block_event(ScriptBlock* block) {
    if (block->Event != plat::kNoHandle)
        plat::SetEvent(block->Event);
}

// What Open and Start share: the block's new state is handed over with the lock let go, and
// the process thread is given up to ProcessRequestTimeoutMs to take it.
int hand_to_process(SceneNode* node, bool start) {
    NodeProcess* process = node->NodeProcess;
    ScriptBlock* block = process ? process->Block : nullptr;
    if (!block)
        return 0;
    // A process already waiting at its beginning needs no hand-over, so Open returns here without
    // letting go of the lock.
    if (!start && block->State.load() == BlockProcessAtBegin)
        return 1;
    const int32_t key = NodeTreeKey(node);
    char path[512];
    if (!NodePath(node, path, static_cast<int>(sizeof path)))
        return 0;
    // Start writes its state while the lock is still held; Open writes its own only after the
    // waits below and a fresh check of the node.
    if (start)
        block->State = BlockStartRequested;
    // node is not touched again: it may go while the lock is free.
    const int depth = ReleaseSceneLockFully();
    const plat::Handle frame = FrameEvent();
    if (frame != plat::kNoHandle)
        plat::WaitForOne(frame, 100);
    if (!start && block->State.load() == BlockRunning && !block->WhileCondition &&
        block->Event != plat::kNoHandle) {
        // Reset first, so that an old signal does not end the wait at once.
        plat::ResetEvent(block->Event);
        plat::WaitForOne(block->Event, 100);
    }
    // The block may have gone with its node during the waits, so this check comes before the state
    // is written.
    if (!still_there(key, path, block)) {
        RetakeSceneLock(depth);
        return 0;
    }
    if (!start)
        block->State = BlockOpenRequested;
    const uint32_t began = plat::TimeMs();
    // A timeout or a quitting engine also leaves the loop and returns 1, so 1 does not prove that
    // the process took the request.
    while (engine_runs() && plat::TimeMs() - began < ProcessRequestTimeoutMs) {
        // Signalled again in each round, so a process thread that starts waiting late is still
        // woken.
        set_block_event(block);
        plat::SleepMs(1);
        if (!still_there(key, path, block)) {
            RetakeSceneLock(depth);
            return 0;
        }
        const BlockState state = block->State.load();
        if (start ? start_done(state) : open_done(state))
            break;
    }
    // The same number of takes is restored, so the caller's own UnlockScene calls still balance.
    RetakeSceneLock(depth);
    if (block->Event != plat::kNoHandle)
        plat::ResetEvent(block->Event);
    return 1;
}

} // namespace

// The word must be followed by an end: "Start now" is the word "Start", but "Started" is not.
bool RequestWordIs(const char* text, const char* word) {
    if (!text || !word)
        return false;
    const size_t n = std::strlen(word);
    // Only the first RequestWordSize - 1 bytes of a text are compared.
    if (n > static_cast<size_t>(RequestWordSize - 1) || std::strncmp(text, word, n) != 0)
        return false;
    // For a 63-byte word the text counts as ended there, whatever its next byte is.
    const char after = n == static_cast<size_t>(RequestWordSize - 1) ? 0 : text[n];
    return after == 0 || after == '\t' || after == ' ';
}

// The return value says that the word is known, *result how its action went. Kept apart, a known
// word whose action gives 0 is not passed on to the next handler.
int MatchRequestWord(SceneNode* node, const char* word, const RequestWordEntry* table, int count,
                     int* result) {
    if (!word || !table)
        return 0;
    for (int i = 0; i < count; ++i) {
        if (!RequestWordIs(word, table[i].Word))
            continue;
        *result = table[i].Action(node);
        return 1;
    }
    return 0;
}

int EraseNode(SceneNode* node) {
    // While the node still draws: an undrawn node adds no area, and its picture must go.
    InvalidateNode(node);
    node->NodeSlots.RenderSlot = SlotPending;
    // An idle or finished text keeps its slot, so Erase does not turn a completed reveal into a
    // waiting one.
    if (!node->TextObject)
        node->NodeSlots.TextSlot = SlotIdle;
    else if (node->NodeSlots.TextSlot != SlotIdle && node->NodeSlots.TextSlot != SlotFinished)
        node->NodeSlots.TextSlot = SlotPending;
    return 1;
}

int EnterNode(SceneNode* node) {
    if (node->TextObject) {
        // The clock is set before the step slot, so the time spent erased does not count toward
        // the reveal.
        node->TextObject->LastTick = TextClockNow();
        node->NodeSlots.TextSlot = StepText;
    }
    if (node->NodeSlots.ActivateHook)
        node->NodeSlots.ActivateHook(node);
    // Once it draws again, so that its picture comes back where it stands now.
    InvalidateNode(node);
    return 1;
}

// A process block goes before the sound channel. Its state is overwritten whatever it was, and
// BlockProcessEnded also ends a wait in hand_to_process.
int StopNodeWork(SceneNode* node) {
    if (node->NodeProcess && node->NodeProcess->Block) {
        node->NodeProcess->Block->State = BlockProcessEnded;
        return 1;
    }
    return node->SoundChannel ? StopChannel(node->SoundChannel) : 0;
}

int PauseNodeWork(SceneNode* node) {
    if (node->NodeProcess && node->NodeProcess->Block) {
        ScriptBlock* block = node->NodeProcess->Block;
        BlockState running = BlockRunning;
        // Only a running block is paused; any other state, such as a pending request, stays, and
        // the result is still 1.
        block->State.compare_exchange_strong(running, BlockPaused);
        return 1;
    }
    return node->SoundChannel ? PauseChannel(node->SoundChannel) : 0;
}

int ResumeNodeWork(SceneNode* node) {
    if (node->NodeProcess && node->NodeProcess->Block) {
        ScriptBlock* block = node->NodeProcess->Block;
        BlockState paused = BlockPaused;
        // The event is set only if the block really was paused, so a needless Resume leaves no
        // signal behind.
        if (block->State.compare_exchange_strong(paused, BlockResumeRequested))
            set_block_event(block);
        return 1;
    }
    return node->SoundChannel ? ResumeChannel(node->SoundChannel) : 0;
}

int OpenProcessNode(SceneNode* node) {
    return node ? hand_to_process(node, false) : 0;
}

int StartProcessNode(SceneNode* node) {
    return node ? hand_to_process(node, true) : 0;
}

// Lists nest through Outer, so each must be ended on the same thread, the innermost first.
void BeginDeferredRequests(DeferredRequests* list) {
    list->Outer = deferred_list;
    deferred_list = list;
}

void EndDeferredRequests(DeferredRequests* list) {
    // Entries of an inner list run at its own end, even while an outer list is open.
    deferred_list = list->Outer;
    for (const DeferredRequest& entry : list->Pending) {
        LockScene();
        // Looked up anew for each entry, since an earlier one let go of the lock and nodes may
        // have been deleted meanwhile.
        SceneNode* node = FindNodeByPath(FindTreeFirstNode(entry.Key), entry.Path);
        if (node && node->NodeProcess)
            hand_to_process(node, entry.Start != 0);
        UnlockScene();
    }
    list->Pending.clear();
}

int DefaultRequestHandler(SceneNode* node, const char* word) {
    int result = 0;
    return match(node, word, DefaultWords, &result) ? result : 0;
}

int SpriteRequestHandler(SceneNode* node, const char* word) {
    int result = 0;
    return match(node, word, SpriteWords, &result) ? result : DefaultRequestHandler(node, word);
}

// Unmatched words skip the sprite table, so "Erase" sent to this handler gives 0.
int ProcessRequestHandler(SceneNode* node, const char* word) {
    int result = 0;
    return match(node, word, ProcessWords, &result) ? result : DefaultRequestHandler(node, word);
}

} // namespace q2
