#include "scripting/script_thread.h"
#include "scripting/statement_dispatcher.h"
#include "core/engine.h"
#include "scripting/save_slots.h"

namespace q2 {

int LoadSlot() { return 0; }


int SlotExists(int) { return 0; }

const char* SaveStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    return TakeArgumentsOnly(block, context, keyword);
}

const char* LoadStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    return TakeArgumentsOnly(block, context, keyword);
}

const char* DeleteSaveFileStatement(ScriptBlock* block, ScriptContext* context,
                                    const char* keyword) {
    return TakeArgumentsOnly(block, context, keyword);
}

} // namespace q2
