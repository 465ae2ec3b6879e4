#pragma once
// Names of the system variables that more than one part of the engine reads or writes. A
// variable's effect is keyed on its name, so every reader and writer spells it from here.

namespace q2 {

inline constexpr char MenuEnableName[] = "$SYSTEM_menu_enable";
inline constexpr char MenuCloseEnableName[] = "$SYSTEM_menu_close_enable";
inline constexpr char MenuSaveEnableName[] = "$SYSTEM_menu_save_enable";
inline constexpr char MenuLoadEnableName[] = "$SYSTEM_menu_load_enable";
inline constexpr char MenuConfigEnableName[] = "$SYSTEM_menu_config_enable";
inline constexpr char BacklogEnableName[] = "$SYSTEM_backlog_enable";
inline constexpr char BackselectLockName[] = "$SYSTEM_backselect_lock";
inline constexpr char SaveLockName[] = "$SYSTEM_save_lock";
inline constexpr char LoadLockName[] = "$SYSTEM_load_lock";
inline constexpr char TextAutoName[] = "$SYSTEM_text_auto";
inline constexpr char TextSpeedName[] = "#SYSTEM_text_speed";
inline constexpr char PlaySpeedName[] = "#SYSTEM_play_speed";
inline constexpr char SavePathName[] = "#SYSTEM_save_path";
inline constexpr char WindowFullName[] = "#SYSTEM_window_full";
inline constexpr char VoiceEnableListName[] = "#SYSTEM_voice_enable_list";
inline constexpr char VoiceEnableAnotherName[] = "#SYSTEM_voice_enable_another";

} // namespace q2
