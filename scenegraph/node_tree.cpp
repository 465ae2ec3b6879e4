#include "scenegraph/node_tree.h"

#include <atomic>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/engine.h"
#include "core/heap.h"
#include "core/locks.h"
#include "graphics/cube_renderer.h"
#include "graphics/effects.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "scenegraph/action_wait.h"
#include "scenegraph/afterimage_trail.h"
#include "scenegraph/buttons.h"
#include "scenegraph/camera_record.h"
#include "scenegraph/draw_list.h"
#include "scenegraph/mask_buffer.h"
#include "scenegraph/movie_player.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_process.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scrollbar.h"
#include "scenegraph/timed_actions.h"
#include "scenegraph/view_region.h"
#include "scripting/script_variable.h"
#include "sound/sound_channel.h"
#include "text/backlog.h"
#include "text/backlog_node.h"
#include "text/backlog_record.h"
#include "text/glyph_cache.h"
#include "text/text_object.h"

namespace q2 {

NodeTree FirstNodeTree{-1, {}, nullptr, nullptr};

namespace {

// Bounds for every walk: a damaged link must never make one endless.
constexpr int MaxWalkDepth = 256;
constexpr long MaxWalkSteps = 1L << 22;

// Every change of the tree links other than an append at the end of a level, and every freed
// node: a sibling index taken before it may hold a node that is gone.
std::atomic<uint64_t> link_changes{0};

void note_link_change() {
    link_changes.fetch_add(1, std::memory_order_relaxed);
}

// One level of siblings by name, with its last sibling, so that long levels are searched and
// appended to without a walk. An index holds only what a walk finds: the first sibling of each
// name, in sibling order; siblings appended since are taken in from its last one on.
struct SiblingIndex {
    SceneNode* first = nullptr;
    SceneNode* last = nullptr;
    uint64_t changes = 0;
    std::unordered_map<std::string, SceneNode*> names;
};

// Levels shorter than this are walked.
constexpr long IndexedLevel = 64;
constexpr int IndexedLevels = 4;

thread_local SiblingIndex sibling_indexes[IndexedLevels];
thread_local int next_index = 0;

// Takes in the siblings after the index's last one.
void catch_up(SiblingIndex& index) {
    for (SceneNode* n = index.last->NextSibling; n; n = n->NextSibling) {
        index.names.emplace(n->Name, n);
        index.last = n;
    }
}

// The index of the level beginning at first, when one is kept and still holds.
SiblingIndex* index_of(SceneNode* first) {
    const uint64_t changes = link_changes.load(std::memory_order_relaxed);
    for (SiblingIndex& index : sibling_indexes)
        if (index.first == first && first && index.changes == changes) {
            catch_up(index);
            return &index;
        }
    return nullptr;
}

SiblingIndex* make_index(SceneNode* first) {
    SiblingIndex& index = sibling_indexes[next_index];
    next_index = (next_index + 1) % IndexedLevels;
    index.first = first;
    index.last = first;
    index.changes = link_changes.load(std::memory_order_relaxed);
    index.names.clear();
    index.names.emplace(first->Name, first);
    catch_up(index);
    return &index;
}

thread_local int walk_depth = 0;
thread_local int nested_deletions = 0;

struct DepthGuard {
    bool ok;
    DepthGuard() : ok(++walk_depth <= MaxWalkDepth) {}
    ~DepthGuard() { --walk_depth; }
};

// Prefix match for a pattern holding '*' (the text before it), else whole-name match.
bool name_matches(const char* name, const char* pattern, size_t length) {
    const char* star = static_cast<const char*>(std::memchr(pattern, '*', length));
    if (star)
        return std::strncmp(name, pattern, static_cast<size_t>(star - pattern)) == 0;
    return length > 0 && std::strlen(name) == length && std::strncmp(name, pattern, length) == 0;
}

bool alias_matches(const SceneNode* node, const char* alias, size_t length) {
    if (!node->Alias[0])
        return false;
    return name_matches(node->Alias, alias, length);
}

NodeTree* find_tree(int32_t key) {
    if (key == -1)
        return nullptr;
    for (NodeTree* tree = &FirstNodeTree; tree; tree = tree->Next)
        if (tree->Key == key)
            return tree;
    return nullptr;
}

bool passes_to_children(const SceneNode* node, const NodeRequest* request) {
    return node->FirstChild && (node->Propagate || request->Recurse) &&
           request->Callback != ApplyAlias && request->Callback != ButtonUpdate;
}

// Runs the walker on the node's children with the pattern "*", putting the pattern back after.
int walk_children(SceneNode* node, NodeRequest* request) {
    char saved[NodeNameSize];
    std::memcpy(saved, request->Pattern, NodeNameSize);
    std::strcpy(request->Pattern, "*");
    int acted = ForEachMatchingNode(node->FirstChild, request);
    std::memcpy(request->Pattern, saved, NodeNameSize);
    return acted;
}

bool walk_ended(const NodeRequest* request) {
    return request->Callback == ReturnZero || !request->Callback;
}

// Nodes matching an alias on the current draw list; with each match either the callback runs
// (rest null) or the walker runs on its children with the rest of the pattern.
int walk_alias(const char* alias, size_t length, NodeRequest* request, bool sub_walk) {
    int acted = 0;
    long steps = 0;
    DrawListEntry* e = FirstDrawEntry();
    while (e && !walk_ended(request) && ++steps < MaxWalkSteps) {
        SceneNode* node = e->Node;
        if (!alias_matches(node, alias, length)) {
            e = e->Next;
            continue;
        }
        const bool deleting = request->Callback == ApplyDelete;
        int result = 0;
        if (sub_walk) {
            result = ForEachMatchingNode(node->FirstChild, request);
        } else {
            result = request->Callback(node, request);
            if (!deleting && passes_to_children(node, request) && walk_children(node, request))
                result = 1;
        }
        if (result)
            acted = 1;
        // A deletion changed the list: start again from its head.
        e = deleting && result ? FirstDrawEntry() : e->Next;
    }
    return acted;
}

SceneNode* last_sibling(SceneNode* node) {
    SceneNode* first = node && node->Parent ? node->Parent->FirstChild : nullptr;
    if (SiblingIndex* index = index_of(first))
        return index->last;
    long steps = 0;
    for (; node && node->NextSibling && steps < MaxWalkSteps; ++steps)
        node = node->NextSibling;
    if (steps >= IndexedLevel && first)
        make_index(first);
    return node;
}

SceneNode* alloc_node() {
    auto* node = static_cast<SceneNode*>(AllocBlock(sizeof(SceneNode)));
    if (node)
        std::memset(node, 0, sizeof *node);
    return node;
}

// The rest of a new node: defaults and its draw-list entry; unlinked and freed on failure.
SceneNode* finish_new_node(SceneNode* node) {
    InitNodeDefaults(node);
    if (AppendDrawListEntry(node))
        return node;
    if (node->PreviousSibling)
        node->PreviousSibling->NextSibling = nullptr;
    else if (node->Parent)
        node->Parent->FirstChild = nullptr;
    note_link_change();
    FreeBlock(node);
    return nullptr;
}

// The nodes one deletion takes away: unlinked from their tree and off their draw list before
// anything that can let go of SceneLock, freed children first once the walk is over.
struct DeletionBatch {
    std::vector<SceneNode*> Nodes;
    size_t FreedUpTo = 0; // Nodes before this index are freed
    DeletionBatch* NextFinishing = nullptr;
};

thread_local DeletionBatch* open_batch = nullptr;
// Every batch being finished, on any thread (under SceneLock): their nodes still hold objects of
// other nodes, so a freed node's references are dropped there too.
DeletionBatch* finishing_batches = nullptr;

// How deeply DropReferences is nested on this thread: a chain of pictures borrowed from one
// another is followed no further than this.
thread_local int drop_depth = 0;

// Moves on with every freed node, every batch begun (a batch may let go of SceneLock to stop its
// processes) and every wait at the tree gate (which lets go of it): the nodes found to refer to
// a batch's nodes are still the only ones while it has moved on by the batch's own freeings.
std::atomic<uint64_t> reference_epoch{0};

void unlink_finishing(DeletionBatch* batch) {
    for (DeletionBatch** link = &finishing_batches; *link; link = &(*link)->NextFinishing)
        if (*link == batch) {
            *link = batch->NextFinishing;
            return;
        }
}

template <typename Fn> void for_each_listed_node(Fn&& fn) {
    for (DrawList* list : {&MainDrawList, &OverlayDrawList}) {
        long steps = 0;
        for (DrawListEntry* e = list->Head.Next; e && ++steps < MaxWalkSteps; e = e->Next)
            fn(e->Node);
    }
    // Nodes of the deletions being finished that are not freed yet still hold their objects.
    for (DeletionBatch* batch = finishing_batches; batch; batch = batch->NextFinishing)
        for (size_t i = batch->FreedUpTo; i < batch->Nodes.size(); ++i)
            fn(batch->Nodes[i]);
}

// The nodes showing or holding lent pictures, by picture, while a walk that changes pictures
// runs (BeginPictureChanges): found in one pass when first asked, and again after any node was
// freed. Such a walk makes no node show a lent picture but through RedirectPictureViewers, which
// notes it here.
thread_local int picture_changes = 0;
thread_local bool lent_viewers_found = false;
thread_local uint64_t lent_viewers_epoch = 0;
thread_local std::unordered_map<const Image*, std::vector<SceneNode*>> lent_viewers;

const Image* shown_picture(const SceneNode* node) {
    return node->Sprite ? node->Sprite->Picture : nullptr;
}

void note_viewer(SceneNode* node, Image* picture) {
    picture->lent = 1;
    if (lent_viewers_found)
        lent_viewers[picture].push_back(node);
}

// Calls fn with every node other than the owner that shows the picture through its sprite or
// holds it as its image. Only a lent picture has such nodes.
template <typename Fn> void for_each_viewer(const SceneNode* owner, const Image* picture, Fn&& fn) {
    if (!picture || !picture->lent)
        return;
    auto viewing = [&](const SceneNode* other) {
        return other != owner && (shown_picture(other) == picture || other->Image == picture);
    };
    if (picture_changes == 0) {
        for_each_listed_node([&](SceneNode* other) {
            if (viewing(other))
                fn(other);
        });
        return;
    }
    const uint64_t epoch = reference_epoch.load(std::memory_order_relaxed);
    if (!lent_viewers_found || lent_viewers_epoch != epoch) {
        lent_viewers.clear();
        for_each_listed_node([](SceneNode* other) {
            const Image* shown = shown_picture(other);
            if (shown && shown->lent)
                lent_viewers[shown].push_back(other);
            if (other->Image && other->Image->lent && other->Image != shown)
                lent_viewers[other->Image].push_back(other);
        });
        lent_viewers_found = true;
        lent_viewers_epoch = epoch;
    }
    auto found = lent_viewers.find(picture);
    if (found == lent_viewers.end())
        return;
    // A copy: fn may note viewers of other pictures. Each node still is checked, since a node
    // noted once may show another picture since.
    const std::vector<SceneNode*> noted = found->second;
    for (SceneNode* other : noted)
        if (viewing(other))
            fn(other);
}

// Unlinks the node from its siblings and parent (the tree's first node moves on).
void unlink_node(SceneNode* node, int32_t key) {
    note_link_change();
    SceneNode* previous = node->PreviousSibling;
    SceneNode* next = node->NextSibling;
    if (previous)
        previous->NextSibling = next;
    else if (node->Parent && node->Parent->FirstChild == node && node->Parent == FindTreeRoot(key))
        SetTreeFirstNode(key, next);
    else if (node->Parent && node->Parent->FirstChild == node)
        node->Parent->FirstChild = next;
    if (next)
        next->PreviousSibling = previous;
    node->PreviousSibling = nullptr;
    node->NextSibling = nullptr;
}

// Puts the subtree below node (children first) and then node into the batch: unlocked, its
// area dirty and off its draw list, so nothing reaches it any more. Links inside the subtree
// stay for the freeing.
void detach_subtree(SceneNode* node, DeletionBatch* batch, int depth) {
    long steps = 0;
    if (depth < MaxWalkDepth)
        for (SceneNode* c = node->FirstChild; c && ++steps < MaxWalkSteps; c = c->NextSibling)
            detach_subtree(c, batch, depth + 1);
    node->Locked = 0;
    InvalidateNode(node);
    RemoveDrawListEntry(node);
    batch->Nodes.push_back(node);
}

// A field of a node that refers to another node: the owner of an object the node holds, or a
// focus neighbour. Referred gives the node the field leads to (null for an empty field); Drop
// clears the field of `other` that leads to the dying node. The referrers of a deletion are
// found, and DropReferencesIn clears, by this one list, so the two always agree.
struct NodeReference {
    const SceneNode* (*Referred)(const SceneNode* other);
    void (*Drop)(SceneNode* other, SceneNode* dying);
};

// Marks the area of every node of a sibling chain and below.
void invalidate_subtree(SceneNode* first, int depth) {
    long steps = 0;
    for (SceneNode* n = first; n && depth < MaxWalkDepth && ++steps < MaxWalkSteps;
         n = n->NextSibling) {
        InvalidateNode(n);
        invalidate_subtree(n->FirstChild, depth + 1);
    }
}

// A node that lost an object it used no longer saves as it stands.
void lose_object(SceneNode* other) {
    other->Saveable = 0;
}

// The sprite shows a picture of the dying node: it goes, and with a mask or a scroll bar of the
// node's own, they go too (their sprite is that sprite). Where it drew is drawn again without
// it.
void drop_shown_picture(SceneNode* other, SceneNode*) {
    InvalidateNode(other);
    if (other->MaskBuffer && other->MaskBuffer->Owner == other) {
        // What drew through the mask draws whole from now on, also beyond the mask's area.
        invalidate_subtree(other->FirstChild, 0);
        DropReferences(other);
        if (other->MaskBuffer->Destroy)
            other->MaskBuffer->Destroy(&other->MaskBuffer);
        other->MaskBuffer = nullptr;
        other->Sprite = nullptr;
    } else if (other->ScrollbarRecord) {
        // The knob is the bar's: the bar goes with it.
        if (other->ScrollbarRecord->Destroy)
            other->ScrollbarRecord->Destroy(&other->ScrollbarRecord);
        other->ScrollbarRecord = nullptr;
    } else if (other->Sprite->Owner == other) {
        other->Sprite->SpriteDestroy(&other->Sprite);
    }
    other->Sprite = nullptr;
    other->NodeSlots.ActivateHook = SlotIdle;
    other->NodeSlots.RenderSlot = SlotIdle;
    lose_object(other);
}

// An object the node holds (Field), and the node its owner field names.
template <auto Field, auto OwnerField> const SceneNode* object_owner(const SceneNode* other) {
    const auto* object = other->*Field;
    return object ? object->*OwnerField : nullptr;
}
template <auto Field> void drop_object(SceneNode* other, SceneNode*) {
    other->*Field = nullptr;
    lose_object(other);
}

const SceneNode* shown_picture_owner(const SceneNode* other) {
    return other->Sprite && other->Sprite->Picture ? other->Sprite->Picture->owner : nullptr;
}

void drop_region(SceneNode* other, SceneNode* dying) {
    // A root owns the screen's region without ever freeing it.
    if (dying->ViewRegion != &ScreenRegion)
        drop_object<&SceneNode::ViewRegion>(other, dying);
}

template <auto Link> const SceneNode* focus_neighbour(const SceneNode* other) {
    return other->*Link;
}
template <auto Link> void forget_focus_neighbour(SceneNode* other, SceneNode*) {
    other->*Link = nullptr;
}

// In the order the drops must run: a mask the dying node owned goes before the sprite check,
// which asks whether the node still has a mask of its own.
constexpr NodeReference NodeReferences[] = {
    {object_owner<&SceneNode::MaskBuffer, &MaskBuffer::Owner>, drop_object<&SceneNode::MaskBuffer>},
    {object_owner<&SceneNode::Image, &Image::owner>, drop_object<&SceneNode::Image>},
    {shown_picture_owner, drop_shown_picture},
    {object_owner<&SceneNode::ViewRegion, &ViewRegion::Owner>, drop_region},
    {object_owner<&SceneNode::CameraRecord, &CameraRecord::Owner>,
     drop_object<&SceneNode::CameraRecord>},
    {object_owner<&SceneNode::SoundChannel, &SoundChannel::Owner>,
     drop_object<&SceneNode::SoundChannel>},
    {object_owner<&SceneNode::NodeProcess, &NodeProcess::Owner>,
     drop_object<&SceneNode::NodeProcess>},
    {focus_neighbour<&SceneNode::FocusUp>, forget_focus_neighbour<&SceneNode::FocusUp>},
    {focus_neighbour<&SceneNode::FocusDown>, forget_focus_neighbour<&SceneNode::FocusDown>},
    {focus_neighbour<&SceneNode::FocusLeft>, forget_focus_neighbour<&SceneNode::FocusLeft>},
    {focus_neighbour<&SceneNode::FocusRight>, forget_focus_neighbour<&SceneNode::FocusRight>},
};

// Calls fn with the node each of the other node's references leads to (null for an empty one).
template <typename Fn> void for_each_referred_node(const SceneNode* other, Fn&& fn) {
    for (const NodeReference& reference : NodeReferences)
        fn(reference.Referred(other));
}

// For each node of a batch, the nodes holding a reference to it, found in one pass over every
// listed node: freeing a node then visits only those, not every node there is.
class BatchReferrers {
  public:
    // Before the batch's node at index i goes: clears the references to it, as DropReferences
    // does, finding the referrers again when anything but the batch's freeing came between.
    void Drop(const DeletionBatch& batch, size_t i) {
        if (!found_ || epoch_ != reference_epoch.load(std::memory_order_relaxed))
            find(batch, i);
        SceneNode* dying = batch.Nodes[i];
        ForgetButton(dying);
        ++drop_depth;
        for (SceneNode* other : referrers_[i]) {
            // A node of the batch before this one is freed already.
            auto place = place_.find(other);
            if (place == place_.end() || place->second > i)
                DropReferencesIn(other, dying);
        }
        --drop_depth;
    }
    // The batch freed one node: the epoch moved on by it.
    void Freed() { ++epoch_; }

  private:
    void find(const DeletionBatch& batch, size_t from) {
        place_.clear();
        referrers_.assign(batch.Nodes.size(), {});
        for (size_t k = from; k < batch.Nodes.size(); ++k)
            place_.emplace(batch.Nodes[k], k);
        for_each_listed_node([&](SceneNode* other) {
            for_each_referred_node(other, [&](const SceneNode* referred) {
                auto place = referred && referred != other ? place_.find(referred) : place_.end();
                if (place == place_.end())
                    return;
                std::vector<SceneNode*>& list = referrers_[place->second];
                if (list.empty() || list.back() != other)
                    list.push_back(other);
            });
        });
        epoch_ = reference_epoch.load(std::memory_order_relaxed);
        found_ = true;
    }

    std::unordered_map<const SceneNode*, size_t> place_;
    std::vector<std::vector<SceneNode*>> referrers_;
    uint64_t epoch_ = 0;
    bool found_ = false;
};

// Frees what the node owns and the node; it is off every list already.
void free_detached(const DeletionBatch& batch, size_t i, BatchReferrers& referrers) {
    SceneNode* node = batch.Nodes[i];
    note_link_change();
    if (node->NodeSlots.RenderSlot == RenderBacklog)
        HideBacklog();
    // Before the sprite goes: an effect may give the sprite its own picture back.
    EndNodeEffect(node);
    ResetNodeActions(node);
    FreeAfterimage(node);
    referrers.Drop(batch, i);
    if (node->MaskBuffer && node->MaskBuffer->Owner == node) {
        if (node->MaskBuffer->Destroy)
            node->MaskBuffer->Destroy(&node->MaskBuffer);
        node->MaskBuffer = nullptr;
        node->Sprite = nullptr;
    }
    if (node->ScrollbarRecord) {
        // The knob is the node's sprite and goes with the bar.
        if (node->ScrollbarRecord->Destroy)
            node->ScrollbarRecord->Destroy(&node->ScrollbarRecord);
        node->ScrollbarRecord = nullptr;
        node->Sprite = nullptr;
    }
    if (node->FontList) {
        for (int i = 0; node->FontList[i] != -1 && i < 65536; ++i)
            RemoveCachedGlyph(node->FontList[i]);
        FreeBlock(node->FontList);
        node->FontList = nullptr;
    }
    // A player first: its decode thread fills the sprite's picture until it has ended.
    if (node->MoviePlayer && node->MoviePlayer->Owner == node && node->MoviePlayer->Destroy)
        node->MoviePlayer->Destroy(&node->MoviePlayer);
    if (node->TextObject && node->TextObject->TextDestroySlot) {
        node->TextObject->TextDestroySlot(&node->TextObject);
        // A text node's channel is the text's voice, which went with the text.
        node->SoundChannel = nullptr;
    }
    if (node->Image && node->Image->owner == node && node->Image->destroy)
        node->Image->destroy(&node->Image);
    if (node->Sprite && node->Sprite->Owner == node && node->Sprite->SpriteDestroy)
        node->Sprite->SpriteDestroy(&node->Sprite);
    if (node->ViewRegion && node->ViewRegion != &ScreenRegion && node->ViewRegion->Owner == node)
        FreeBlock(node->ViewRegion);
    if (node->CameraRecord && node->CameraRecord->Owner == node)
        FreeBlock(node->CameraRecord);
    if (node->SoundChannel && node->SoundChannel->Owner == node && node->SoundChannel->DestroySlot)
        node->SoundChannel->DestroySlot(&node->SoundChannel);
    if (node->CubeObject && node->CubeObject->Destroy)
        node->CubeObject->Destroy(&node->CubeObject);
    std::memset(node, 0, sizeof *node);
    FreeBlock(node);
    reference_epoch.fetch_add(1, std::memory_order_relaxed);
}

// Stops the batch's process threads (this lets go of SceneLock: the nodes are unreachable by
// then), then frees every node, children before their parents.
void finish_batch(DeletionBatch* batch) {
    reference_epoch.fetch_add(1, std::memory_order_relaxed);
    batch->NextFinishing = finishing_batches;
    finishing_batches = batch;
    for (SceneNode* node : batch->Nodes)
        if (node->NodeProcess && node->NodeProcess->Owner == node && node->NodeProcess->Destroy)
            node->NodeProcess->Destroy(node->TreeKey, &node->NodeProcess);
    BatchReferrers referrers;
    while (batch->FreedUpTo < batch->Nodes.size()) {
        const size_t i = batch->FreedUpTo++;
        free_detached(*batch, i, referrers);
        referrers.Freed();
    }
    unlink_finishing(batch);
}

// Runs fn with a batch open on this thread (the one already open, or a new one finished after).
template <typename Fn> void with_batch(Fn&& fn) {
    if (open_batch) {
        fn(open_batch);
        return;
    }
    DeletionBatch batch;
    open_batch = &batch;
    fn(&batch);
    open_batch = nullptr;
    finish_batch(&batch);
}

// With SceneLock held: waits until no other deletion runs, letting go of the lock meanwhile
// (every take of it), then closes the gate. False when the calling thread is asked to stop while
// it waits (a process thread whose node is being deleted): it then deletes nothing.
bool close_tree_gate(plat::Handle gate) {
    while (!Core.QuitFlag.load() && plat::WaitForOne(gate, 0) == plat::kWaitTimedOut) {
        if (plat::StopRequested())
            return false;
        reference_epoch.fetch_add(1, std::memory_order_relaxed);
        const int depth = ReleaseSceneLockFully();
        plat::WaitForOne(gate, 50);
        RetakeSceneLock(depth);
    }
    plat::ResetEvent(gate);
    return true;
}

int clear_lock(SceneNode* node, NodeRequest*) {
    node->Locked = 0;
    return 1;
}

} // namespace

int ReturnZero(SceneNode*, NodeRequest*) {
    return 0;
}

void ClearFirstNodeTree() {
    note_link_change();
    std::memset(&FirstNodeTree, 0, sizeof FirstNodeTree);
    FirstNodeTree.Key = -1;
}

int AddNodeTree(int32_t key) {
    if (key == -1)
        return 0;
    LockScene();
    NodeTree* tree = &FirstNodeTree;
    if (FirstNodeTree.Key != -1) {
        NodeTree* last = &FirstNodeTree;
        while (last->Next)
            last = last->Next;
        tree = static_cast<NodeTree*>(AllocBlock(sizeof(NodeTree)));
        if (!tree) {
            UnlockScene();
            return 0;
        }
        std::memset(tree, 0, sizeof *tree);
        tree->Previous = last;
        last->Next = tree;
    }
    note_link_change();
    tree->Key = key;
    tree->Next = tree == &FirstNodeTree ? FirstNodeTree.Next : nullptr;
    InitRootNode(&tree->Root);
    UnlockScene();
    return 1;
}

int RemoveNodeTree(int32_t key) {
    LockScene();
    note_link_change();
    NodeTree* tree = find_tree(key);
    if (!tree) {
        UnlockScene();
        return 0;
    }
    NodeRequest unlock{};
    std::strcpy(unlock.Pattern, "*");
    unlock.Recurse = 1;
    unlock.Callback = clear_lock;
    ForEachMatchingNode(tree->Root.FirstChild, &unlock);
    UnlockScene();
    DeleteNodes("*", key);
    LockScene();
    tree = find_tree(key); // the list may have changed while the lock was free
    if (tree == &FirstNodeTree) {
        FirstNodeTree.Key = -1;
    } else if (tree) {
        tree->Previous->Next = tree->Next;
        if (tree->Next)
            tree->Next->Previous = tree->Previous;
        if (ScreenRegion.Owner == &tree->Root)
            ScreenRegion.Owner = nullptr;
        FreeBlock(tree);
    }
    UnlockScene();
    return 1;
}

SceneNode* FindTreeRoot(int32_t key) {
    NodeTree* tree = find_tree(key);
    return tree ? &tree->Root : nullptr;
}

SceneNode* FindTreeFirstNode(int32_t key) {
    NodeTree* tree = find_tree(key);
    return tree ? tree->Root.FirstChild : nullptr;
}

int SetTreeFirstNode(int32_t key, SceneNode* node) {
    NodeTree* tree = find_tree(key);
    if (!tree)
        return 0;
    note_link_change();
    tree->Root.FirstChild = node;
    return 1;
}

SceneNode* AppendSiblingNode(SceneNode* sibling) {
    if (!sibling)
        return nullptr;
    SceneNode* last = last_sibling(sibling);
    SceneNode* node = alloc_node();
    if (!node)
        return nullptr;
    node->Parent = last->Parent;
    node->PreviousSibling = last;
    last->NextSibling = node;
    return finish_new_node(node);
}

SceneNode* AppendChildNode(SceneNode* parent) {
    if (!parent || parent->FirstChild)
        return nullptr;
    SceneNode* node = alloc_node();
    if (!node)
        return nullptr;
    node->Parent = parent;
    parent->FirstChild = node;
    return finish_new_node(node);
}

SceneNode* CreateNode(int32_t key, const char* path) {
    NodeTree* tree = find_tree(key);
    if (!tree || !path || !*path)
        return nullptr;
    const size_t length = std::strlen(path);
    if (path[0] == '/' || path[length - 1] == '/')
        return nullptr;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (std::strlen(name) >= NodeNameSize || std::strcmp(name, "ROOT") == 0)
        return nullptr;
    if (SceneNode* old = FindNodeByPath(tree->Root.FirstChild, path))
        if (!DeleteNode(old, key))
            return nullptr;
    SceneNode* parent = &tree->Root;
    if (slash) {
        char parentPath[1024];
        const size_t parentLength = static_cast<size_t>(slash - path);
        if (parentLength >= sizeof parentPath)
            return nullptr;
        std::memcpy(parentPath, path, parentLength);
        parentPath[parentLength] = 0;
        parent = parentPath[0] == '@' ? FindNodeByAlias(parentPath + 1)
                                      : FindNodeByPath(tree->Root.FirstChild, parentPath);
        if (!parent)
            return nullptr;
    }
    SceneNode* node =
        parent->FirstChild ? AppendSiblingNode(parent->FirstChild) : AppendChildNode(parent);
    if (!node)
        return nullptr;
    std::strcpy(node->Name, name);
    node->TreeKey = parent == &tree->Root ? key : parent->TreeKey;
    node->NameSum = ByteSum(node->Name);
    return node;
}

SceneNode* FindSibling(SceneNode* first, const char* name) {
    if (!name || !*name)
        return nullptr;
    const size_t length = std::strlen(name);
    const bool exact = !std::memchr(name, '*', length);
    if (exact)
        if (SiblingIndex* index = index_of(first)) {
            auto found = index->names.find(name);
            return found == index->names.end() ? nullptr : found->second;
        }
    long steps = 0;
    SceneNode* n = first;
    for (; n && ++steps < MaxWalkSteps; n = n->NextSibling)
        if (name_matches(n->Name, name, length))
            break;
    if (exact && steps >= IndexedLevel)
        make_index(first);
    return n && steps < MaxWalkSteps ? n : nullptr;
}

SceneNode* FindNodeByPath(SceneNode* first, const char* path) {
    if (!path)
        return nullptr;
    for (int depth = 0; depth < MaxWalkDepth; ++depth) {
        // An alias is looked up on the draw list, so it needs no node at this level.
        if (path[0] == '@')
            return FindNodeByAlias(path + 1);
        if (!first)
            return nullptr;
        const char* slash = std::strchr(path, '/');
        const size_t length = slash ? static_cast<size_t>(slash - path) : std::strlen(path);
        if (length >= NodeNameSize)
            return nullptr;
        char segment[NodeNameSize];
        std::memcpy(segment, path, length);
        segment[length] = 0;
        SceneNode* found = FindSibling(first, segment);
        if (!found || !slash || !slash[1])
            return found;
        first = found->FirstChild;
        if (!first)
            return nullptr;
        path = slash + 1;
    }
    return nullptr;
}

SceneNode* FindNodeByAlias(const char* alias) {
    if (!alias || !*alias)
        return nullptr;
    const char* slash = std::strchr(alias, '/');
    const bool prefix = std::strchr(alias, '*') != nullptr;
    char named[NodeNameSize];
    if (!prefix && !slash && (alias[0] == '#' || alias[0] == '$') &&
        GetVariableText(alias, named, sizeof named))
        alias = named;
    // A head alias names the node the rest of the path starts below.
    const size_t length =
        !prefix && slash ? static_cast<size_t>(slash - alias) : std::strlen(alias);
    long steps = 0;
    for (DrawListEntry* e = FirstDrawEntry(); e && ++steps < MaxWalkSteps; e = e->Next) {
        if (!alias_matches(e->Node, alias, length))
            continue;
        if (prefix || !slash)
            return e->Node;
        return FindNodeByPath(e->Node->FirstChild, slash + 1);
    }
    return nullptr;
}

int ForEachMatchingNode(SceneNode* first, NodeRequest* request) {
    if (!request || (!first && request->Pattern[0] != '@'))
        return 0;
    DepthGuard depth;
    if (!depth.ok)
        return 0;
    char* slash = std::strchr(request->Pattern, '/');
    if (!slash)
        return ForEachMatchingSibling(first, request);
    char whole[NodeNameSize];
    std::memcpy(whole, request->Pattern, NodeNameSize);
    const size_t headLength = static_cast<size_t>(slash - request->Pattern);
    const char* head = whole;
    std::memmove(request->Pattern, slash + 1, std::strlen(slash + 1) + 1);
    int acted = 0;
    if (head[0] == '@') {
        acted = walk_alias(head + 1, headLength - 1, request, true);
    } else {
        long steps = 0;
        for (SceneNode* n = first;
             n && !walk_ended(request) && !Core.QuitFlag.load() && ++steps < MaxWalkSteps;
             n = n->NextSibling)
            if (name_matches(n->Name, head, headLength) &&
                ForEachMatchingNode(n->FirstChild, request))
                acted = 1;
    }
    std::memcpy(request->Pattern, whole, NodeNameSize);
    return acted;
}

int ForEachMatchingSibling(SceneNode* first, NodeRequest* request) {
    if (!request || !request->Callback)
        return 0;
    const char* pattern = request->Pattern;
    const size_t length = std::strlen(pattern);
    if (pattern[0] == '@')
        return walk_alias(pattern + 1, length - 1, request, false);
    const char* star = std::strchr(pattern, '*');
    const int32_t sum = ByteSum(pattern);
    int acted = 0;
    long steps = 0;
    SceneNode* n = first;
    while (n && !walk_ended(request) && ++steps < MaxWalkSteps) {
        SceneNode* next = n->NextSibling;
        const bool match =
            star ? std::strncmp(n->Name, pattern, static_cast<size_t>(star - pattern)) == 0
                 : n->NameSum == sum && std::strncmp(n->Name, pattern, length) == 0 &&
                       n->Name[length] == 0;
        if (match) {
            if (request->Callback == ApplyDelete) {
                // The node and its subtree go: the walk goes on from the sibling after it.
                if (request->Callback(n, request))
                    acted = 1;
                n = next;
                continue;
            }
            if (request->Callback(n, request))
                acted = 1;
            if (passes_to_children(n, request) && walk_children(n, request))
                acted = 1;
        }
        n = n->NextSibling;
    }
    return acted;
}

void FreeNode(SceneNode* node) {
    if (!node)
        return;
    InvalidateNode(node);
    RemoveDrawListEntry(node);
    DeletionBatch batch;
    batch.Nodes.push_back(node);
    finish_batch(&batch);
}

void DropReferences(SceneNode* dying) {
    if (!dying || drop_depth > MaxWalkDepth)
        return;
    ++drop_depth;
    ForgetButton(dying);
    for_each_listed_node([&](SceneNode* other) { DropReferencesIn(other, dying); });
    --drop_depth;
}

void LendPicture(Image* picture) {
    if (picture)
        picture->lent = 1;
}

void BeginPictureChanges() {
    ++picture_changes;
}

void EndPictureChanges() {
    if (picture_changes > 0 && --picture_changes == 0) {
        lent_viewers.clear();
        lent_viewers_found = false;
    }
}

void DropPictureReferences(SceneNode* owner, const Image* picture) {
    if (!owner || !picture || drop_depth > MaxWalkDepth)
        return;
    ++drop_depth;
    for_each_viewer(owner, picture, [&](SceneNode* other) {
        if (other->Sprite && other->Sprite->Picture == picture)
            drop_shown_picture(other, owner);
        if (other->Image == picture)
            drop_object<&SceneNode::Image>(other, owner);
    });
    --drop_depth;
}

void InvalidatePictureViewers(const SceneNode* owner, const Image* picture) {
    for_each_viewer(owner, picture, [picture](SceneNode* other) {
        if (shown_picture(other) == picture)
            InvalidateNode(other);
    });
}

void RedirectPictureViewers(SceneNode* owner, const Image* picture, Image* replacement) {
    if (!replacement) {
        DropPictureReferences(owner, picture);
        return;
    }
    for_each_viewer(owner, picture, [&](SceneNode* other) {
        // A node now refers to the owner: a deletion under way finds its referrers again.
        reference_epoch.fetch_add(1, std::memory_order_relaxed);
        // Where it drew before, and where it draws now.
        InvalidateNode(other);
        if (other->Sprite && other->Sprite->Picture == picture)
            other->Sprite->Picture = replacement;
        if (other->Image == picture)
            other->Image = replacement;
        note_viewer(other, replacement);
        InvalidateNode(other);
    });
}

void DropReferencesIn(SceneNode* other, SceneNode* dying) {
    if (!other || !dying || other == dying)
        return;
    for (const NodeReference& reference : NodeReferences)
        if (reference.Referred(other) == dying)
            reference.Drop(other, dying);
}

void DeleteChildren(SceneNode* first) {
    if (!first)
        return;
    note_link_change();
    with_batch([first](DeletionBatch* batch) {
        long steps = 0;
        SceneNode* n = first;
        while (n && ++steps < MaxWalkSteps) {
            SceneNode* next = n->NextSibling;
            if (!n->PreviousSibling && n->Parent && n->Parent->FirstChild == n)
                n->Parent->FirstChild = nullptr;
            n->PreviousSibling = nullptr;
            n->NextSibling = nullptr;
            detach_subtree(n, batch, 0);
            n = next;
        }
    });
}

int DeleteNode(SceneNode* node, int32_t key) {
    if (key == -1 || !node || node->Locked)
        return 0;
    note_link_change();
    with_batch([node, key](DeletionBatch* batch) {
        SceneNode* first = node->FirstChild;
        node->FirstChild = nullptr;
        DeleteChildren(first);
        // A tree's root stays; only its subtree goes.
        if (IsRootNode(node))
            return;
        unlink_node(node, key);
        node->FirstChild = nullptr;
        detach_subtree(node, batch, 0);
    });
    return 1;
}

int ApplyDelete(SceneNode* node, NodeRequest* request) {
    return DeleteNode(node, request->TreeKey);
}

int DeleteNodes(const char* pattern, int32_t key) {
    if (!pattern || !*pattern || std::strlen(pattern) >= NodeNameSize)
        return 0;
    LockScene();
    plat::Handle gate = TreeChangeEvent();
    // A deletion nested in another one on this thread (a freed object deleting further nodes)
    // finds the gate closed by itself and must not wait for it.
    const bool outermost = nested_deletions == 0;
    if (gate != plat::kNoHandle && outermost && !close_tree_gate(gate)) {
        UnlockScene();
        return 0;
    }
    ++nested_deletions;
    NodeRequest request{};
    request.TreeKey = key;
    std::strcpy(request.Pattern, pattern);
    request.Callback = ApplyDelete;
    // Every match is taken off its lists during the walk; the freeing (which may let go of the
    // lock to stop process threads) comes after it.
    with_batch([&](DeletionBatch*) { ForEachMatchingNode(FindTreeFirstNode(key), &request); });
    if (--nested_deletions == 0 && gate != plat::kNoHandle)
        plat::SetEvent(gate);
    UnlockScene();
    return 1;
}

int DeleteIfDisused(SceneNode* node) {
    if (!node || !node->Disused || IsNodeBusy(node))
        return 0;
    plat::Handle gate = nested_deletions == 0 ? TreeChangeEvent() : plat::kNoHandle;
    // Another thread's deletion is under way (it may have let go of the lock to stop a
    // process): the node waits for a later frame.
    if (gate != plat::kNoHandle && plat::WaitForOne(gate, 0) == plat::kWaitTimedOut)
        return 0;
    // Counted like DeleteNodes, so that a deletion nested in this one (a freed object deleting
    // further nodes) does not wait for the gate this thread closed.
    if (gate != plat::kNoHandle)
        plat::ResetEvent(gate);
    ++nested_deletions;
    int deleted = DeleteNode(node, NodeTreeKey(node));
    --nested_deletions;
    if (gate != plat::kNoHandle)
        plat::SetEvent(gate);
    return deleted;
}

} // namespace q2
