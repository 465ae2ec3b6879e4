#pragma once
// The bridge from written #SYSTEM_ / $SYSTEM_ variables to the engine, and the setters that
// keep engine flags and their mirror variables in step.

namespace q2 {

// Applies the variable's effect (the name is looked up from its ninth character on, so '#' and
// '$' spellings share one effect), then pulses SystemVariableEvent around a write of the common
// variable file. 1 when a known name was applied, 0 when the variable does not exist or its
// name is not one of the bridge's (then only the event is set).
int ApplySystemVariable(const char* name);
// Number of names the bridge knows.
int SystemVariableNameCount();
// The name after the prefix of table row i (0..SystemVariableNameCount()-1), null outside.
const char* SystemVariableName(int row);

// SpeedIndex becomes the index clamped to 1..12, mirrored into #SYSTEM_play_speed. 1.
int SetPlaySpeed(int index);
// SkipMode becomes the value (switching on also sets SkipEvent), mirrored into $SYSTEM_skip. 1.
int SetSkip(int on);
// 1 while SkipMode is on, else AutoMode.
int IsSkipOrAutoActive();
// AutoMode follows $SYSTEM_text_auto when that variable exists.
void SyncTextAuto();
// TextHidden becomes the value (0 while TextEraseLock is set), mirrored into $SYSTEM_text_erase.
void SetTextErase(int hide);
// 1 only in the running state with $SYSTEM_menu_enable and $SYSTEM_menu_lock missing or 0.
int CanOpenMenu();
// 1 when $SYSTEM_menu_lock is missing or 0.
int IsMenuUnlocked();
// 1 when the variable existed with a non-zero number, which is then set to 0 (with the event).
int ClearFlagVariable(const char* name);
// After a load: the menu request and lock variables that exist get 0 and an empty text.
void ResetMenuVariables();

} // namespace q2
