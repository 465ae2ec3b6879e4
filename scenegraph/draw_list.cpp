/*
 * Keeps scene nodes in two doubly linked lists, which are sorted into drawing order on demand.
 * EngineState picks the list that appending, finding and SortDrawList work on, while removal goes
 * by the list noted in the entry itself. Node and entry point at each other, so code that moves a
 * node to another entry has to update both sides. Appending just marks the list unsorted, which
 * leaves the work to the next SortDrawList.
 */
#include "scenegraph/draw_list.h"

#include <algorithm>
#include <vector>

#include "core/engine.h"
#include "core/heap.h"
#include "scenegraph/scene_node.h"

namespace q2 {

DrawList MainDrawList;
DrawList OverlayDrawList;

namespace {

const DrawListEntry* g_watched = nullptr;
uint64_t g_watched_removals = 0;
uint64_t g_clearings = 0;

bool draws_before(const SceneNode* a, const SceneNode* b) {
    if (a->ZOrder != b->ZOrder)
        return a->ZOrder < b->ZOrder;
    return a->CreationSequence < b->CreationSequence;
}

// The entry of the node when it is one of the lists' live entries.
DrawListEntry* entry_of(const SceneNode* node) {
    DrawListEntry* e = node->ListEntry;
    // Clearing the lists leaves ListEntry set in the nodes, so the number tells old entries apart:
    // one made at clearing 2 no longer counts once ClearDrawLists has moved the number to 3.
    if (!e || e->Node != node || e->Clearing != g_clearings)
        return nullptr;
    return e->List == &MainDrawList || e->List == &OverlayDrawList ? e : nullptr;
}

// Entries keep their places; only the node pointers move between them. The result is that of
// exchanging every later entry that goes before an earlier one: a list in order already is left
// as it is, and where no two nodes share a key any sort gives the same order. Only nodes sharing
// a key are sorted by the exchanges themselves, which do not keep their order.
template <typename Less> void sort_entries(DrawList* list, Less less) {
    std::vector<SceneNode*> nodes;
    for (DrawListEntry* a = list->Head.Next; a; a = a->Next)
        nodes.push_back(a->Node);
    bool in_order = true;
    for (size_t i = 1; i < nodes.size() && in_order; ++i)
        in_order = !less(nodes[i], nodes[i - 1]);
    if (in_order)
        return;
    std::sort(nodes.begin(), nodes.end(), less);
    bool shared_key = false;
    for (size_t i = 1; i < nodes.size() && !shared_key; ++i)
        shared_key = !less(nodes[i - 1], nodes[i]);
    if (shared_key) {
        // The list still holds its old order here, since std::sort worked on the copy. With
        // creation numbers P 5, Q 5, R 3, the first pass exchanges P and R and gives R, Q, P,
        // where a stable sort would give R, P, Q.
        for (DrawListEntry* a = list->Head.Next; a; a = a->Next)
            for (DrawListEntry* b = a->Next; b; b = b->Next)
                if (less(b->Node, a->Node)) {
                    SceneNode* held = a->Node;
                    a->Node = b->Node;
                    b->Node = held;
                }
        for (DrawListEntry* a = list->Head.Next; a; a = a->Next)
            a->Node->ListEntry = a;
        return;
    }
    size_t i = 0;
    for (DrawListEntry* a = list->Head.Next; a; a = a->Next, ++i) {
        a->Node = nodes[i];
        a->Node->ListEntry = a;
    }
}

} // namespace

DrawList* CurrentDrawList() {
    return Core.EngineState.load() == StateSystemScreen ? &OverlayDrawList : &MainDrawList;
}

DrawListEntry* FirstDrawEntry() {
    return CurrentDrawList()->Head.Next;
}

void ClearDrawLists() {
    for (DrawList* list : {&MainDrawList, &OverlayDrawList})
        *list = DrawList{};
    ++g_clearings;
    ++g_watched_removals;
}

void WatchDrawListEntry(const DrawListEntry* entry) {
    g_watched = entry;
}

uint64_t WatchedEntryRemovals() {
    return g_watched_removals;
}

int AppendDrawListEntry(SceneNode* node) {
    if (!node)
        return 0;
    DrawList* list = CurrentDrawList();
    auto* entry = static_cast<DrawListEntry*>(AllocBlock(sizeof(DrawListEntry)));
    if (!entry)
        return 0;
    DrawListEntry* last = list->Last ? list->Last : &list->Head;
    entry->InUse = 1;
    entry->Node = node;
    entry->Previous = last;
    entry->Next = nullptr;
    // Counting on from the last entry keeps Order increasing after removals too: with 1, 2, 3 and
    // 2 removed, the next entry gets 4. Sorting does not disturb it, as only the nodes change
    // places.
    entry->Order = last->Order + 1;
    entry->List = list;
    entry->Clearing = g_clearings;
    last->Next = entry;
    list->Last = entry;
    list->Sorted = 0;
    node->ListEntry = entry;
    return 1;
}

int RemoveDrawListEntry(SceneNode* node) {
    if (!node)
        return 0;
    DrawListEntry* e = entry_of(node);
    if (!e)
        return 0;
    e->Previous->Next = e->Next;
    if (e->Next)
        e->Next->Previous = e->Previous;
    // The head is never stored as Last; null marks the empty list, and the next append then links
    // to the head.
    if (e->List->Last == e)
        e->List->Last = e->Previous == &e->List->Head ? nullptr : e->Previous;
    node->ListEntry = nullptr;
    if (e == g_watched) {
        g_watched = nullptr;
        ++g_watched_removals;
    }
    FreeBlock(e);
    return 1;
}

DrawListEntry* FindDrawListEntry(const SceneNode* node) {
    DrawListEntry* e = node ? entry_of(node) : nullptr;
    return e && e->List == CurrentDrawList() ? e : nullptr;
}

void SortDrawList() {
    DrawList* list = CurrentDrawList();
    // Goes by the flag alone: after a change of ZOrder the nodes keep their places until something
    // clears Sorted, as appending does.
    if (list->Sorted || !list->Head.Next || !list->Head.Next->Next)
        return;
    sort_entries(list, draws_before);
    list->Sorted = 1;
}

void SortDrawListByCreation() {
    sort_entries(&MainDrawList, [](const SceneNode* a, const SceneNode* b) {
        return a->CreationSequence < b->CreationSequence;
    });
    MainDrawList.Sorted = 0;
}

DrawListEntry* LastSavedEntry() {
    DrawList* list = CurrentDrawList();
    // Starting at the head keeps the result from being null, but the head carries no node, so a
    // caller must rule it out before using Node.
    DrawListEntry* found = &list->Head;
    for (DrawListEntry* e = list->Head.Next; e; e = e->Next)
        if (!e->Node->NotSaved)
            found = e;
    return found;
}

} // namespace q2
