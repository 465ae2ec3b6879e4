#pragma once
// The two draw lists holding every node of every tree in drawing order: the game's, and the
// one of the system screen shown over it.

#include <cstdint>

namespace q2 {

struct SceneNode;

struct DrawListEntry {
    int32_t InUse;
    SceneNode* Node;
    DrawListEntry* Previous; // the list's head entry for the first entry
    DrawListEntry* Next;
    // Increasing along the list, so two entries compare by place without a walk.
    int64_t Order;
    struct DrawList* List;
    uint64_t Clearing; // the clearing of the lists it was made after
};

struct DrawList {
    int32_t Sorted; // 1 while the entries are in drawing order
    int32_t CreationCounter;
    DrawListEntry Head;  // Head.Next is the first entry
    DrawListEntry* Last; // null while the list is empty
};

extern DrawList MainDrawList;
extern DrawList OverlayDrawList;

// OverlayDrawList while EngineState is StateSystemScreen, else MainDrawList.
DrawList* CurrentDrawList();
// The first entry of the current list, null when it is empty.
DrawListEntry* FirstDrawEntry();
// Empties both lists without freeing their entries (their nodes went with their trees).
void ClearDrawLists();

// New entry at the end of the current list; clears Sorted. 0 when memory runs out.
int AppendDrawListEntry(SceneNode* node);
// Unlinks and frees the node's entry in either list; 0 when it has none.
int RemoveDrawListEntry(SceneNode* node);
// One entry whose removal is counted, for a caller that keeps a pointer to it: once the count
// has changed, the entry may be gone. Clearing the lists counts as well.
void WatchDrawListEntry(const DrawListEntry* entry);
uint64_t WatchedEntryRemovals();
// Entry of the node in the current list, null when it is not there.
DrawListEntry* FindDrawListEntry(const SceneNode* node);
// Sorts the current list by ZOrder, then CreationSequence, unless it is sorted already.
void SortDrawList();
// Sorts MainDrawList by CreationSequence alone and clears its Sorted flag.
void SortDrawListByCreation();
// The last entry of the current list whose node is saved; the head when there is none.
DrawListEntry* LastSavedEntry();

} // namespace q2
