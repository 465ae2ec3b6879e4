/*
 * Connects the script's system variables with the engine's settings in both directions.
 * ApplySystemVariable copies a variable, finds the table row for the name behind its prefix, runs
 * the row's effect, then pulses the system-variable event and saves the common values. The setters
 * for speed, skip and hidden text write the value in force back into the variable, so the script
 * sees the result. Variables are changed under the variable lock, which is released before the
 * event is signalled.
 */
#include "scripting/system_variables.h"

#include <cstdint>
#include <cstring>

#include "core/engine.h"
#include "core/string_table.h"
#include "core/system_settings.h"
#include "core/system_variable_names.h"
#include "core/thread_list.h"
#include "core/window_procs.h"
#include "core/windows.h"
#include "graphics/screen.h"
#include "platform/message_box.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "scenegraph/render_thread.h"
#include "scripting/save_slots.h"
#include "scripting/script_loader.h"
#include "scripting/script_variable.h"
#include "sound/sound_device.h"
#include "text/text_settings.h"

namespace q2 {

namespace {

// Characters of "#SYSTEM_" before the part the table matches.
constexpr int SystemPrefixLength = 8;

constexpr char MenuLockName[] = "$SYSTEM_menu_lock";

// The handle is loaded once, so the one tested is the one set. Before the event exists the call
// does nothing.
void SetEventIfMade(const std::atomic<plat::Handle>& event) {
    plat::Handle h = event.load();
    if (h != plat::kNoHandle)
        plat::SetEvent(h);
}

// Writes the number into the variable when it exists; 1 when it did.
int MirrorNumber(const char* name, double number) {
    // Held from the lookup to the write, since v points at the live variable. A missing variable
    // is not created.
    VariableLockGuard guard;
    ScriptVariable* v = FindVariable(name);
    if (!v)
        return 0;
    v->Number = number;
    return 1;
}

// Gives the truncated number itself, not just 0 or 1. A missing variable counts as 0, and so does
// 0.5.
int VariableIsSetTo(const char* name) {
    double number = 0;
    return GetVariableNumber(name, &number) ? TruncateToInt(number) : 0;
}

// What a row reads from the variable: its number, truncated, and its text.
struct RowInput {
    // Borrowed from the caller of ApplySystemVariable, not copied, so an effect must not keep the
    // pointer.
    const char* name;
    // Kept beside n for rows that need the fraction: text_speed divides this one by 1000.0.
    double number;
    int32_t n;
    char text[VariableTextSize];
};

void SetSoundEnable(int kind, const RowInput& in) {
    Settings.SoundEnable[kind] = in.n != 0 ? 1 : 0;
    UpdateTypeVolumes();
}

void SetSoundVolume(int kind, const RowInput& in) {
    // Held within 0 to 1000: 1200 is stored as 1000 and -5 as 0. The variable itself keeps what
    // the script wrote.
    Settings.SoundVolume[kind] = in.n <= 0 ? 0 : (in.n >= 1000 ? 1000 : in.n);
    UpdateTypeVolumes();
}

void ApplyWindowFull(const RowInput& in) {
    const int full = WindowState.FullScreen.load();
    if (!WindowState.GameWindow)
        return;
    // The same command is posted for both directions, so it goes out only when the wanted mode
    // differs from the present one. Values other than 0 and 1 are ignored.
    if ((in.n == 1 && !full) || (in.n == 0 && full))
        plat::PostMessage(WindowState.GameWindow, plat::MsgCommand, CmdFullScreen, 0);
}

// Only setting the lock acts: it ends skip and shows hidden text. Releasing it restores neither.
void ApplyMenuLock(const RowInput& in) {
    if (in.n == 0)
        return;
    if (Core.SkipMode.load())
        SetSkip(0);
    SetTextErase(0);
}

void ApplyLastText(const RowInput& in) {
    // The render thread takes a revealed page's last text under the scene lock.
    LockScene();
    AppendLastText(0);
    for (const char* p = in.text; *p;) {
        const int step = SjisCharLength(p);
        // The casts keep bytes of 0x80 and above from turning negative. A two-byte character is
        // packed with its lead byte high: 0x82 0xA0 is passed on as 0x82A0.
        const unsigned char lead = static_cast<unsigned char>(p[0]);
        AppendLastText(step == 2 ? lead * 256 + static_cast<unsigned char>(p[1]) : lead);
        p += step;
    }
    UnlockScene();
}

void ApplyShowCursor(const RowInput& in) {
    Core.CursorAlwaysShown = in.n;
    if (in.n == 0 || !WindowState.GameWindow)
        return;
    int x = 0;
    int y = 0;
    plat::GetCursorPos(WindowState.GameWindow, &x, &y);
    // A mouse move to the place where the cursor already is lets the window handle the new setting
    // without waiting for the user.
    plat::PostMessage(WindowState.GameWindow, plat::MsgMouseMove, 0, plat::PackPoint(x, y));
}

void ApplyLowThreadPriority(const RowInput& in) {
    // Any other value leaves both the stored flag and the thread's priority alone.
    if (in.n != 0 && in.n != 1)
        return;
    // Stored even when no render thread is found; the priority call below needs its handle.
    Core.LowThreadPriority = in.n;
    plat::Handle render = FindThreadHandle(RenderThreadEntry());
    if (render != plat::kNoHandle)
        plat::SetThreadPriority(render, in.n ? plat::kPriorityBelowNormal : plat::kPriorityNormal);
}

// The message boxes and full-screen switches run on the UI thread: from a script thread the
// switch is posted to the game window, whose procedure does it inside its dispatch.
void ApplyVideoAspectFixed(const RowInput& in) {
    int value = in.n;
    if (value == 1) {
        // A refused 1 returns before the exchange below, so the scaling in use stays as it was
        // although the variable now reads 0.
        if (!Core.HardwareScalingAvailable.load()) {
            ShowResourceMessage(WindowState.GameWindow, StringNoHardwareScaling,
                                plat::kMbOk | plat::kMbIconWarning);
            MirrorNumber(in.name, 0);
            return;
        }
        Core.ScalingMethod = 1;
    } else if (value == 2 || value == 3) {
        Core.ScalingMethod = value;
    } else {
        // An unknown value such as 7 counts as 0: the variable is corrected and scaling is
        // switched off, while ScalingMethod keeps its last value.
        MirrorNumber(in.name, 0);
        value = 0;
    }
    // The exchange yields the old value in the same step as it stores the new one, and the message
    // depends on both: 0 to 2 enters scaled full screen, while 2 to 3 or 2 to 0 reapplies the
    // mode.
    const int before = Core.ScaledFullScreen.exchange(value);
    if (WindowState.FullScreen.load() && WindowState.GameWindow) {
        uint32_t message = MsgReapplyFullScreen;
        if (before == 0 && value != 0)
            message = MsgEnterScaledFullScreen;
        plat::SendMessage(WindowState.GameWindow, message, 0, 0);
    }
    AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
}

using RowEffect = void (*)(const RowInput&);

// The name is the part behind the prefix. A row with an empty effect is still useful: it makes the
// name known, so a change to it is signalled and the common values are saved.
struct BridgeRow {
    const char* name;
    RowEffect effect;
};

// The lookup order is the table order.
const BridgeRow BridgeTable[] = {
    {"play_speed", [](const RowInput& in) { SetPlaySpeed(in.n); }},
    {"sound_bgm", [](const RowInput& in) { SetSoundEnable(SoundSettingBgm, in); }},
    {"sound_se", [](const RowInput& in) { SetSoundEnable(SoundSettingSe, in); }},
    {"sound_voice", [](const RowInput& in) { SetSoundEnable(SoundSettingVoice, in); }},
    {"sound_volume_bgm", [](const RowInput& in) { SetSoundVolume(SoundSettingBgm, in); }},
    {"sound_volume_se", [](const RowInput& in) { SetSoundVolume(SoundSettingSe, in); }},
    {"sound_volume_voice", [](const RowInput& in) { SetSoundVolume(SoundSettingVoice, in); }},
    {"window_full", ApplyWindowFull},
    {"menu_lock", ApplyMenuLock},
    {"backlog_lock", [](const RowInput&) {}},
    {"text_auto", [](const RowInput&) { SyncTextAuto(); }},
    {"text_speed",
     [](const RowInput& in) { Core.TextSpeed = static_cast<float>(in.number / 1000.0); }},
    {"text_erase", [](const RowInput& in) { SetTextErase(in.n != 0 ? 1 : 0); }},
    {"spt_name", [](const RowInput&) {}},
    {"skip", [](const RowInput& in) { SetSkip(in.n); }},
    {"keep_skip", [](const RowInput& in) { Core.KeepSkip = in.n != 0 ? 1 : 0; }},
    {"skip_absolute", [](const RowInput& in) { Core.SkipAbsolute = in.n != 0 ? 1 : 0; }},
    {"voice_enable_list",
     [](const RowInput& in) {
         CopySjisCut(Settings.VoiceEnableList, sizeof(Settings.VoiceEnableList), in.text);
     }},
    {"voice_enable_another", [](const RowInput& in) { Settings.VoiceEnableAnother = in.n; }},
    {"text_interval", [](const RowInput& in) { SetTextInterval(in.n); }},
    {"current_path", [](const RowInput& in) { SetCurrentPath(in.text); }},
    {"auto_wait_per_character", [](const RowInput& in) { Core.AutoWaitPerCharacter = in.n; }},
    {"auto_text_break_voice", [](const RowInput& in) { Core.AutoTextBreakVoice = in.n; }},
    {"click_break_voice", [](const RowInput& in) { Core.ClickBreakVoice = in.n; }},
    {"save_last_select", [](const RowInput& in) { Core.SaveLastSelect = in.n; }},
    {"last_text", ApplyLastText},
    {"show_cursor", ApplyShowCursor},
    {"break_play_movie", [](const RowInput& in) { Core.BreakPlayMovie = in.n; }},
    {"low_thread_priority", ApplyLowThreadPriority},
    {"text_erase_lock",
     [](const RowInput& in) {
         // Stored before the text is shown, so a hide requested from then on is already refused by
         // SetTextErase.
         Core.TextEraseLock = in.n;
         if (in.n != 0)
             SetTextErase(0);
     }},
    {"skip_lock",
     [](const RowInput& in) {
         // Locking ends a running skip here. Unlike SetTextErase with its lock, SetSkip does not
         // look at SkipLock itself.
         Core.SkipLock = in.n;
         if (in.n != 0)
             SetSkip(0);
     }},
    {"video_aspect_fixed", ApplyVideoAspectFixed},
    {"save_lock", [](const RowInput& in) { Core.SaveLock = in.n; }},
    {"load_lock", [](const RowInput& in) { Core.LoadLock = in.n; }},
    {"script_close", [](const RowInput& in) { SetCloseScriptPath(in.text); }},
    {"position_x_text_icon", [](const RowInput& in) { Core.TextIconPositionX = in.n; }},
    {"position_y_text_icon", [](const RowInput& in) { Core.TextIconPositionY = in.n; }},
};

constexpr int BridgeRowCount = static_cast<int>(sizeof(BridgeTable) / sizeof(BridgeTable[0]));

// ResetMenuVariables sets the number of each of these to 0 and empties its text.
const char* const MenuRequestVariables[] = {
    MenuEnableName,      BacklogEnableName,           "$SYSTEM_menu_back_select",
    MenuLoadEnableName,  MenuSaveEnableName,          MenuConfigEnableName,
    MenuCloseEnableName, "$SYSTEM_menu_reset_enable", SaveLockName,
    LoadLockName,
};

} // namespace

int SystemVariableNameCount() {
    return BridgeRowCount;
}

// Rows count from 0; an index outside the table gives null. The name comes without its prefix.
const char* SystemVariableName(int row) {
    return row >= 0 && row < BridgeRowCount ? BridgeTable[row].name : nullptr;
}

// Returns 1 only when a row's effect ran. A null name or a missing variable gives 0 without a
// signal.
int ApplySystemVariable(const char* name) {
    if (!name)
        return 0;
    // The effect works from this copy with no variable lock held here, so it can call SetSkip or
    // MirrorNumber, which take the lock themselves.
    ScriptVariable entry;
    if (!ReadVariable(name, &entry))
        return 0;
    // Only the length of the prefix is tested, not its characters: "#SYSTEM_skip" and
    // "$SYSTEM_skip" both give "skip". A name shorter than eight characters gives an empty key,
    // which matches no row.
    const char* key =
        strnlen(name, SystemPrefixLength) == SystemPrefixLength ? name + SystemPrefixLength : "";
    const BridgeRow* row = nullptr;
    for (const BridgeRow& r : BridgeTable) {
        if (std::strcmp(r.name, key) == 0) {
            row = &r;
            break;
        }
    }
    // A name without a row still wakes the waiters, but nothing is saved.
    if (!row) {
        SignalSystemVariable();
        return 0;
    }
    RowInput in;
    in.name = name;
    in.number = entry.Number;
    in.n = TruncateToInt(entry.Number);
    std::memcpy(in.text, entry.Text, sizeof(in.text));
    // Effects such as ApplyLastText read up to the terminating zero, so one is forced inside the
    // buffer.
    in.text[sizeof(in.text) - 1] = 0;
    row->effect(in);

    // Waiters see the pulse while the common file is written, then it is cleared again.
    SignalSystemVariable();
    SaveCommonValues();
    plat::Handle e = Core.SystemVariableEvent.load();
    if (e != plat::kNoHandle)
        plat::ResetEvent(e);
    return 1;
}

int SetPlaySpeed(int index) {
    // Limits the index to 1 through SkipSpeedIndex, so 0 becomes 1. The limited value is what the
    // variable receives.
    const int clamped = index <= 0 ? 1 : (index > SkipSpeedIndex ? SkipSpeedIndex : index);
    Core.SpeedIndex = clamped;
    if (MirrorNumber(PlaySpeedName, clamped))
        SignalSystemVariable();
    return 1;
}

int SetSkip(int on) {
    // Set before the event, so that a woken waiter finds skip already on. Turning skip off does
    // not touch the event.
    Core.SkipMode = on;
    if (on)
        SetEventIfMade(Core.SkipEvent);
    bool changed = false;
    {
        VariableLockGuard guard;
        ScriptVariable* v = FindVariable("$SYSTEM_skip");
        // When the script itself wrote the value, the variable already agrees and no signal is
        // sent here; ApplySystemVariable sends its own.
        if (v && TruncateToInt(v->Number) != on) {
            v->Number = on;
            changed = true;
        }
    }
    if (changed)
        SignalSystemVariable();
    return 1;
}

int IsSkipOrAutoActive() {
    // Skip gives 1, whereas auto mode gives its stored number, so callers should test for
    // non-zero.
    return Core.SkipMode.load() ? 1 : Core.AutoMode.load();
}

void SyncTextAuto() {
    double number = 0;
    // Without the variable AutoMode keeps its value and nothing is signalled.
    if (!GetVariableNumber(TextAutoName, &number))
        return;
    Core.AutoMode = TruncateToInt(number);
    SignalSystemVariable();
}

void SetTextErase(int hide) {
    // The lock turns a hide into a show; showing is possible at any time.
    const int hidden = hide == 0 || Core.TextEraseLock.load() ? 0 : hide;
    // Hideable nodes and the click-wait icon come and go with the flag: the whole screen is
    // drawn again, under the scene lock so that no frame draws half of it with the old flag.
    LockScene();
    if (Core.TextHidden.exchange(hidden) != hidden)
        AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
    UnlockScene();
    // Written back even when the flag did not change: if the script sets 1 while the lock is on,
    // the variable returns to 0.
    if (MirrorNumber("$SYSTEM_text_erase", hidden ? 1 : 0))
        SignalSystemVariable();
}

// A non-zero value in either variable blocks the menu. Missing variables count as 0 and do not.
int CanOpenMenu() {
    return Core.EngineState.load() == StateRunning && VariableIsSetTo(MenuEnableName) == 0 &&
                   VariableIsSetTo(MenuLockName) == 0
               ? 1
               : 0;
}

int IsMenuUnlocked() {
    return VariableIsSetTo(MenuLockName) == 0 ? 1 : 0;
}

// Test and clear happen under one lock, so of two threads asking at once only one gets 1. Any
// non-zero number counts as set, even 0.5, which VariableIsSetTo would read as 0.
int ClearFlagVariable(const char* name) {
    bool cleared = false;
    {
        VariableLockGuard guard;
        ScriptVariable* v = FindVariable(name);
        if (v && v->Number != 0) {
            v->Number = 0;
            cleared = true;
        }
    }
    if (!cleared)
        return 0;
    SignalSystemVariable();
    return 1;
}

void ResetMenuVariables() {
    for (const char* name : MenuRequestVariables) {
        bool reset = false;
        {
            // The lock is taken anew for each name and released before its signal, so other
            // threads may run between two resets. A variable that was already 0 is signalled as
            // well.
            VariableLockGuard guard;
            if (ScriptVariable* v = FindVariable(name)) {
                v->Number = 0;
                v->Text[0] = 0;
                reset = true;
            }
        }
        if (reset)
            SignalSystemVariable();
    }
}

} // namespace q2
