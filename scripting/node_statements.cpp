// The statements of nodes without a picture of their own: groups, windows, cameras and process
// nodes running a block on a thread of their own.
#include <cstring>

#include "core/engine.h"
#include "core/text_helpers.h"
#include "core/thread_list.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "scenegraph/node_creation.h"
#include "scripting/node_statement_frame.h"
#include "scripting/script_thread.h"
#include "scripting/statement_dispatcher.h"
#include "typing/typing_game.h"

namespace q2 {

namespace {

// A name node has no position, so the key and folder are passed directly instead of through
// StatementNodeArgs. A name that cannot be qualified creates nothing, and the statement still ends
// normally.
const char* CreateNameStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateName"))
        return RefuseStatement(&f);
    const char* name = TakeLastArgument(&f, ArgumentText);
    char path[ObjectNameSize];
    if (QualifyArgumentName(&f, name, path))
        CreateNameNode(path, f.Creator, StatementTreeKey(f), StatementFolder(f));
    return EndStatement(&f);
}

const char* CreateWindowStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateWindow"))
        return RefuseStatement(&f);
    const PlacedNodeArguments placed = TakePlacedNodeArguments(&f);
    const char* width = TakeArgument(&f, ArgumentPlain);
    const char* height = TakeArgument(&f, ArgumentPlain);
    const char* propagate = TakeLastArgument(&f, ArgumentPlain);
    char path[ObjectNameSize];
    // Both sizes must be integer texts before the name is qualified; otherwise no window is made.
    // The propagate text is handed on unchecked.
    if (IsIntegerText(width) && IsIntegerText(height) &&
        QualifyArgumentName(&f, placed.Name, path)) {
        CreateWindowNode(propagate, width, height, StatementNodeArgs(f, path, placed));
    }
    return EndStatement(&f);
}

// The order here is name, x, y, z, with z last, so TakePlacedNodeArguments, which reads z second,
// does not fit. The z text goes to the creator on its own, and the z slot of the common arguments
// is left null.
const char* CreateCameraStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateCamera"))
        return RefuseStatement(&f);
    const char* name = TakeArgument(&f, ArgumentText);
    const char* x = TakeArgument(&f, ArgumentPlain);
    const char* y = TakeArgument(&f, ArgumentPlain);
    const char* z = TakeLastArgument(&f, ArgumentPlain);
    char path[ObjectNameSize];
    if (IsIntegerText(z) && QualifyArgumentName(&f, name, path)) {
        CreateCameraNode(z, StatementNodeArgs(f, path, nullptr, x, y));
    }
    return EndStatement(&f);
}

// The first cut or function of the context with that name.
ScriptBlock* find_process_block(ScriptContext* context, const char* name) {
    if (!context || !name)
        return nullptr;
    // The chain starts with the block stored inside the context itself, so it has at least one
    // entry. Blocks not in use stay linked and are passed over, as are blocks of other kinds that
    // bear the name.
    for (ScriptBlock* b = &context->FirstBlock; b; b = b->NextBlock)
        if (b->InUse && (b->Kind == BlockKindCut || b->Kind == BlockKindFunction) &&
            StringsEqual(b->BlockName, name))
            return b;
    return nullptr;
}

// True while the engine state lies from StateRunning up to 511, no quit is flagged and no stop of
// the script is requested. The wait below tests it on each round, so a shutdown ends the wait even
// if the process never reaches its begin.
bool engine_running() {
    const int32_t state = Core.EngineState.load();
    return state >= StateRunning && state < 512 && !Core.QuitFlag.load() && !ScriptStopRequested();
}

// Lets the new process run up to its begin: label (or its end), resuming its thread whenever it
// is held, one frame time per look.
void wait_for_process_begin(ScriptBlock* process) {
    const ScreenRecord& screen = Screen();
    while (engine_running()) {
        // The state is read before the thread is touched: a process already at its begin must stay
        // held there and not be resumed past it.
        const BlockState state = process->State.load();
        if (state == BlockDone || state == BlockProcessAtBegin || state == BlockProcessEnded)
            return;
        if (GetThreadState(process->ProcessThread, nullptr) != ThreadRunning)
            ResumeEngineThread(process->ProcessThread, nullptr);
        // The index is wrapped to the table size. An entry of 33 sleeps 33 ms; an entry of 0 or
        // less falls back to 16 ms, so the loop does not spin.
        int32_t frame = screen.FrameTimes[screen.FrameRateIndex % FrameTableSize];
        plat::SleepMs(frame > 0 ? static_cast<uint32_t>(frame) : 16u);
    }
}

// Finds the block, prepares it, starts its thread, makes the node that stands for it and then
// waits for its begin. An unknown block, an unusable name or a thread that does not start ends the
// statement without a node.
const char* CreateProcessStatement(ScriptBlock* block, ScriptContext* context,
                                   const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateProcess"))
        return RefuseStatement(&f);
    const PlacedNodeArguments placed = TakePlacedNodeArguments(&f);
    const char* blockName = TakeLastArgument(&f, ArgumentText);
    ScriptBlock* process = find_process_block(context, blockName);
    char path[ObjectNameSize];
    if (!process || !QualifyArgumentName(&f, placed.Name, path))
        return EndStatement(&f);
    // A block runs on one thread at a time: a live process keeps its folder and position.
    if (process->ProcessThread != plat::kNoHandle && plat::IsThreadAlive(process->ProcessThread))
        return EndStatement(&f);
    // While loading, the block keeps the folder, position and state it already has. Otherwise it
    // is set to start afresh, and this must come before the thread starts: a BlockProcessEnded
    // left from an earlier run would make the wait below return at once.
    if (Core.EngineState.load() != StateLoading) {
        // The node's own path becomes the block's folder, which StatementFolder then hands out for
        // frames of this block.
        std::memcpy(process->ObjectFolder, path, ObjectFolderSize);
        process->ResumePos = process->BodyStart;
        process->State = BlockProcessCreated;
        if (process->Event != plat::kNoHandle)
            plat::ResetEvent(process->Event);
    }
    const plat::Handle thread = StartProcessThread(process, 0);
    if (thread == plat::kNoHandle)
        return EndStatement(&f);
    if (!CreateProcessNode(process, StatementNodeArgs(f, path, placed))) {
        // The held thread has nothing to run for: it is let go with its stop asked.
        if (plat::IsThreadAlive(thread)) {
            // The stop is requested before the resume, so the thread already finds it when it
            // wakes.
            plat::RequestStop(thread);
            ResumeEngineThread(thread, nullptr);
        }
        return EndStatement(&f);
    }
    if (process->State.load() != BlockDone)
        wait_for_process_begin(process);
    return EndStatement(&f);
}

} // namespace

// The handlers defined above have internal linkage, so this registration is how the dispatcher
// reaches them by keyword.
void RegisterNodeStatements() {
    SetStatementHandler("CreateName", CreateNameStatement);
    SetStatementHandler("CreateWindow", CreateWindowStatement);
    SetStatementHandler("CreateCamera", CreateCameraStatement);
    SetStatementHandler("CreateProcess", CreateProcessStatement);
    SetStatementHandler("CreateSystem", CreateSystemStatement);
}

} // namespace q2
