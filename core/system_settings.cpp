#include "core/system_settings.h"

#include "core/engine.h"
#include "core/system_variable_names.h"
#include "core/text_helpers.h"
#include "platform/fs.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "scripting/save_slots.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace q2 {

SystemSettings Settings;

namespace {

SystemVariableAccess Variables{};

int InitVariablesVia() {
    return Variables.InitVariables ? Variables.InitVariables() : 1;
}

bool VariableExists(const char* name) {
    return Variables.VariableExists && Variables.VariableExists(name);
}

bool GetNumber(const char* name, int32_t* value) {
    return Variables.GetVariableNumber && Variables.GetVariableNumber(name, value);
}

bool GetText(const char* name, char* out, size_t outSize) {
    return Variables.GetVariableText && Variables.GetVariableText(name, out, outSize);
}

void SetNumber(const char* name, int32_t value) {
    if (Variables.SetVariableNumber)
        Variables.SetVariableNumber(name, value);
}

void SetText(const char* name, const char* text) {
    if (Variables.SetVariableText)
        Variables.SetVariableText(name, text);
}

const char* IniDataOf(FileObject* ini) {
    return ini ? ini->DataBuffer : nullptr;
}

// A text value into a field: replaced only when the key is there and the value fits.
template <size_t N>
bool ReadTextField(FileObject* ini, const char* section, const char* key, char (&field)[N]) {
    char work[1024];
    if (!ReadIniValue(IniDataOf(ini), section, key, work, sizeof work, IniText))
        return false;
    size_t length = std::strlen(work);
    if (length >= N)
        return false;
    std::memcpy(field, work, length + 1);
    return true;
}

int32_t ReadIntegerOr(FileObject* ini, const char* section, const char* key, int32_t fallback) {
    int32_t value = 0;
    if (ReadIniValue(IniDataOf(ini), section, key, &value, sizeof value, IniInteger))
        return value;
    return fallback;
}

int32_t ReadColourOr(FileObject* ini, const char* key, int32_t fallback) {
    char text[64];
    uint32_t colour = 0;
    if (ReadIniValue(IniDataOf(ini), IniSectionFont, key, text, sizeof text, IniText) &&
        ParseColour(text, &colour, nullptr))
        return static_cast<int32_t>(colour & 0xFFFFFF);
    return fallback;
}

template <size_t N> void CopyBounded(char (&field)[N], const char* text) {
    size_t length = text ? std::strlen(text) : 0;
    if (length >= N)
        length = N - 1;
    if (length)
        std::memcpy(field, text, length);
    field[length] = 0;
}

// Whether needle occurs in text starting at a character boundary.
bool ContainsText(const char* text, const char* needle) {
    size_t length = std::strlen(needle);
    for (size_t i = 0; text[i];) {
        if (std::strncmp(text + i, needle, length) == 0)
            return true;
        i += (plat::SjisCharBytes(static_cast<unsigned char>(text[i])) == 2 && text[i + 1]) ? 2 : 1;
    }
    return false;
}

// "<folder>/<a>/<b>/<c>" into SavePath when it fits.
bool SetSavePathUnder(const std::string& folder, const char* a, const char* b, const char* c) {
    std::string path = folder;
    for (const char* part : {a, b, c})
        if (part)
            path += std::string("/") + part;
    if (folder.empty() || path.size() >= sizeof Settings.SavePath)
        return false;
    std::memcpy(Settings.SavePath, path.c_str(), path.size() + 1);
    return true;
}

bool ProductNamesUsable() {
    return IsSafePathComponent(Settings.ProductBrand) &&
           IsSafePathComponent(Settings.ProductName) &&
           IsSafePathComponent(Settings.ProductVersion);
}

} // namespace

void RegisterSystemVariableAccess(const SystemVariableAccess& access) {
    Variables = access;
}

int IsSafePathComponent(const char* text) {
    if (!text || !text[0] || text[0] == '.')
        return 0;
    for (size_t i = 0; text[i];) {
        if (text[i] == '/' || text[i] == '\\')
            return 0;
        i += (plat::SjisCharBytes(static_cast<unsigned char>(text[i])) == 2 && text[i + 1]) ? 2 : 1;
    }
    return 1;
}

int ReadProductSection(FileObject* ini) {
    ReadTextField(ini, IniSectionProduct, "bland", Settings.ProductBrand);
    ReadTextField(ini, IniSectionProduct, "name", Settings.ProductName);
    ReadTextField(ini, IniSectionProduct, "version", Settings.ProductVersion);
    return 1;
}

int DecideSavePath() {
    Settings.SavePath[0] = 0;
    const bool named = ProductNamesUsable();
    std::string appData;
    bool placed = false;
    if (named && plat::GetApplicationDataFolder(appData))
        placed = SetSavePathUnder(appData, Settings.ProductBrand, Settings.ProductName,
                                  Settings.ProductVersion);
    if (!named)
        placed = SetSavePathUnder(".", "save", nullptr, nullptr);
    if (placed && MakeSaveFolders(0))
        return 1;
    // The documents folder takes the place; never the documents folder itself.
    std::string documents;
    if (plat::GetDocumentsFolder(documents) &&
        (named ? SetSavePathUnder(documents, Settings.ProductBrand, Settings.ProductName,
                                  Settings.ProductVersion)
               : SetSavePathUnder(documents, "save", nullptr, nullptr)) &&
        MakeSaveFolders(0))
        return 1;
    if (!placed)
        SetSavePathUnder(".", "save", nullptr, nullptr);
    return MakeSaveFolders(0);
}

int ReadSaveSection(FileObject* ini) {
    char enable[IniValueLimit];
    if (ReadIniValue(IniDataOf(ini), IniSectionSave, "enable", enable, sizeof enable, IniText))
        Core.SaveEnabled = IsTrueText(enable) ? 1 : 0;
    DecideSavePath();
    if (VariableExists(SavePathName))
        SetText(SavePathName, Settings.SavePath);
    MakeSaveFolders(0);
    // Before the common values are read: a killed save may still have to put them in place.
    RecoverSaveFolder();
    return 1;
}

int ReadScriptSection(FileObject* ini) {
    struct ScriptKey {
        const char* key;
        char* field;
    };
    const ScriptKey keys[] = {
        {"menu", Settings.MenuScriptPath},   {"save", Settings.SaveScriptPath},
        {"load", Settings.LoadScriptPath},   {"config", Settings.ConfigScriptPath},
        {"back", Settings.BackScriptPath},   {"close", Settings.CloseScriptPath},
        {"reset", Settings.ResetScriptPath},
    };
    for (const ScriptKey& k : keys) {
        char value[IniValueLimit];
        if (!ReadIniValue(IniDataOf(ini), IniSectionScript, k.key, value, sizeof value, IniText))
            continue;
        k.field[0] = 0;
        if (std::strlen(value) >= FilePathCapacity)
            continue;
        FileObject script;
        if (OpenFileObject(&script, value) && script.FileOpOpen(&script))
            std::memcpy(k.field, value, std::strlen(value) + 1);
        script.FileOpRelease(&script);
    }
    if (!Settings.StartScriptPath[0])
        ReadTextField(ini, IniSectionScript, "start", Settings.StartScriptPath);
    return 1;
}

int ReadFontSection(FileObject* ini) {
    if (!ReadTextField(ini, IniSectionFont, "face", Settings.FontFace))
        CopyBounded(Settings.FontFace, DefaultFontFace);
    Settings.FontSize = ReadIntegerOr(ini, IniSectionFont, "size", 16);
    Settings.FontWeight = ReadIntegerOr(ini, IniSectionFont, "weight", 400);
    Settings.FontColour = ReadColourOr(ini, "inline", 0xFFFFFF);
    Settings.FontOutlineColour = ReadColourOr(ini, "outline", 0);
    Settings.FontStyle = 0;
    return 1;
}

int ReadSoundSection(FileObject* ini) {
    struct SoundKind {
        int index;
        const char* enableName;
        const char* volumeKey;
        const char* defaultName;
        const char* volumeName;
    };
    const SoundKind kinds[] = {
        {SoundSettingBgm, "#SYSTEM_sound_bgm", "bgm_volume", "#SYSTEM_sound_volume_bgm_default",
         "#SYSTEM_sound_volume_bgm"},
        {SoundSettingSe, "#SYSTEM_sound_se", "se_volume", "#SYSTEM_sound_volume_se_default",
         "#SYSTEM_sound_volume_se"},
        {SoundSettingVoice, "#SYSTEM_sound_voice", "voice_volume",
         "#SYSTEM_sound_volume_voice_default", "#SYSTEM_sound_volume_voice"},
    };
    for (const SoundKind& kind : kinds) {
        int32_t enable = 1;
        if (!(VariableExists(kind.enableName) && GetNumber(kind.enableName, &enable))) {
            enable = 1;
            SetNumber(kind.enableName, 1);
            SignalSystemVariable();
        }
        int32_t volume = ReadIntegerOr(ini, IniSectionSound, kind.volumeKey, 1000);
        SetNumber(kind.defaultName, volume);
        SignalSystemVariable();
        int32_t stored = 0;
        if (VariableExists(kind.volumeName) && GetNumber(kind.volumeName, &stored)) {
            volume = stored;
        } else {
            SetNumber(kind.volumeName, volume);
            SignalSystemVariable();
        }
        Settings.SoundEnable[kind.index] = enable;
        Settings.SoundVolume[kind.index] = volume;
        Settings.SoundPan[kind.index] = 0;
        Settings.SoundFrequency[kind.index] = 1000;
    }
    return 1;
}

int ReadVoiceSection(FileObject* ini) {
    if (!ReadTextField(ini, IniSectionVoice, "all_name", Settings.VoiceAllNames))
        Settings.VoiceAllNames[0] = 0;
    if (!ReadTextField(ini, IniSectionVoice, "path", Settings.VoicePath))
        CopyBounded(Settings.VoicePath, "voice/");
    char list[sizeof Settings.VoiceEnableList];
    if (VariableExists(VoiceEnableListName) && GetText(VoiceEnableListName, list, sizeof list)) {
        CopyBounded(Settings.VoiceEnableList, list);
    } else {
        CopyBounded(Settings.VoiceEnableList, Settings.VoiceAllNames);
        SetText(VoiceEnableListName, Settings.VoiceAllNames);
        SignalSystemVariable();
    }
    int32_t another = 1;
    if (!(VariableExists(VoiceEnableAnotherName) && GetNumber(VoiceEnableAnotherName, &another))) {
        another = 1;
        SetNumber(VoiceEnableAnotherName, 1);
        SignalSystemVariable();
    }
    Settings.VoiceEnableAnother = another;
    return 1;
}

int IsTrueText(const char* text) {
    if (!text || std::strlen(text) != 4)
        return 0;
    for (int i = 0; i < 4; ++i)
        if ((text[i] | 0x20) != "true"[i])
            return 0;
    return 1;
}

int ReadSystemIniText(const char* section, const char* key, char* out, int outSize) {
    if (!out || outSize <= 0)
        return 0;
    std::memset(out, 0, static_cast<size_t>(outSize));
    FileObject ini;
    int found = OpenFileObject(&ini, SystemIniPath) && ini.FileOpLoad(&ini) && ini.DataBuffer &&
                ReadIniValue(ini.DataBuffer, section, key, out, outSize, IniText);
    ReleaseFileObject(&ini);
    return found ? 1 : 0;
}

int LoadSystemIni() {
    FileObject ini;
    // A missing file leaves DataBuffer null: every key then takes its default.
    OpenFileObject(&ini, SystemIniPath);
    ini.FileOpLoad(&ini);
    if (Core.PreviousEngineState.load() != StateRunning)
        std::memset(static_cast<void*>(&Settings), 0, sizeof Settings);
    Settings.CurrentPath[0] = 0;
    ReadProductSection(&ini);
    ReadSaveSection(&ini);
    if (!InitVariablesVia()) {
        ini.FileOpRelease(&ini);
        return 0;
    }
    ReadScriptSection(&ini);
    ReadFontSection(&ini);
    ReadSoundSection(&ini);
    ReadVoiceSection(&ini);
    ini.FileOpRelease(&ini);
    return 1;
}

int SetFontSettings(const char* face, int32_t size, int32_t colour, int32_t outlineColour,
                    int32_t weight, int32_t style) {
    CopyBounded(Settings.FontFace, face);
    Settings.FontSize = size;
    Settings.FontColour = colour;
    Settings.FontOutlineColour = outlineColour;
    Settings.FontWeight = weight;
    Settings.FontStyle = style;
    return 1;
}

void DataFilePath(const char* name, char* out, size_t size) {
    constexpr char prefix[] = "file:";
    if (std::strncmp(name, prefix, sizeof prefix - 1) == 0)
        std::snprintf(out, size, "%s", name + sizeof prefix - 1);
    else
        std::snprintf(out, size, "%s%s", Settings.CurrentPath, name);
}

int SetCurrentPath(const char* text) {
    if (!text || std::strlen(text) >= sizeof Settings.CurrentPath)
        return 0;
    CopyBounded(Settings.CurrentPath, text);
    return 1;
}

int SetCloseScriptPath(const char* text) {
    if (!text || !text[0]) {
        Settings.CloseScriptPath[0] = 0;
        return 1;
    }
    if (std::strlen(text) < sizeof Settings.CloseScriptPath)
        CopyBounded(Settings.CloseScriptPath, text);
    return 1;
}

int IsVoiceEnabledFor(const char* name) {
    if (name && name[0] && ContainsText(Settings.VoiceAllNames, name))
        return ContainsText(Settings.VoiceEnableList, name) ? 1 : 0;
    return Settings.VoiceEnableAnother ? 1 : 0;
}

} // namespace q2
