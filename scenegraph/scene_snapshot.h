#pragma once
// The scene in a save slot's frames file: one fixed-size record per saved node, in creation
// order, each the node's creator statement followed by what changed since; and the restore that
// replays the statements and puts the records back.
#include <cstdint>

#include "scenegraph/node_request.h"

namespace q2 {

struct SceneNode;

inline constexpr uint32_t NodeSnapshotSize = 102400;
inline constexpr uint32_t SceneSnapshotHeaderSize = 16;

// The frames buffer ("QMSF", the save marker, count x NodeSnapshotSize + 16, count, the records)
// of the main draw list's saved nodes, as a heap block (AllocBlock) for the caller; *size gets
// its length. Cached pictures of the nodes go to the save folder's "images" folder, named for
// the slot. Null when no memory or when any record could not be written whole (its cache files
// are removed again).
uint8_t* BuildSceneSnapshot(int slot, uint32_t* size);
// As BuildSceneSnapshot for a save: each new cached picture goes under its staged name
// (StagedSavePath) while the record names it by its own, so that until the save commits no
// picture of it stands under a name a slot's record can use.
uint8_t* BuildStagedSceneSnapshot(int slot, uint32_t* size);
// One node's record from slot_start (NodeSnapshotSize bytes, zero-filled). Nodes are named by
// their place among the main draw list's saved nodes in creation order (1, 2, ...; 0 for none).
// 1 when the whole record was written, 0 when it was cut short (it did not fit, or a picture
// could not be written); BuildSceneSnapshot then fails.
int WriteNodeSnapshot(uint8_t* slot_start, SceneNode* node, int slot);

// The Name of the node whose record is being read; LoadText makes only the node of
// this name while a slot is being loaded. StartScene clears it.
extern char RestoringNodeName[NodeNameSize];

// Makes the scene of a frames buffer of `size` bytes again. 1 when every record was restored.
int RestoreSceneSnapshot(const uint8_t* buffer, uint32_t size);
// One record of `size` bytes (at most NodeSnapshotSize). 1 when its node was made and restored.
int ReadNodeSnapshot(const uint8_t* record, uint32_t size);
int FinishNodeRestore(SceneNode* node);
// After a load: focus neighbours, inline script threads, sounds, voices, films and clips. 1; 0
// when an inline script thread cannot be started.
int RelinkAfterRestore();

} // namespace q2
