#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/file_object.h"

// The settings read from ./system/System.ini at every game start, and the save folder.

namespace q2 {

// Sections of System.ini (Shift-JIS).
inline constexpr const char* IniSectionProduct = "\x83\x76\x83\x8D\x83\x5F\x83\x4E\x83\x67";
inline constexpr const char* IniSectionSave = "\x83\x5A\x81\x5B\x83\x75";
inline constexpr const char* IniSectionScript = "\x83\x58\x83\x4E\x83\x8A\x83\x76\x83\x67";
inline constexpr const char* IniSectionFont = "\x83\x74\x83\x48\x83\x93\x83\x67";
inline constexpr const char* IniSectionSound = "\x83\x54\x83\x45\x83\x93\x83\x68";
inline constexpr const char* IniSectionVoice = "\x83\x7B\x83\x43\x83\x58";
inline constexpr const char* IniSectionWindow =
    "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45";                                   // ウィンドウ
inline constexpr const char* IniSectionMenu = "\x83\x81\x83\x6a\x83\x85\x81\x5b"; // メニュー
inline constexpr const char* IniSectionIcon = "\x83\x41\x83\x43\x83\x52\x83\x93"; // アイコン
inline constexpr const char* IniSectionText = "\x83\x65\x83\x4C\x83\x58\x83\x67"; // テキスト
inline constexpr const char* IniSectionBacklog =
    "\x83\x6F\x83\x62\x83\x4E\x83\x8D\x83\x4F"; // バックログ

inline constexpr const char* SystemIniPath = "./system/System.ini";
// The default font face.
inline constexpr const char* DefaultFontFace =
    "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";

// Index of the three sound kinds in SoundEnable, SoundVolume, SoundPan, SoundFrequency.
enum SoundSettingIndex : int { SoundSettingVoice = 0, SoundSettingSe = 1, SoundSettingBgm = 2 };

struct SystemSettings {
    char StartScriptPath[FilePathCapacity];
    char CurrentPath[FilePathCapacity];
    char SavePath[FilePathCapacity];
    char MenuScriptPath[FilePathCapacity];
    char SaveScriptPath[FilePathCapacity];
    char LoadScriptPath[FilePathCapacity];
    char ConfigScriptPath[FilePathCapacity];
    char BackScriptPath[FilePathCapacity];
    char CloseScriptPath[FilePathCapacity];
    char ResetScriptPath[FilePathCapacity];
    char ProductBrand[256];
    char ProductName[512];
    char ProductVersion[256];
    char FontFace[256];
    int32_t FontSize;
    int32_t FontColour;        // 0xRRGGBB
    int32_t FontOutlineColour; // 0xRRGGBB
    int32_t FontStyle;
    int32_t FontWeight;
    int32_t SoundEnable[3]; // order voice, SE, BGM
    int32_t SoundVolume[3]; // 0..1000
    int32_t SoundPan[3];
    int32_t SoundFrequency[3]; // per mille
    int32_t VoiceEnableAnother;
    char VoicePath[256];
    char VoiceAllNames[256];
    char VoiceEnableList[256];
};

// The one settings record of the run.
extern SystemSettings Settings;

// The variable store as the settings see it. The store registers itself; until then (and for
// any null member) reads find nothing, writes do nothing and InitVariables succeeds.
struct SystemVariableAccess {
    // Create the store with its common variables; 0 makes LoadSystemIni fail.
    int (*InitVariables)();
    // 1 when the global variable (full name, e.g. "#SYSTEM_sound_se") exists.
    int (*VariableExists)(const char* name);
    // 1 when it exists, with its number (a text variable gives its number value).
    int (*GetVariableNumber)(const char* name, int32_t* value);
    // 1 when it exists, with its text, bounded and terminated in outSize bytes.
    int (*GetVariableText)(const char* name, char* out, size_t outSize);
    // Create or replace as a number or a text. 1/0.
    int (*SetVariableNumber)(const char* name, int32_t value);
    int (*SetVariableText)(const char* name, const char* text);
};
void RegisterSystemVariableAccess(const SystemVariableAccess& access);

// Read System.ini into Settings, decide and create the save folder, create the variable store
// and the mirrored #SYSTEM_ variables. 0 only when the variable store cannot be made.
int LoadSystemIni();

// Loads System.ini and reads one text value of it (ReadIniValue's rules). 1 when found; out is
// zero-filled either way.
int ReadSystemIniText(const char* section, const char* key, char* out, int outSize);
// 1 when the text is exactly the four letters of "true" in any mix of case.
int IsTrueText(const char* text);

// The section readers, given the loaded System.ini (a record without data reads as no keys).
int ReadProductSection(FileObject* ini);
int ReadSaveSection(FileObject* ini);
int ReadScriptSection(FileObject* ini);
int ReadFontSection(FileObject* ini);
int ReadSoundSection(FileObject* ini);
int ReadVoiceSection(FileObject* ini);

// The save folder rule: application data folder/brand/name/version, "./save" without a full
// product setting; when that cannot be made, the documents folder in its place ("save" inside
// it without product setting), said once on stderr with the reason. A save folder that stands in
// the data folder but is broken in place (a file, a link to nothing, a folder the player cannot
// read, or "common" or "images" that cannot be made) is kept: its saves are refused with their
// reason rather than made elsewhere. Fills Settings.SavePath; 1 when the folder exists
// afterwards.
int DecideSavePath();

// The part of SavePath that the system gave, to be used exactly as it stands: the application
// data or documents folder it was decided under (the product names below it are the game's own
// names, matched as those are), or the whole SavePath when it was set otherwise.
std::string SaveFolderGivenBySystem();

// 1 when the text can stand as one folder name: non-empty, no "\" or "/", no leading ".".
int IsSafePathComponent(const char* text);

// The SetFont statement's settings. Returns 1.
int SetFontSettings(const char* face, int32_t size, int32_t colour, int32_t outlineColour,
                    int32_t weight, int32_t style);
// 0 for null or a text of 260 bytes or more, else 1.
int SetCurrentPath(const char* text);
// The path a data file's name stands for: a name beginning with "file:" as it stands after the
// prefix, any other behind CurrentPath. Cut at size (a cut path then binds to no file).
void DataFilePath(const char* name, char* out, size_t size);
// Null or empty clears; texts of 260 bytes or more are ignored. Returns 1.
int SetCloseScriptPath(const char* text);
// Whether a character's voice plays, from VoiceAllNames, VoiceEnableList, VoiceEnableAnother.
int IsVoiceEnabledFor(const char* name);

} // namespace q2
