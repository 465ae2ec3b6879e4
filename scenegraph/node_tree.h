#pragma once
// The node trees of the script contexts, keyed by ContextId, and the pattern walker every node
// command uses ('*' for a prefix, '/'-paths, '@' and an alias).

#include <cstdint>

#include "scenegraph/scene_node.h"

namespace q2 {

struct NodeTree {
    int32_t Key; // ContextId; -1 while the tree is free
    SceneNode Root;
    NodeTree* Next;
    NodeTree* Previous;
};

// Head of the tree list; never freed.
extern NodeTree FirstNodeTree;

// Frees nothing: empties the tree list head for a new scene (key -1, Next null).
void ClearFirstNodeTree();

// Registers a new tree for the key (takes SceneLock). 1, or 0 for key -1 or no memory.
int AddNodeTree(int32_t key);
// Unlocks and deletes every node of the tree and unregisters it. 0 when no tree has the key.
int RemoveNodeTree(int32_t key);
// The root of the tree with that key; null for -1 or no such tree.
SceneNode* FindTreeRoot(int32_t key);
// The root's first child; null likewise.
SceneNode* FindTreeFirstNode(int32_t key);
// Replaces the root's first child. 0 when no tree has the key.
int SetTreeFirstNode(int32_t key, SceneNode* node);

// Creates the node at a path (a, a/b, @alias/b), deleting a node of that path first; null for
// key -1, a bad path, a missing parent, a locked node in the way, or no memory.
SceneNode* CreateNode(int32_t key, const char* path);
SceneNode* AppendSiblingNode(SceneNode* sibling);
SceneNode* AppendChildNode(SceneNode* parent);

SceneNode* FindNodeByPath(SceneNode* first, const char* path);
SceneNode* FindSibling(SceneNode* first, const char* name);
// The node of the current draw list whose alias equals the text, or with a '*' begins with the
// text before it; a #name or $name that is a script variable stands for the variable's text;
// head/rest is the node at rest below the node whose alias is head. Null when none has it.
SceneNode* FindNodeByAlias(const char* alias);

// Calls the request's callback for every node matching its pattern from this level on. 1 when
// the callback acted on at least one node.
int ForEachMatchingNode(SceneNode* first, NodeRequest* request);
int ForEachMatchingSibling(SceneNode* first, NodeRequest* request);

// Deletes the node with its subtree (0 for key -1, null or a locked node).
int DeleteNode(SceneNode* node, int32_t key);
// Frees a whole sibling chain with its subtrees, locks notwithstanding.
void DeleteChildren(SceneNode* first);
// Takes one node off its draw list, stops its process and frees it with the objects it owns.
void FreeNode(SceneNode* node);
// Clears every reference other nodes (of both draw lists) hold to the dying node's objects and
// their focus links to it; a node that lost an object reference is no longer Saveable.
void DropReferences(SceneNode* dying);
void DropReferencesIn(SceneNode* other, SceneNode* dying);
// A picture handed out to be shown by another node (a texture, mask or knob made from a node's
// name) is marked lent; only a lent picture can be shown by nodes other than its owner, so a
// change of any other picture costs nothing beyond its own node.
void LendPicture(Image* picture);
// Before the owner's picture is destroyed while the owner stays: every other node (of both
// draw lists) that shows it loses it as on the owner's deletion, its area marked dirty.
void DropPictureReferences(SceneNode* owner, const Image* picture);
// After the picture's pixels changed: marks the area of every other node that shows it.
void InvalidatePictureViewers(const SceneNode* owner, const Image* picture);
// Before the owner hands its picture back for another one while it stays (an effect's work
// picture for the node's own): every other node showing it shows the replacement instead, drawn
// again; without a replacement they lose it as DropPictureReferences says.
void RedirectPictureViewers(SceneNode* owner, const Image* picture, Image* replacement);
// For one walk that changes many pictures and makes and frees no node: from Begin to End (on
// this thread, SceneLock held throughout) the nodes showing lent pictures are found in one pass
// over the lists, when first asked, instead of one pass for each picture.
// Begin and End pair up and nest.
void BeginPictureChanges();
void EndPictureChanges();
// The deletion callback: DeleteNode with the request's TreeKey.
int ApplyDelete(SceneNode* node, NodeRequest* request);
// Deletes a Disused node once nothing runs on it. 1 when it was deleted.
int DeleteIfDisused(SceneNode* node);

} // namespace q2
