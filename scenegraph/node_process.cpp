#include "scenegraph/node_process.h"

#include <cstdio>
#include <cstring>

#include "core/engine.h"
#include "core/heap.h"
#include "core/locks.h"
#include "core/thread_list.h"
#include "platform/thread.h"
#include "scripting/script_context.h"

namespace q2 {

namespace {

constexpr uint32_t StopPollMs = 20;

// Waits for the thread to end, polling so that a quit cuts the wait short.
bool wait_for_end(plat::Handle thread) {
    for (uint32_t waited = 0; waited < ProcessStopTimeoutMs; waited += StopPollMs) {
        if (plat::JoinThread(thread, StopPollMs))
            return true;
        if (Core.QuitFlag.load())
            return !plat::IsThreadAlive(thread);
    }
    return !plat::IsThreadAlive(thread);
}

} // namespace

int ReleaseSceneLockFully() {
    int depth = LockDepth(SceneLock);
    for (int i = 0; i < depth; ++i)
        ReleaseLock(SceneLock);
    return depth;
}

void RetakeSceneLock(int depth) {
    for (int i = 0; i < depth && !Core.QuitFlag.load(); ++i)
        AcquireLock(SceneLock);
}

int StopNodeProcess(int32_t, NodeProcess** process) {
    if (!process || !*process)
        return 1;
    NodeProcess* record = *process;
    if (ScriptBlock* block = record->Block) {
        const int depth = ReleaseSceneLockFully();
        block->State = BlockDone;
        if (block->Event != plat::kNoHandle)
            plat::SetEvent(block->Event);
        const plat::Handle thread = block->ProcessThread;
        if (thread != plat::kNoHandle) {
            // The stop is asked first, so that a thread still held at its start sees it as soon
            // as it is let go.
            plat::RequestStop(thread);
            ResumeEngineThread(thread, nullptr);
            if (wait_for_end(thread)) {
                ForgetThread(thread);
                block->ProcessThread = plat::kNoHandle;
            } else {
                std::fprintf(stderr, "process thread of block %s did not stop; left detached\n",
                             block->BlockName);
            }
        }
        RetakeSceneLock(depth);
    }
    std::memset(record, 0, sizeof *record);
    FreeBlock(record);
    *process = nullptr;
    return 1;
}

} // namespace q2
