/*
 * Builds, links, searches and tears down the records a running script lives in: a chain of
 * contexts, each holding a chain of blocks. The engine state picks one of two chains, so the
 * lookups see just the main or the system-screen scripts at a time. A context is allocated and
 * linked first, and MakeContextId then gives it an Id and a node tree. Its blocks pass through
 * BeginBlock and EndBlock as they run, and FreeContext releases events, files, blocks and tree
 * together. The rest copies bounded strings, replays node-creating statements from text and holds
 * a script while the engine is in another state.
 */
#include "scripting/script_context.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/engine.h"
#include "core/heap.h"
#include "core/thread_list.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scripting/script_variable.h"
#include "scripting/statement_dispatcher.h"

namespace q2 {

// The two chain heads are static storage: they are blanked and used again, while every later
// context comes from AllocBlock and goes back through FreeBlock.
ScriptContext MainScriptContext;
ScriptContext SystemScriptContext;

namespace {

// Contexts and blocks draw from this one counter. It starts at 1 because a reset record holds 0.
std::atomic<int32_t> g_next_identity{1};
// ContextIds are handed out in turn over 0..32767, skipping keys still in use.
std::atomic<int32_t> g_next_context_id{0};

int32_t new_identity() {
    return g_next_identity.fetch_add(1);
}

bool is_static_head(const ScriptContext* context) {
    return context == &MainScriptContext || context == &SystemScriptContext;
}

// Looks through both chains, not just the current one, because main contexts keep their Ids while
// the system screen is up.
bool id_in_use(ContextId id) {
    if (FindTreeRoot(id))
        return true;
    for (ScriptContext* head : {&MainScriptContext, &SystemScriptContext})
        for (ScriptContext* c = head; c; c = c->NextContext)
            if (c->InUse && c->Id == id)
                return true;
    return false;
}

void close_event(plat::Handle* event) {
    if (*event != plat::kNoHandle) {
        // Signalled before it is closed, so that a thread waiting on the event is released first.
        plat::SetEvent(*event);
        plat::CloseHandle(*event);
        *event = plat::kNoHandle;
    }
}

} // namespace

// All or nothing: the text with its terminator must fit, or dst becomes empty and the result is 0.
// With size 4, "abc" is copied and "abcd" is refused.
int CopyBounded(char* dst, int size, const char* src, int length) {
    if (!dst || size <= 0)
        return 0;
    dst[0] = 0;
    if (!src || length < 0 || length >= size)
        return 0;
    std::memcpy(dst, src, static_cast<size_t>(length));
    dst[length] = 0;
    return 1;
}

// Keeps what fits and returns the number of bytes kept. With size 4, "abcd" becomes "abc" and
// gives 3; a null or empty source gives an empty string and 0.
int CopyCut(char* dst, int size, const char* src, int length) {
    if (!dst || size <= 0)
        return 0;
    const int kept = src && length > 0 ? std::min(length, size - 1) : 0;
    if (kept > 0)
        std::memcpy(dst, src, static_cast<size_t>(kept));
    dst[kept] = 0;
    return kept;
}

int CopyBounded(char* dst, int size, const char* src) {
    if (!src) {
        if (dst && size > 0)
            dst[0] = 0;
        return 0;
    }
    // The scan stops at size, so a source with no terminator within that range yields length ==
    // size, which the call below refuses.
    size_t length = strnlen(src, static_cast<size_t>(size > 0 ? size : 0));
    return CopyBounded(dst, size, src, static_cast<int>(length));
}

ScriptContext* CurrentChainHead() {
    return Core.EngineState.load() == StateSystemScreen ? &SystemScriptContext : &MainScriptContext;
}

// Overwrites without releasing anything, so the event and the pre-text list must be gone before.
// The handles are set again after the zeroing because their empty value is kNoHandle.
void ResetBlock(ScriptBlock* block) {
    if (!block)
        return;
    std::memset(static_cast<void*>(block), 0, sizeof(ScriptBlock));
    block->ProcessThread = plat::kNoHandle;
    block->Event = plat::kNoHandle;
    block->DeleteObjectsAtEnd = 1;
    block->RunMode = RunModeNormal;
}

void ResetContext(ScriptContext* context) {
    if (!context)
        return;
    std::memset(static_cast<void*>(context), 0, sizeof(ScriptContext));
    ResetBlock(&context->FirstBlock);
    context->InUse = 0;
    // -1 stands for no node tree, since 0 is an Id that MakeContextId can hand out; FreeContext
    // tests for it.
    context->Id = -1;
    context->Thread = plat::kNoHandle;
    context->Event = plat::kNoHandle;
}

// Links the new context directly behind `last`, or behind the head when `last` is null; pass
// LastContext() to append. An unused head is taken first, but only when the insertion point is the
// head itself. The Id stays -1 until MakeContextId runs.
ScriptContext* AllocateContext(ScriptContext* last) {
    ScriptContext* head = CurrentChainHead();
    if (!last)
        last = head;
    ScriptContext* context = nullptr;
    if (!head->InUse && last == head) {
        ResetContext(head);
        context = head;
    } else {
        context = static_cast<ScriptContext*>(AllocBlock(sizeof(ScriptContext)));
        if (!context)
            return nullptr;
        ResetContext(context);
    }
    context->Event = plat::CreateEvent(1);
    if (context->Event == plat::kNoHandle) {
        // A head has no memory to give back. InUse is still 0 here, so the next call can take it
        // again.
        if (!is_static_head(context))
            FreeBlock(context);
        return nullptr;
    }
    context->InUse = 1;
    context->Identity = new_identity();
    if (context != head) {
        context->PrevContext = last;
        context->NextContext = last->NextContext;
        if (last->NextContext)
            last->NextContext->PrevContext = context;
        last->NextContext = context;
    }
    return context;
}

// Appends a block. The first one lives inside the context and is used before anything is
// allocated.
ScriptBlock* AllocateScriptBlock(ScriptContext* context) {
    if (!context)
        return nullptr;
    ScriptBlock* last = &context->FirstBlock;
    // LastBlock is a shortcut to the tail; the loop below still walks on in case blocks follow it.
    if (last->NextBlock && context->LastBlock)
        last = context->LastBlock;
    while (last->NextBlock)
        last = last->NextBlock;
    ScriptBlock* block = nullptr;
    if (last == &context->FirstBlock && !last->InUse) {
        ResetBlock(last);
        block = last;
    } else {
        block = static_cast<ScriptBlock*>(AllocBlock(sizeof(ScriptBlock)));
        if (!block)
            return nullptr;
        ResetBlock(block);
    }
    block->Event = plat::CreateEvent(1);
    if (block->Event == plat::kNoHandle) {
        if (block != &context->FirstBlock)
            FreeBlock(block);
        return nullptr;
    }
    block->InUse = 1;
    block->Identity = new_identity();
    if (block != last) {
        block->PrevBlock = last;
        last->NextBlock = block;
    }
    context->LastBlock = block;
    return block;
}

void FreePreTextList(ScriptBlock* block) {
    if (!block)
        return;
    PreTextEntry* entry = block->PreTexts;
    while (entry) {
        PreTextEntry* next = entry->NextEntry;
        FreeBlock(entry);
        entry = next;
    }
    block->PreTexts = nullptr;
}

// Frees every block behind `first`, but only empties `first` itself, because it is embedded in its
// context.
int FreeScriptBlocks(ScriptBlock* first) {
    if (!first)
        return 0;
    ScriptBlock* block = first->NextBlock;
    while (block) {
        ScriptBlock* next = block->NextBlock;
        FreePreTextList(block);
        close_event(&block->Event);
        FreeBlock(block);
        block = next;
    }
    FreePreTextList(first);
    close_event(&first->Event);
    ResetBlock(first);
    return 1;
}

// The order matters: the thread is forgotten while its handle is still known, and the tree is
// removed while Id still names it. ResetContext wipes both, and the chain links too, so it comes
// after the unlinking.
int FreeContext(ScriptContext* context) {
    if (!context)
        return 0;
    close_event(&context->Event);
    if (context->Thread != plat::kNoHandle)
        ForgetThread(context->Thread);
    context->Thread = plat::kNoHandle;
    if (context->Id != -1)
        RemoveNodeTree(context->Id);
    FreeScriptBlocks(&context->FirstBlock);
    for (FileObject& file : context->Files) {
        // A non-null DataBuffer marks a slot as taken, the same test FindFreeFileSlot uses. An
        // object with its own release operation is released through that.
        if (file.DataBuffer) {
            if (file.FileOpRelease)
                file.FileOpRelease(&file);
            else
                ReleaseFileObject(&file);
        }
    }
    if (context->PrevContext)
        context->PrevContext->NextContext = context->NextContext;
    if (context->NextContext)
        context->NextContext->PrevContext = context->PrevContext;
    ResetContext(context);
    if (!is_static_head(context))
        FreeBlock(context);
    return 1;
}

ScriptContext* LastContext() {
    ScriptContext* c = CurrentChainHead();
    while (c->NextContext)
        c = c->NextContext;
    return c;
}

ScriptContext* FindContextOfBlock(const ScriptBlock* block) {
    if (!block)
        return nullptr;
    for (ScriptContext* c = CurrentChainHead(); c; c = c->NextContext)
        for (const ScriptBlock* b = &c->FirstBlock; b; b = b->NextBlock)
            if (b == block)
                return c;
    return nullptr;
}

int FindFreeFileSlot(const ScriptContext* context) {
    if (!context)
        return -1;
    for (int i = 0; i < ContextFileSlots; ++i)
        if (!context->Files[i].DataBuffer)
            return i;
    return -1;
}

ScriptContext* FindContextById(ContextId id) {
    for (ScriptContext* c = CurrentChainHead(); c; c = c->NextContext)
        if (c->Id == id)
            return c;
    return nullptr;
}

ScriptContext* FindRunningContext(ContextId id) {
    ScriptContext* c = FindContextById(id);
    if (!c || c->Running)
        return c;
    // Follow the chapters it called to the first that runs, else to the last one called.
    int guard = 0;
    // The guard ends the walk after 65536 steps, should the calls form a ring.
    while (c->CalledContext && guard++ < 65536) {
        c = c->CalledContext;
        if (c->Running)
            return c;
    }
    return c;
}

ScriptContext* FindContextBySavedId(int32_t id) {
    for (ScriptContext* c = CurrentChainHead(); c; c = c->NextContext)
        if (c->SavedId == id)
            return c;
    return nullptr;
}

// Takes the first match in chain order. ResetBlock leaves SavedAddress at 0, so a search for 0
// finds the first block with none set.
ScriptBlock* FindBlockBySavedAddress(int32_t identity) {
    for (ScriptContext* c = CurrentChainHead(); c; c = c->NextContext)
        for (ScriptBlock* b = &c->FirstBlock; b; b = b->NextBlock)
            if (b->SavedAddress == identity)
                return b;
    return nullptr;
}

// Gives 1 when the text, after blanks, starts with a listed word followed by an opening
// parenthesis. Blanks include the two-byte Shift-JIS space 0x81 0x40; its second byte is read only
// after the first matched, so the scan stops at the terminator.
int IsNodeCreatingStatement(const char* text) {
    static const char* const kCreators[] = {
        "CreateName",    "CreateAnimation",   "CreateColor",     "CreateProcess", "CreateEffect",
        "CreateTexture", "CreateClipTexture", "CreateFrame",     "CreateMask",    "CreateMovie",
        "CreateCube",    "CreateSound",       "CreateText",      "CreateWindow",  "CreateCamera",
        "CreateChoice",  "CreateBacklog",     "CreateScrollbar", "CreateSystem",  "LoadImage",
        "LoadClipImage", "LoadColor",         "LoadFont",        "LoadText",
    };
    if (!text)
        return 0;
    for (;;) {
        if (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
            ++text;
        else if (static_cast<unsigned char>(text[0]) == 0x81 &&
                 static_cast<unsigned char>(text[1]) == 0x40)
            text += 2;
        else
            break;
    }
    for (const char* word : kCreators) {
        size_t n = std::strlen(word);
        if (std::strncmp(text, word, n) != 0)
            continue;
        const char* after = text + n;
        while (*after == ' ' || *after == '\t' || *after == '\r' || *after == '\n' ||
               (static_cast<unsigned char>(after[0]) == 0x81 &&
                static_cast<unsigned char>(after[1]) == 0x40))
            after += static_cast<unsigned char>(after[0]) == 0x81 ? 2 : 1;
        // The parenthesis rules out longer words: "CreateTexture(" also begins with "CreateText",
        // but "u" follows there, so the loop goes on to the full word.
        if (*after == '(')
            return 1;
    }
    return 0;
}

// Runs one statement in a temporary block that is freed afterwards, with `folder` as its object
// folder. Other statements give 0 and leave the cursor where it was.
int ReplayStatement(const char* folder, ScriptContext* context, const char** cursor) {
    if (!cursor || !*cursor || !IsNodeCreatingStatement(*cursor))
        return 0;
    auto* block = static_cast<ScriptBlock*>(AllocBlock(sizeof(ScriptBlock)));
    if (!block)
        return 0;
    block->ProcessThread = plat::kNoHandle;
    block->Event = plat::kNoHandle;
    int result = 0;
    block->RunMode = RunModeNormal;
    // The keyword alone: a replayed text never calls a user function into this blank block.
    const char* start = SkipScriptBlanks(*cursor);
    // A folder name too long for ObjectFolder stops the replay with the cursor unmoved, as a cut
    // name would denote a different folder.
    if (!folder || CopyBounded(block->ObjectFolder, ObjectFolderSize, folder) || !*folder) {
        *cursor = start;
        result = DispatchKeywordOnly(block, context, cursor);
    }
    FreeBlock(block);
    return result;
}

int MakeContextId(ScriptContext* context) {
    if (!context)
        return 0;
    for (int tries = 0; tries <= 32768; ++tries) {
        // The mask wraps the counter: 32767 is followed by 0. The loop makes enough tries to meet
        // every Id once before it gives up.
        ContextId id = g_next_context_id.fetch_add(1) & 0x7FFF;
        if (id_in_use(id))
            continue;
        context->Id = id;
        return AddNodeTree(id) ? 1 : 0;
    }
    return 0;
}

int BeginBlock(ScriptBlock* block) {
    if (!block)
        return 0;
    block->State = BlockRunning;
    // Process-mode and anonymous blocks run without replacing the name in $SYSTEM_present_process.
    if (block->RunMode == RunModeProcess || block->Kind == BlockKindAnonymous)
        return 1;
    SetTextVariable("$SYSTEM_present_process", block->BlockName);
    return 1;
}

// A process-mode block is left entirely alone: its State stays as it is and no nodes are deleted.
int EndBlock(ScriptBlock* block, ScriptContext* context) {
    if (!block)
        return 0;
    if (block->RunMode == RunModeProcess)
        return 1;
    if (block->Kind != BlockKindAnonymous && IsRenderThreadRunning())
        SetRenderActive(0);
    block->State = BlockDone;
    // With no object folder the pattern "*" is used, applied to this context's Id.
    if (block->DeleteObjectsAtEnd && context)
        DeleteNodes(block->ObjectFolder[0] ? block->ObjectFolder : "*", context->Id);
    return 1;
}

// Returns 0 only when the engine is already quitting or outside the running states on entry. A 1
// can also mean that the wait was broken off by a quit, a state change or the context being
// stopped, so it does not prove that entryState is back.
int WaitWhilePaused(ScriptContext* context, int entryState) {
    auto settled = [entryState](int32_t state) {
        return state == entryState && (state == StateRunning || state == StateSystemScreen);
    };
    int32_t state = Core.EngineState.load();
    if (!IsRunningState(state) || Core.QuitFlag.load())
        return 0;
    if (settled(state))
        return 1;
    for (;;) {
        if (settled(state) || Core.QuitFlag.load() || !IsRunningState(state))
            break;
        // The wait is bounded, so Running and the engine state are looked at again even if no
        // event arrives.
        EngineWait(WaitQuit | WaitStateChanged, plat::kNoHandle, 100);
        if (context && !context->Running)
            break;
        state = Core.EngineState.load();
    }
    return 1;
}

void SetIntrude(int value) {
    SetNumberVariable("$SYSTEM_intrude", value);
}

} // namespace q2
