#pragma once
// The Request words: the handler chain of the node kinds and the routines behind the words.
//
// A kind's handler is a table of its own words and the handler its other words go to; the text,
// media and scroll-bar handlers add their tables the same way, ending in SpriteRequestHandler
// (or DefaultRequestHandler).

#include <cstdint>
#include <vector>

namespace q2 {

struct SceneNode;

// Longest word a handler compares (the rest of a longer word is cut off).
inline constexpr int RequestWordSize = 64;

// One word of a handler's table and what it does; the action's result is the handler's.
struct RequestWordEntry {
    const char* Word;
    int (*Action)(SceneNode* node);
};

// 1 when the word (cut to 63 bytes; compared case-sensitively and ended by the end of the text,
// a tab or a blank) is in the table: *result then holds the action's result. 0 otherwise.
int MatchRequestWord(SceneNode* node, const char* word, const RequestWordEntry* table, int count,
                     int* result);
// Whether a Request text is the word, by the same rule.
bool RequestWordIs(const char* text, const char* word);

// Erase: the node stops drawing and a revealing text waits; Enter: a text restarts its clock and
// the node's activation hook runs. 1.
int EraseNode(SceneNode* node);
int EnterNode(SceneNode* node);
// Stop, Pause and Resume, shared by every handler that knows them: a process block's state,
// else the node's sound channel.
int StopNodeWork(SceneNode* node);
int PauseNodeWork(SceneNode* node);
int ResumeNodeWork(SceneNode* node);

// How long Open and Start wait for the process thread to take their request.
inline constexpr uint32_t ProcessRequestTimeoutMs = 3000;

// Open: the process restarts from its body's start (1 at once when it waits at begin:); Start:
// it goes on after begin:. Called with SceneLock held (any number of takes): every take is let
// go while the process thread runs and taken again before the return. 0 without a process or
// when the node is deleted meanwhile.
int OpenProcessNode(SceneNode* node);
int StartProcessNode(SceneNode* node);

// Words that let go of SceneLock, noted while a walk runs and done after it (by path, so a node
// deleted meanwhile is skipped).
struct DeferredRequest {
    int32_t Key;
    int Start; // 0 Open, 1 Start
    char Path[512];
};
struct DeferredRequests {
    std::vector<DeferredRequest> Pending;
    DeferredRequests* Outer = nullptr;
};
// Opens the list on this thread; Open and Start are noted into it until the matching End, which
// runs them (taking SceneLock for each).
void BeginDeferredRequests(DeferredRequests* list);
void EndDeferredRequests(DeferredRequests* list);

} // namespace q2
