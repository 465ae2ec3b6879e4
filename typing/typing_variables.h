/*
 * Names the script variables through which a typing round and the scripts share settings, counts
 * and state. The code reads and writes them by these names, so the text must match the scripts'
 * own spelling.
 */
#pragma once
// The script variables of a typing round.
#include <cstdint>

namespace q2 {

inline constexpr char TypingStringName[] = "$SYSTEM_game_typing_string";
// Nonzero lets the round run; TypingUpdate writes 0 here when the round ends.
inline constexpr char TypingEnableName[] = "$SYSTEM_game_typing_enable";
inline constexpr char TypingCountName[] = "$SYSTEM_game_typing_count";
inline constexpr char TypingCountMissName[] = "$SYSTEM_game_typing_count_miss";
inline constexpr char TypingCountCorrectName[] = "$SYSTEM_game_typing_count_correct";
inline constexpr char TypingTextWidthName[] = "$SYSTEM_game_typing_text_width";
inline constexpr char TypingEffectGoodName[] = "$SYSTEM_game_typing_effect_good";
inline constexpr char TypingEffectBadName[] = "$SYSTEM_game_typing_effect_bad";
inline constexpr char TypingVoiceName[] = "$SYSTEM_game_typing_voice";
inline constexpr char TypingKeyTouchName[] = "$SYSTEM_game_typing_keytouch";
inline constexpr char TypingMissTouchName[] = "$SYSTEM_game_typing_misstouch";
// Nonzero holds the round still, and Enter then counts as a click press instead of a bomb.
inline constexpr char TypingLockName[] = "$SYSTEM_game_typing_lock";
inline constexpr char TypingBombName[] = "#SYSTEM_game_typing_bomb";
// The value 2 turns the good effects off; a missing variable reads as 0 and leaves them on.
inline constexpr char TypingEffectEnableName[] = "#SYSTEM_typing_effect_enable";

// Every variable of the table above, in its order.
inline constexpr const char* TypingVariableNames[] = {
    TypingStringName,       TypingEnableName,       TypingCountName,      TypingCountMissName,
    TypingCountCorrectName, TypingTextWidthName,    TypingEffectGoodName, TypingEffectBadName,
    TypingVoiceName,        TypingKeyTouchName,     TypingMissTouchName,  TypingLockName,
    TypingBombName,         TypingEffectEnableName,
};

// The variable's number truncated toward zero; 0 when it does not exist.
int32_t TypingVariableInt(const char* name);

} // namespace q2
