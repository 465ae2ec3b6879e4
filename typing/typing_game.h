#pragma once
// The typing game's round: its start from CreateSystem, the per-frame matcher that the text
// node's reveal hands over to, and the game window's procedure while the round runs.
//
// The round's end switches the game window back to the game procedure, which takes
// WindowLock; the matcher and the text's destruction run with SceneLock held, so they only ask
// for the switch, and the UI thread carries it out in the typing procedure (WindowLock is held
// there, SceneLock is not).
#include <cstdint>

#include "platform/window.h"

namespace q2 {

struct ScriptContext;
struct ScriptBlock;
struct TextObject;

// The private message that wakes the UI thread for an asked switch back.
inline constexpr uint32_t MsgTypingSwitchBack = plat::MsgUser + 24;

// 1 when the kind argument of CreateSystem is TYPING (any case, exactly six letters).
int IsTypingKindWord(const char* kind);
// The statement CreateSystem (name, z, kind): the kind TYPING starts a round, any other does
// nothing. A statement handler of the node-statement family.
const char* CreateSystemStatement(ScriptBlock* block, ScriptContext* context, const char* keyword);

// Lays out $SYSTEM_game_typing_string, places the effect nodes, fills the sound lists, creates
// the text node and installs TypingWindowProc. 1 or 0 (nothing started).
int StartTypingRound(ScriptContext* context, ScriptBlock* block, const char* statement,
                     const char* name, int32_t z);

// The text object's update slot: one frame of the round. 1.
int TypingUpdate(TextObject* text);
// Offers one key to the round (from WM_CHAR, accelerators and Enter's bomb).
void TypingKeyInput(uint32_t key);
// Zeroes the typing surface and makes the text node's area dirty.
void ClearTypingSurface(TextObject* text);
// The text object's destroy slot: asks for the game procedure back, then frees the text. 1, or
// 0 for none.
int DestroyTypingText(TextObject** text);

// The game window's procedure during a round.
intptr_t TypingWindowProc(plat::Window* window, uint32_t message, uint64_t wparam, int64_t lparam);

// After a slot was loaded (the load ends by giving the window the game procedure): a round that
// the restore made again gets the typing procedure back. 1 when a round runs, else 0 (nothing
// changed). UI thread.
int ReinstallTypingProcedure();

// Asks for the game procedure back after the frame (any thread, any lock).
void RequestTypingSwitchBack();
// UI thread with WindowLock: carries out an asked switch back of the running round. 1 when done.
int CarryOutTypingSwitchBack();
// A new round: asks made for earlier rounds no longer count.
void BeginTypingSwitchSerial();

} // namespace q2
