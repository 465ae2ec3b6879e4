#include "scenegraph/draw_list.h"

#include "core/engine.h"
#include "core/heap.h"
#include "scenegraph/scene_node.h"

namespace q2 {

DrawList MainDrawList;
DrawList OverlayDrawList;

namespace {

bool draws_before(const SceneNode* a, const SceneNode* b) {
    if (a->ZOrder != b->ZOrder)
        return a->ZOrder < b->ZOrder;
    return a->CreationSequence < b->CreationSequence;
}

// Entries keep their places; only the node pointers move between them.
template <typename Less> void sort_entries(DrawList* list, Less less) {
    for (DrawListEntry* a = list->Head.Next; a; a = a->Next)
        for (DrawListEntry* b = a->Next; b; b = b->Next)
            if (less(b->Node, a->Node)) {
                SceneNode* held = a->Node;
                a->Node = b->Node;
                b->Node = held;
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
}

int AppendDrawListEntry(SceneNode* node) {
    if (!node)
        return 0;
    DrawList* list = CurrentDrawList();
    auto* entry = static_cast<DrawListEntry*>(AllocBlock(sizeof(DrawListEntry)));
    if (!entry)
        return 0;
    DrawListEntry* last = &list->Head;
    while (last->Next)
        last = last->Next;
    entry->InUse = 1;
    entry->Node = node;
    entry->Previous = last;
    entry->Next = nullptr;
    last->Next = entry;
    list->Sorted = 0;
    return 1;
}

int RemoveDrawListEntry(SceneNode* node) {
    if (!node)
        return 0;
    for (DrawList* list : {&MainDrawList, &OverlayDrawList})
        for (DrawListEntry* e = list->Head.Next; e; e = e->Next)
            if (e->Node == node) {
                e->Previous->Next = e->Next;
                if (e->Next)
                    e->Next->Previous = e->Previous;
                FreeBlock(e);
                return 1;
            }
    return 0;
}

DrawListEntry* FindDrawListEntry(const SceneNode* node) {
    for (DrawListEntry* e = FirstDrawEntry(); e; e = e->Next)
        if (e->Node == node)
            return e;
    return nullptr;
}

void SortDrawList() {
    DrawList* list = CurrentDrawList();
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
    DrawListEntry* found = &list->Head;
    for (DrawListEntry* e = list->Head.Next; e; e = e->Next)
        if (!e->Node->NotSaved)
            found = e;
    return found;
}

} // namespace q2
