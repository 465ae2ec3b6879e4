#include "scripting/script_thread.h"
#include "scripting/statement_dispatcher.h"
#include "scripting/system_variables.h"
#include "core/engine.h"
#include "scripting/save_slots.h"

namespace q2 {

int LoadSlot() { return 0; }

void RegisterPictureStatements() {}

void RegisterNodeStatements() {}

void RegisterTextStatements() {}

void RegisterSoundStatements() {}

void RegisterActionStatements() {}

void RegisterWaitStatements() {}

void RegisterStateStatements() {}

int ApplySystemVariable(const char*) { return 0; }

int SetPlaySpeed(int) { return 1; }

int SetSkip(int on) {
    Core.SkipMode = on ? 1 : 0;
    if (on && Core.SkipEvent.load() != -1)
        plat::SetEvent(Core.SkipEvent.load());
    return 1;
}

int IsSkipOrAutoActive() { return Core.SkipMode.load() ? 1 : Core.AutoMode.load(); }

void SyncTextAuto() {}

void SetTextErase(int hide) { Core.TextHidden = hide && !Core.TextEraseLock.load() ? 1 : 0; }

int CanOpenMenu() { return Core.EngineState.load() == StateRunning ? 1 : 0; }

int IsMenuUnlocked() { return 1; }

int ClearFlagVariable(const char*) { return 0; }

int SlotExists(int) { return 0; }

} // namespace q2
