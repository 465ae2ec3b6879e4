/*
 * Answers both script snapshot calls with failure: a build gives null and size 0, a restore gives
 * 0.
 */
#include "scripting/script_thread.h"
#include "scripting/statement_dispatcher.h"
#include "core/engine.h"
#include "scripting/save_slots.h"
#include "scripting/script_snapshot.h"

namespace q2 {

uint8_t* BuildScriptSnapshot(uint32_t* size) {
    if (size)
        *size = 0;
    return nullptr;
}

int RestoreScriptSnapshot(const uint8_t*, uint32_t) { return 0; }

} // namespace q2
