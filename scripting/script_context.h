#pragma once
// Script contexts (one loaded script program with its files) and the blocks found in them.

#include <atomic>
#include <cstdint>

#include "core/button_held_flag.h"
#include "core/file_object.h"
#include "platform/sync.h"

namespace q2 {

using ContextId = int32_t;

constexpr int ContextFileSlots = 2048;
constexpr int BlockNameSize = 256;
constexpr int ObjectFolderSize = 128;
constexpr int MaxBlockParams = 16;
constexpr int ParamNameSize = 64;
constexpr int ParamValueSize = 128;
constexpr int SkipRangeCount = 1024;
constexpr int PreNameSize = 128;

enum BlockState : int32_t {
    BlockDone = 0,
    BlockRunning = 1,
    BlockCallPending = 2,
    BlockProcessCreated = 16,
    BlockProcessAtBegin = 17,
    BlockOpenRequested = 18,
    BlockStartRequested = 19,
    BlockPaused = 20,
    BlockResumeRequested = 21,
    BlockProcessEnded = 22,
};

enum BlockRunMode : int32_t {
    RunModeNormal = 1,
    RunModeProcess = 2,
};

enum BlockKind : int32_t {
    BlockKindNone = 0,
    BlockKindChapter = 1,
    BlockKindScene = 2,
    BlockKindCut = 4,
    BlockKindFunction = 8,
    BlockKindAnonymous = 10,
};

// Param kinds of a function block.
constexpr int32_t ParamKindText = 1;
constexpr int32_t ParamKindNumber = 2;

// A position is a pointer into the NUL-terminated text of the block's file; null means none.
using ScriptPos = const char*;

struct PreTextEntry {
    int32_t SectionIndex;
    char SectionName[PreNameSize];
    char Label[PreNameSize];
    ScriptPos TextStart;
    ScriptPos TextEnd;
    PreTextEntry* PrevEntry;
    PreTextEntry* NextEntry;
};

struct ScriptBlock {
    int32_t InUse;
    // Written by the block's own thread and by the threads that start, stop or wait for it.
    std::atomic<BlockState> State;
    int32_t DeleteObjectsAtEnd;
    int32_t Reserved0;
    ButtonHeldFlag HeldAtSelect;
    BlockRunMode RunMode;
    BlockKind Kind;
    int32_t FileIndex;
    plat::Handle ProcessThread;
    plat::Handle Event;
    char BlockName[BlockNameSize];
    char ObjectFolder[ObjectFolderSize];
    int32_t ParamCount;
    int32_t ParamKinds[MaxBlockParams];
    char ParamNames[MaxBlockParams][ParamNameSize];
    char ParamValues[MaxBlockParams][ParamValueSize];
    ScriptPos BodyStart;
    ScriptPos BeginPos;
    ScriptPos BodyEnd;
    ScriptPos Cursor;
    ScriptPos ResumePos;
    ScriptPos WhileCondition;
    ScriptPos WhileEnd;
    ScriptPos Reserved1[2];
    ScriptPos SelectStart;
    ScriptPos SelectEnd;
    ScriptPos SkipStart[SkipRangeCount];
    ScriptPos SkipEnd[SkipRangeCount];
    uint32_t ReadOffset;
    int32_t SavedAddress;
    int32_t SavedCallee;
    int32_t SavedCaller;
    PreTextEntry* PreTexts;
    int32_t SelectMouseX;
    int32_t SelectMouseY;
    ScriptBlock* Callee;
    ScriptBlock* Caller;
    ScriptBlock* NextBlock;
    ScriptBlock* PrevBlock;
    // Per-run counter that snapshots store as the block's identity (never a pointer).
    int32_t Identity;
    // The select's look at the press record (core's input events): the last press it has looked
    // at (once PressesSeen is set), the last press made before it opened or started again (the
    // later ones came while it was open, and count even when a wait used them up), the press its
    // buttons follow (0: none), the press that chose its last case (it chooses no other), and
    // whether a press it took was released before it looked.
    int32_t PressesSeen;
    uint32_t SeenPresses;
    uint32_t OpenedAfterPress;
    uint32_t FollowedPress;
    uint32_t ChosenByPress;
    int32_t ReleasePending;
    // Where the pointer was at the select's last look (its buttons may have been tested where a
    // press went down): a move from there wakes the next wait.
    int32_t LookPointerX;
    int32_t LookPointerY;
    // The select whose case was chosen last, until it starts again: a loop that brings the
    // cursor back to it lets it count the presses made while that case ran.
    ScriptPos ChosenSelect;
};

struct ScriptContext {
    int32_t InUse;
    std::atomic<int32_t> Running; // cleared and tested across the chain's threads
    int32_t IsSystemScreen;
    plat::Handle Thread;
    plat::Handle Event;
    ContextId Id;
    int32_t SavedId;
    int32_t SavedAddress;
    int32_t SavedEntryBlock;
    int32_t SavedCalledContext;
    int32_t SavedCallerContext;
    int32_t IncludedFlags[ContextFileSlots];
    FileObject Files[ContextFileSlots];
    ScriptBlock FirstBlock;
    ScriptBlock* EntryBlock;
    ScriptContext* CalledContext;
    ScriptContext* CallerContext;
    ScriptContext* NextContext;
    ScriptContext* PrevContext;
    // Per-run counter that snapshots store as the context's identity (never a pointer).
    int32_t Identity;
    // The last block of the list from FirstBlock, so a block is appended without a walk; it
    // stands while FirstBlock has a successor (FreeScriptBlocks empties the list whole).
    ScriptBlock* LastBlock;
};

// The two static chain heads: the game's and the one used while a system screen runs.
extern ScriptContext MainScriptContext;
extern ScriptContext SystemScriptContext;

// Head of the current chain: the system screen's in EngineState 400, else the game's.
ScriptContext* CurrentChainHead();

ScriptContext* AllocateContext(ScriptContext* last);
// A fresh block at the end of the context's list (the first block itself while it is unused).
ScriptBlock* AllocateScriptBlock(ScriptContext* context);
void ResetContext(ScriptContext* context);
void ResetBlock(ScriptBlock* block);
int FreeContext(ScriptContext* context);
int FreeScriptBlocks(ScriptBlock* first);
void FreePreTextList(ScriptBlock* block);

ScriptContext* LastContext();
ScriptContext* FindContextOfBlock(const ScriptBlock* block);
int FindFreeFileSlot(const ScriptContext* context);
ScriptContext* FindContextById(ContextId id);
ScriptContext* FindRunningContext(ContextId id);
ScriptContext* FindContextBySavedId(int32_t id);
ScriptBlock* FindBlockBySavedAddress(int32_t identity);

// Runs one recorded creator statement in a blank block carrying `folder`. Only the
// node-creating statements are accepted; anything else returns 0 without running.
int ReplayStatement(const char* folder, ScriptContext* context, const char** cursor);
// 1 when `text` starts with the keyword of a node-creating statement.
int IsNodeCreatingStatement(const char* text);

int MakeContextId(ScriptContext* context);
int BeginBlock(ScriptBlock* block);
int EndBlock(ScriptBlock* block, ScriptContext* context);
int WaitWhilePaused(ScriptContext* context, int entryState);
void SetIntrude(int value);

// Copies `src` into a buffer of `size` bytes; refuses (returns 0, leaves dst empty) when it
// does not fit, so a long name is never cut into another valid one.
int CopyBounded(char* dst, int size, const char* src);
int CopyBounded(char* dst, int size, const char* src, int length);
// Copies the first `length` bytes of `src` into a name field of `size` bytes, cut after
// size - 1 bytes where the field ends; always terminated. Returns the length kept.
int CopyCut(char* dst, int size, const char* src, int length);

} // namespace q2
