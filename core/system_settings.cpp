/*
 * Fills the global Settings from System.ini, the script variables and built-in defaults, and
 * answers questions about them afterwards. LoadSystemIni drives the section readers in a fixed
 * order: product names first, since the save folder is built from them, then the save folder and
 * its recovery, then the variable store, which the sound and voice readers consult. Variables are
 * reached through registered callbacks, and a stored volume wins over the one in the ini file. The
 * save folder is chosen from the data folder, "./save" or the documents folder, and
 * SaveSystemFolder remembers which system folder it lies under.
 */
#include "core/system_settings.h"

#include "core/engine.h"
#include "core/string_table.h"
#include "core/system_variable_names.h"
#include "core/text_helpers.h"
#include "platform/fs.h"
#include "platform/shell.h"
#include "platform/sjis.h"
#include "platform/sync.h"
#include "scripting/save_slots.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace q2 {

// LoadSystemIni clears this with memset, so its members must stay plain data; a std::string such
// as SaveSystemFolder has to live outside.
SystemSettings Settings;

namespace {

// The callbacks are null until RegisterSystemVariableAccess runs. The wrappers below then report a
// variable as missing, drop writes and count initialisation as done, so settings come from the ini
// file and the defaults.
SystemVariableAccess Variables{};

int init_variables_via() {
    return Variables.InitVariables ? Variables.InitVariables() : 1;
}

bool variable_exists(const char* name) {
    return Variables.VariableExists && Variables.VariableExists(name);
}

bool get_number(const char* name, int32_t* value) {
    return Variables.GetVariableNumber && Variables.GetVariableNumber(name, value);
}

bool get_text(const char* name, char* out, size_t outSize) {
    return Variables.GetVariableText && Variables.GetVariableText(name, out, outSize);
}

void set_number(const char* name, int32_t value) {
    if (Variables.SetVariableNumber)
        Variables.SetVariableNumber(name, value);
}

void set_text(const char* name, const char* text) {
    if (Variables.SetVariableText)
        Variables.SetVariableText(name, text);
}

const char* ini_data_of(FileObject* ini) {
    return ini ? ini->DataBuffer : nullptr;
}

// A text value into a field: replaced only when the key is there and the value fits.
template <size_t N>
bool read_text_field(FileObject* ini, const char* section, const char* key, char (&field)[N]) {
    char work[1024];
    if (!ReadIniValue(ini_data_of(ini), section, key, work, sizeof work, IniText))
        return false;
    size_t length = std::strlen(work);
    // The terminator needs a byte too: a field of 16 takes at most 15 bytes of text, and a longer
    // value leaves the old content in place instead of being cut.
    if (length >= N)
        return false;
    std::memcpy(field, work, length + 1);
    return true;
}

int32_t read_integer_or(FileObject* ini, const char* section, const char* key, int32_t fallback) {
    int32_t value = 0;
    if (ReadIniValue(ini_data_of(ini), section, key, &value, sizeof value, IniInteger))
        return value;
    return fallback;
}

// Keeps the low 24 bits, so a parsed 0xFF102030 becomes 0x102030; a missing key or unparsable text
// gives the fallback.
int32_t read_colour_or(FileObject* ini, const char* key, int32_t fallback) {
    char text[64];
    uint32_t colour = 0;
    if (ReadIniValue(ini_data_of(ini), IniSectionFont, key, text, sizeof text, IniText) &&
        ParseColour(text, &colour, nullptr))
        return static_cast<int32_t>(colour & 0xFFFFFF);
    return fallback;
}

// Cuts an overlong text to N - 1 bytes, where read_text_field would refuse it; null empties the
// field.
template <size_t N> void copy_bounded(char (&field)[N], const char* text) {
    size_t length = text ? std::strlen(text) : 0;
    if (length >= N)
        length = N - 1;
    if (length)
        std::memcpy(field, text, length);
    field[length] = 0;
}

// Whether needle occurs in text starting at a character boundary.
bool contains_text(const char* text, const char* needle) {
    size_t length = std::strlen(needle);
    // Steps over whole Shift-JIS characters, so the needle cannot match from the second byte of a
    // two-byte character. The text[i + 1] test keeps a lead byte at the very end from skipping the
    // terminator.
    for (size_t i = 0; text[i];) {
        if (std::strncmp(text + i, needle, length) == 0)
            return true;
        i += (plat::SjisCharBytes(static_cast<unsigned char>(text[i])) == 2 && text[i + 1]) ? 2 : 1;
    }
    return false;
}

// The folder the system gave that SavePath was made under; empty for "./save".
std::string SaveSystemFolder;

// "<folder>/<a>/<b>/<c>" into SavePath when it fits; `folder` is the system's (empty for none).
bool set_save_path_under(const std::string& folder, const char* a, const char* b, const char* c,
                         const std::string& system) {
    std::string path = folder;
    for (const char* part : {a, b, c})
        if (part)
            path += std::string("/") + part;
    if (folder.empty() || path.size() >= sizeof Settings.SavePath)
        return false;
    std::memcpy(Settings.SavePath, path.c_str(), path.size() + 1);
    SaveSystemFolder = system;
    return true;
}

bool product_names_usable() {
    return IsSafePathComponent(Settings.ProductBrand) &&
           IsSafePathComponent(Settings.ProductName) &&
           IsSafePathComponent(Settings.ProductVersion);
}

// Says once on stderr where the saves go instead of the folder decided first, and why (UTF-8
// text, as the file layer names folders): a player who finds his saves elsewhere, or misses the
// ones he had, learns the reason.
void say_saves_moved(const std::string& why) {
    static std::string said;
    char title[512];
    LoadResourceString(title, sizeof title, StringProductTitle);
    std::string folder = plat::NativePath(Settings.SavePath);
    if (folder.empty())
        folder = plat::SjisToUtf8(Settings.SavePath);
    const std::string line =
        plat::SjisToUtf8(title) + ": the saves go to " + folder + ", since " + why + "\n";
    // DecideSavePath may run more than once, so the same line is not repeated; a changed folder or
    // reason is printed anew.
    if (line == said)
        return;
    said = line;
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace

void RegisterSystemVariableAccess(const SystemVariableAccess& access) {
    Variables = access;
}

// Refuses null, empty text, a leading dot (thus "." and "..") and both slashes. Two-byte
// characters are skipped whole because the second byte may equal a backslash: 0x83 0x5C is one
// character, not a separator.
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

// A value that is missing or too long leaves its field alone; after the clearing in LoadSystemIni
// that means empty, which makes the names unusable and sends the saves to "./save".
int ReadProductSection(FileObject* ini) {
    read_text_field(ini, IniSectionProduct, "bland", Settings.ProductBrand);
    read_text_field(ini, IniSectionProduct, "name", Settings.ProductName);
    read_text_field(ini, IniSectionProduct, "version", Settings.ProductVersion);
    return 1;
}

// Returns 1 once SavePath names a folder whose tree could be made. On 0 SavePath still holds the
// first choice, or is empty when no first path could be formed.
int DecideSavePath() {
    Settings.SavePath[0] = 0;
    SaveSystemFolder.clear();
    const bool named = product_names_usable();
    std::string appData;
    bool placed = false;
    std::string why;
    // With usable names the path is data folder, brand, name and version; otherwise it is "./save"
    // with no system folder recorded. If no path can be formed, placed stays false and why holds
    // the reason.
    if (named && !plat::GetApplicationDataFolder(appData))
        why = "there is no data folder (neither XDG_DATA_HOME nor HOME names one)";
    else if (named && !set_save_path_under(appData, Settings.ProductBrand, Settings.ProductName,
                                           Settings.ProductVersion, appData))
        why = plat::SjisToUtf8(appData) + " gives too long a path for the save folder";
    else
        placed = named || set_save_path_under(".", "save", nullptr, nullptr, "");
    if (placed && MakeSaveFolders(0, &why))
        return 1;
    // A save folder that stands in the data folder is the player's, whole or broken in place: it
    // stays where it is, so that its slots are offered as they stand and a save that cannot be
    // written there is refused and says why, never made elsewhere unseen. Only a data folder
    // whose tree cannot be made gives the saves another place.
    plat::FileInfo info;
    if (placed && named && plat::StatFolderNoFollow(Settings.SavePath, &info) == 1)
        return 0;
    // The documents attempt overwrites both values, so they are kept for putting back if it fails
    // as well.
    const std::string first = Settings.SavePath;
    const std::string firstSystem = SaveSystemFolder;
    // The documents folder takes the place; never the documents folder itself.
    std::string documents;
    if (plat::GetDocumentsFolder(documents) &&
        (named ? set_save_path_under(documents, Settings.ProductBrand, Settings.ProductName,
                                     Settings.ProductVersion, documents)
               : set_save_path_under(documents, "save", nullptr, nullptr, documents)) &&
        MakeSaveFolders(0)) {
        say_saves_moved(why);
        return 1;
    }
    // Nowhere else either: the first place stays, and each save refused there says why.
    if (placed) {
        std::memcpy(Settings.SavePath, first.c_str(), first.size() + 1);
        SaveSystemFolder = firstSystem;
    } else {
        Settings.SavePath[0] = 0;
        SaveSystemFolder.clear();
    }
    return 0;
}

// Gives the system folder when SavePath lies below it, else SavePath itself. The test for '/'
// guards against a shared prefix: with system "/home/a/data", "/home/a/data/x" matches but
// "/home/a/data2/x" does not.
std::string SaveFolderGivenBySystem() {
    const std::string save = Settings.SavePath;
    const std::string& system = SaveSystemFolder;
    if (!system.empty() && save.size() > system.size() &&
        save.compare(0, system.size(), system) == 0 && save[system.size()] == '/')
        return system;
    return save;
}

int ReadSaveSection(FileObject* ini) {
    char enable[IniValueLimit];
    // Without the key Core.SaveEnabled keeps its earlier value; any text IsTrueText does not
    // accept turns saving off.
    if (ReadIniValue(ini_data_of(ini), IniSectionSave, "enable", enable, sizeof enable, IniText))
        Core.SaveEnabled = IsTrueText(enable) ? 1 : 0;
    DecideSavePath();
    if (variable_exists(SavePathName))
        set_text(SavePathName, Settings.SavePath);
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
        if (!ReadIniValue(ini_data_of(ini), IniSectionScript, k.key, value, sizeof value, IniText))
            continue;
        // A key that is present clears the old path first, so a script that cannot be opened
        // leaves the field empty, while a missing key keeps what was there.
        k.field[0] = 0;
        if (std::strlen(value) >= FilePathCapacity)
            continue;
        FileObject script;
        if (OpenFileObject(&script, value) && script.FileOpOpen(&script))
            std::memcpy(k.field, value, std::strlen(value) + 1);
        script.FileOpRelease(&script);
    }
    // The start script is read just when none is set, so a path that survived in Settings wins
    // over the ini file; unlike the others, it is not opened as a test.
    if (!Settings.StartScriptPath[0])
        read_text_field(ini, IniSectionScript, "start", Settings.StartScriptPath);
    return 1;
}

int ReadFontSection(FileObject* ini) {
    if (!read_text_field(ini, IniSectionFont, "face", Settings.FontFace))
        copy_bounded(Settings.FontFace, DefaultFontFace);
    Settings.FontSize = read_integer_or(ini, IniSectionFont, "size", 16);
    Settings.FontWeight = read_integer_or(ini, IniSectionFont, "weight", 400);
    Settings.FontColour = read_colour_or(ini, "inline", 0xFFFFFF);
    Settings.FontOutlineColour = read_colour_or(ini, "outline", 0);
    Settings.FontStyle = 0;
    return 1;
}

// Each volume comes from its variable if stored, else from the ini key, else it is 1000. With
// bgm_volume at 700 and a stored 450, the default variable gets 700 and SoundVolume gets 450;
// without a stored value both variables and SoundVolume get 700.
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
        if (!(variable_exists(kind.enableName) && get_number(kind.enableName, &enable))) {
            enable = 1;
            set_number(kind.enableName, 1);
            SignalSystemVariable();
        }
        int32_t volume = read_integer_or(ini, IniSectionSound, kind.volumeKey, 1000);
        set_number(kind.defaultName, volume);
        SignalSystemVariable();
        int32_t stored = 0;
        if (variable_exists(kind.volumeName) && get_number(kind.volumeName, &stored)) {
            volume = stored;
        } else {
            set_number(kind.volumeName, volume);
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
    if (!read_text_field(ini, IniSectionVoice, "all_name", Settings.VoiceAllNames))
        Settings.VoiceAllNames[0] = 0;
    if (!read_text_field(ini, IniSectionVoice, "path", Settings.VoicePath))
        copy_bounded(Settings.VoicePath, "voice/");
    char list[sizeof Settings.VoiceEnableList];
    if (variable_exists(VoiceEnableListName) && get_text(VoiceEnableListName, list, sizeof list)) {
        copy_bounded(Settings.VoiceEnableList, list);
    } else {
        // With no stored list each voice in all_name starts enabled, and the list is stored so
        // later loads can find it.
        copy_bounded(Settings.VoiceEnableList, Settings.VoiceAllNames);
        set_text(VoiceEnableListName, Settings.VoiceAllNames);
        SignalSystemVariable();
    }
    int32_t another = 1;
    if (!(variable_exists(VoiceEnableAnotherName) &&
          get_number(VoiceEnableAnotherName, &another))) {
        another = 1;
        set_number(VoiceEnableAnotherName, 1);
        SignalSystemVariable();
    }
    Settings.VoiceEnableAnother = another;
    return 1;
}

// Setting bit 0x20 folds ASCII capitals, so "TRUE" and "True" pass; the exact length of 4 refuses
// "true" with a trailing space as well as "1" or "yes".
int IsTrueText(const char* text) {
    if (!text || std::strlen(text) != 4)
        return 0;
    for (int i = 0; i < 4; ++i)
        if ((text[i] | 0x20) != "true"[i])
            return 0;
    return 1;
}

// Loads the file afresh on each call and leaves Settings alone. The && chain stops at the first
// failing step, and the file object is released whichever step that was.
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
    // Coming from StateRunning the old settings survive, so readers that skip a missing key keep
    // the earlier value; otherwise everything restarts from zero.
    if (Core.PreviousEngineState.load() != StateRunning)
        std::memset(static_cast<void*>(&Settings), 0, sizeof Settings);
    Settings.CurrentPath[0] = 0;
    ReadProductSection(&ini);
    ReadSaveSection(&ini);
    if (!init_variables_via()) {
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
    copy_bounded(Settings.FontFace, face);
    Settings.FontSize = size;
    Settings.FontColour = colour;
    Settings.FontOutlineColour = outlineColour;
    Settings.FontWeight = weight;
    Settings.FontStyle = style;
    return 1;
}

// The prefix "file:" bypasses CurrentPath: "file:sys/a.png" gives "sys/a.png", while "a.png" under
// CurrentPath "data/" gives "data/a.png". No separator is inserted, so CurrentPath must end with
// its own. An overlong result is cut to size.
void DataFilePath(const char* name, char* out, size_t size) {
    constexpr char prefix[] = "file:";
    if (std::strncmp(name, prefix, sizeof prefix - 1) == 0)
        std::snprintf(out, size, "%s", name + sizeof prefix - 1);
    else
        std::snprintf(out, size, "%s%s", Settings.CurrentPath, name);
}

// Refuses null and overlong text and keeps the old path; empty text is accepted and leaves names
// without a prefix.
int SetCurrentPath(const char* text) {
    if (!text || std::strlen(text) >= sizeof Settings.CurrentPath)
        return 0;
    copy_bounded(Settings.CurrentPath, text);
    return 1;
}

// Null or empty text removes the script. An overlong one is ignored, with the old path kept and 1
// returned all the same.
int SetCloseScriptPath(const char* text) {
    if (!text || !text[0]) {
        Settings.CloseScriptPath[0] = 0;
        return 1;
    }
    if (std::strlen(text) < sizeof Settings.CloseScriptPath)
        copy_bounded(Settings.CloseScriptPath, text);
    return 1;
}

// A name found in VoiceAllNames is judged by VoiceEnableList; an unlisted, null or empty name
// falls to VoiceEnableAnother. Testing name[0] first matters, as an empty needle would match in
// any non-empty list.
int IsVoiceEnabledFor(const char* name) {
    if (name && name[0] && contains_text(Settings.VoiceAllNames, name))
        return contains_text(Settings.VoiceEnableList, name) ? 1 : 0;
    return Settings.VoiceEnableAnother ? 1 : 0;
}

} // namespace q2
