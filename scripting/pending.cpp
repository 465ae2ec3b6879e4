#include "scripting/script_thread.h"
#include "scripting/statement_dispatcher.h"
#include "core/engine.h"
#include "scripting/save_slots.h"
#include "scripting/wait_statements.h"

namespace q2 {

int LoadSlot() { return 0; }

void RegisterSoundStatements() {}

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

const char* WaitMoveStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    return TakeArgumentsOnly(block, context, keyword);
}

const char* WaitFadeStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    return TakeArgumentsOnly(block, context, keyword);
}

const char* WaitZoomStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    return TakeArgumentsOnly(block, context, keyword);
}

const char* WaitRotateStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    return TakeArgumentsOnly(block, context, keyword);
}

const char* WaitShakeStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    return TakeArgumentsOnly(block, context, keyword);
}

const char* WaitActionStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    return TakeArgumentsOnly(block, context, keyword);
}

const char* WaitPlayStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    return TakeArgumentsOnly(block, context, keyword);
}

const char* WaitTextStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    return TakeArgumentsOnly(block, context, keyword);
}

} // namespace q2
