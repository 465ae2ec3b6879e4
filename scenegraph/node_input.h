#pragma once
// Input handed from the window procedures to the nodes of every tree: text reveals finished
// at once, focus moves and scroll-bar steps. Both sweeps take SceneLock for their walk.
#include <cstdint>

namespace q2 {

// Finishes every text still being revealed; 1 when one was (a typing text is then used up).
int FinishTextNodes();
// Offers an input code to the buttons and scroll bars; 1 whenever the sweep ran (the render
// thread runs), whether or not a node used the code.
int DispatchNodeInput(int32_t code);
// Gives core's input events the scene's answers: the sweep of input codes (DispatchNodeInput)
// and what a press finds shown under its point (ShownPressTargetsAt). Called as the scene starts.
void RegisterSceneInput();

struct SceneNode;
struct NodeRequest;
// Walk callback of DispatchNodeInput for nodes a button test has served (HoverInitialised):
// the cursor, wheel and Tab codes move the cursor to the middle of the node's linked neighbour
// when the node's button is the current one or the cursor is over the node. The walk ends
// after a move. 0 for unserved nodes, else 1.
int ApplyInput(SceneNode* node, NodeRequest* request);
// 1 when the cursor (picture coordinates) is on the node's picture, edges included.
int IsMouseOverNode(SceneNode* node);
// Walks every tree whose first node is on the current draw list with the request (pattern
// "*", recursing), under SceneLock for the whole walk; stops once a callback ended the walk.
// 1 when the callback acted on a node.
int SweepShownTrees(NodeRequest* request);
// Stops the playing voice of every text node shown and forgets the nodes' voice links. 1.
int StopTextVoices();
// Walk callbacks of FinishTextNodes and StopTextVoices; both let the walk go on (0).
int ApplyTextSkip(SceneNode* node, NodeRequest* request);
int ApplyStopVoice(SceneNode* node, NodeRequest* request);

} // namespace q2
