#include "scripting/script_thread.h"
#include "scripting/statement_dispatcher.h"
#include "core/engine.h"
#include "scripting/save_slots.h"

namespace q2 {

int LoadSlot() { return 0; }

void RegisterTextStatements() {}

void RegisterSoundStatements() {}

int SlotExists(int) { return 0; }

int AppendLastText(int) { return 1; }

} // namespace q2
