/*
 * Keeps the script variables in one flat table, the '#' range first and the '$' range after it,
 * and finds entries by a linear search on the cut name. Setters and readers go through the same
 * lookup under one recursive lock; readers hand out copies, so callers need not hold the lock. At
 * start-up InitVariables clears the globals, loads the saved ones, then lets ApplySystemDefaults
 * reconcile them with the engine settings, in that order. The settings code reaches the store
 * through function pointers registered during static initialisation.
 */
#include "scripting/script_variable.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/engine.h"
#include "core/heap.h"
#include "core/system_settings.h"
#include "core/system_variable_names.h"
#include "platform/sync.h"
#include "scripting/script_loader.h"
#include "scripting/system_variables.h"
#include "scripting/variable_files.h"

namespace q2 {

namespace {

// Built on the first call, so it is usable even from static initialisers. It must be recursive:
// setters hold it while lookup takes it again, and lookup holds it while GetVariableTable does.
plat::RecursiveMutex& table_mutex() {
    static plat::RecursiveMutex mutex;
    return mutex;
}

ScriptVariable* g_table = nullptr;

// The range of a name by its prefix: [first, first + count); false for other names.
bool range_of(const char* name, int* first, int* count) {
    if (!name)
        return false;
    if (name[0] == '#') {
        *first = 0;
        *count = GlobalVariableCount;
        return true;
    }
    if (name[0] == '$') {
        *first = FirstLocalVariable;
        *count = LocalVariableCount;
        return true;
    }
    return false;
}

// The guard ends with this function, so a caller that goes on to use the entry's fields must
// already hold the lock itself, as the setters do.
ScriptVariable* lookup(const char* name, bool create) {
    int first = 0;
    int count = 0;
    if (!range_of(name, &first, &count) || !name[0])
        return nullptr;
    // A longer name names the variable its cut names.
    char cut[VariableNameSize];
    const int length = CutVariableName(cut, name);
    plat::MutexGuard guard(table_mutex());
    ScriptVariable* table = GetVariableTable();
    if (!table)
        return nullptr;
    // The first hole is only remembered while the search runs on to the end of the range: the name
    // may sit in a later entry, and filling the hole at once would store it twice. With entry 3
    // free and the name in entry 7, entry 7 is returned.
    ScriptVariable* free_entry = nullptr;
    for (int i = first; i < first + count; ++i) {
        ScriptVariable* v = &table[i];
        if (!v->InUse) {
            if (!free_entry)
                free_entry = v;
            continue;
        }
        if (v->VarName[0] && std::strcmp(v->VarName, cut) == 0)
            return v;
    }
    if (!create || !free_entry)
        return nullptr;
    // Zeroing gives the new variable type VariableUntyped, number 0 and empty text.
    std::memset(static_cast<void*>(free_entry), 0, sizeof(ScriptVariable));
    free_entry->InUse = 1;
    std::memcpy(free_entry->VarName, cut, static_cast<size_t>(length) + 1);
    return free_entry;
}

} // namespace

int CutVariableName(char* out, const char* name) {
    return CopySjisCut(out, VariableNameSize, name);
}

ScriptVariable* GetVariableTable() {
    // Locked so that two threads cannot both allocate. After a failed allocation the pointer stays
    // null and the next call tries again.
    plat::MutexGuard guard(table_mutex());
    if (!g_table)
        g_table = static_cast<ScriptVariable*>(
            AllocBlock(sizeof(ScriptVariable) * static_cast<size_t>(VariableTableSize)));
    return g_table;
}

void LockVariables() {
    table_mutex().Lock();
}
void UnlockVariables() {
    table_mutex().Unlock();
}

ScriptVariable* FindOrCreateVariable(const char* name) {
    return lookup(name, true);
}
ScriptVariable* FindVariable(const char* name) {
    return lookup(name, false);
}

// An invalid range is ignored as a whole. Pointers from earlier lookups still point into the table
// afterwards, but at free entries that another name may take.
void ClearVariableRange(int first, int count) {
    if (first < 0 || count <= 0 || first + count > VariableTableSize)
        return;
    plat::MutexGuard guard(table_mutex());
    ScriptVariable* table = GetVariableTable();
    if (table)
        std::memset(static_cast<void*>(table + first), 0,
                    sizeof(ScriptVariable) * static_cast<size_t>(count));
}

void ClearGlobalVariables() {
    ClearVariableRange(0, GlobalVariableCount);
}
void ClearLocalVariables() {
    ClearVariableRange(FirstLocalVariable, LocalVariableCount);
}

// Number keeps its earlier value, and GetVariableNumber will still return it.
int SetTextVariable(const char* name, const char* text) {
    plat::MutexGuard guard(table_mutex());
    ScriptVariable* v = FindOrCreateVariable(name);
    if (!v)
        return 0;
    v->Type = VariableText;
    CopySjisCut(v->Text, VariableTextSize, text);
    return 1;
}

namespace {

// Without clearText the earlier text stays in the entry and GetVariableText still returns it,
// although the type is now number.
int set_number(const char* name, double value, bool clearText) {
    plat::MutexGuard guard(table_mutex());
    ScriptVariable* v = FindOrCreateVariable(name);
    if (!v)
        return 0;
    v->Type = VariableNumber;
    v->Number = value;
    if (clearText)
        v->Text[0] = 0;
    return 1;
}

} // namespace

int SetNumberVariable(const char* name, double value) {
    return set_number(name, value, false);
}

int SetNumberVariableClearText(const char* name, double value) {
    return set_number(name, value, true);
}

int ReadVariable(const char* name, ScriptVariable* out) {
    plat::MutexGuard guard(table_mutex());
    ScriptVariable* v = FindVariable(name);
    if (!v)
        return 0;
    if (!v->InUse)
        return 0;
    *out = *v;
    return 1;
}

// The type is not looked at: a variable that only ever received text gives 0. When the variable is
// missing, *out is left untouched, which take_or_create and the access functions rely on by
// testing the result.
int GetVariableNumber(const char* name, double* out) {
    ScriptVariable copy;
    if (!ReadVariable(name, &copy))
        return 0;
    *out = copy.Number;
    return 1;
}

int GetVariableText(const char* name, char* out, int size) {
    ScriptVariable copy;
    if (!ReadVariable(name, &copy))
        return 0;
    CopySjisCut(out, size, copy.Text);
    return 1;
}

// NaN is tested first because it fails both range comparisons, and the bounds come before the cast
// because converting an out-of-range double is undefined. -2.7 gives -2, 3e9 gives 2147483647.
int32_t TruncateToInt(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

int IsSystemVariableName(const char* name) {
    return name && name[0] && std::strncmp(name + 1, "SYSTEM_", 7) == 0 ? 1 : 0;
}

// The size word picks a pair of sizes and the memory picks one of the two: for m = 512, v = 6
// gives 256 and v = 7 gives 512. Up to m = 256 the memory does not matter.
int MaxTextureSizeFor(uint32_t m, uint32_t v) {
    if (m <= 256)
        return 256;
    if (m <= 512)
        return v < 7 ? 256 : 512;
    if (m <= 1024)
        return v < 25 ? 512 : 1024;
    return v < 97 ? 1024 : 2048;
}

namespace {

// The engine fields with a #SYSTEM_ variable: an existing variable is taken into the engine,
// a missing one is created from the engine's value.
struct DefaultSetting {
    const char* name;
    CoreFlag* field;
};

void take_or_create(const char* name, double current, void (*take)(double)) {
    double number = 0;
    if (GetVariableNumber(name, &number))
        take(number);
    else
        SetNumberVariableClearText(name, current);
}

// The texture size word no part of the engine fills; the display's memory is not asked.
constexpr uint32_t MaxTextureSizeWord = 0;
constexpr uint32_t VideoMemoryMiB = 0;

} // namespace

void ApplySystemDefaults() {
    // The variable holds a thousand times the engine's value: 0.5 is stored as 500, and 500 is
    // read back as 0.5.
    take_or_create(TextSpeedName, static_cast<double>(Core.TextSpeed.load()) * 1000.0,
                   [](double n) { Core.TextSpeed.store(static_cast<float>(n / 1000.0)); });
    const DefaultSetting settings[] = {
        {"#SYSTEM_keep_skip", &Core.KeepSkip},
        {"#SYSTEM_skip_absolute", &Core.SkipAbsolute},
        {"#SYSTEM_auto_wait_per_character", &Core.AutoWaitPerCharacter},
        {"#SYSTEM_auto_text_break_voice", &Core.AutoTextBreakVoice},
        {"#SYSTEM_click_break_voice", &Core.ClickBreakVoice},
    };
    for (const DefaultSetting& d : settings) {
        double number = 0;
        if (GetVariableNumber(d.name, &number))
            d.field->store(TruncateToInt(number));
        else
            SetNumberVariableClearText(d.name, d.field->load());
    }
    take_or_create(PlaySpeedName, Core.SpeedIndex.load(),
                   [](double n) { SetPlaySpeed(TruncateToInt(n)); });

    // From here on the values are written unconditionally, replacing whatever the common file
    // brought in.
    SetTextVariable(SavePathName, Settings.SavePath);
    SetTextVariable("#SYSTEM_information_os", Core.OsInformation);
    SetTextVariable("#SYSTEM_information_cpu", Core.CpuInformation);
    SetTextVariable("#SYSTEM_information_memory", Core.MemoryInformation);
    SetTextVariable("#SYSTEM_information_video", Core.VideoInformation);
    SetTextVariable("#SYSTEM_information_directx", Core.DirectXInformation);
    SetTextVariable("#SYSTEM_version", "1.02");
    // Both constants are 0, so the first test in MaxTextureSizeFor decides and the variable
    // becomes 256.
    SetNumberVariableClearText("#SYSTEM_max_texture_size",
                               MaxTextureSizeFor(MaxTextureSizeWord, VideoMemoryMiB));
}

int InitVariables() {
    if (!GetVariableTable())
        return 0;
    // Clearing comes before loading so that no old global survives, and the defaults come last so
    // that loaded settings win over the engine's values. Locals are not touched.
    ClearGlobalVariables();
    if (Core.SaveEnabled.load())
        LoadCommonValues();
    ApplySystemDefaults();
    return 1;
}

// Derives the name from the file part of the path: "image/ev012.png" sets #ev012. Files whose name
// does not start with lower-case "ev" or "bg" are ignored.
void MarkImageSeen(const char* imagePath) {
    if (!imagePath)
        return;
    size_t length = strnlen(imagePath, 4096);
    // Also guarantees that the four-character ending below exists.
    if (length <= 5)
        return;
    std::string_view path(imagePath, length);
    std::string_view ext = path.substr(length - 4);
    // Only the ending is compared without regard to case. The cast is needed because tolower is
    // undefined for negative char values, which double-byte names can contain.
    auto lower_is = [&ext](const char* want) {
        for (int i = 0; i < 4; ++i)
            if (std::tolower(static_cast<unsigned char>(ext[i])) != want[i])
                return false;
        return true;
    };
    if (lower_is(".jpg") || lower_is(".png") || lower_is(".bmp"))
        path.remove_suffix(4);
    else
        path.remove_suffix(1);
    size_t slash = path.rfind('/');
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    if (path.size() < 2 || !(path.substr(0, 2) == "ev" || path.substr(0, 2) == "bg"))
        return;
    // The variable is named as any other: cut where the name field ends.
    char name[VariableNameSize];
    name[0] = '#';
    // One byte less than the name field, as '#' already takes the first.
    CopyCut(name + 1, VariableNameSize - 1, path.data(), static_cast<int>(path.size()));
    // The same result as assigning TRUE: a number 1; a text variable keeps "TRUE" as its text.
    VariableLockGuard guard;
    ScriptVariable* v = FindOrCreateVariable(name);
    if (!v)
        return;
    // Must run before the type is overwritten below, since it depends on the old type.
    if (v->Type == VariableText)
        CopySjisCut(v->Text, VariableTextSize, "TRUE");
    v->Type = VariableNumber;
    v->Number = 1;
}

namespace {

int access_exists(const char* name) {
    return FindVariable(name) ? 1 : 0;
}

int access_get_number(const char* name, int32_t* value) {
    double number = 0;
    if (!GetVariableNumber(name, &number))
        return 0;
    *value = TruncateToInt(number);
    return 1;
}

int access_get_text(const char* name, char* out, size_t outSize) {
    if (!out || outSize == 0)
        return 0;
    // Capped before the conversion, as a large size_t may not fit an int; no stored text is longer
    // than the cap.
    int size = outSize > static_cast<size_t>(VariableTextSize) ? VariableTextSize
                                                               : static_cast<int>(outSize);
    return GetVariableText(name, out, size);
}

int access_set_number(const char* name, int32_t value) {
    return SetNumberVariable(name, value);
}

int access_set_text(const char* name, const char* text) {
    return SetTextVariable(name, text);
}

struct StoreRegistration {
    StoreRegistration() { RegisterVariableStore(); }
};
// Its constructor registers the store before main runs. That only hands over function pointers and
// touches neither the table nor the lock.
StoreRegistration g_store_registration;

} // namespace

void RegisterVariableStore() {
    SystemVariableAccess access{};
    access.InitVariables = InitVariables;
    access.VariableExists = access_exists;
    access.GetVariableNumber = access_get_number;
    access.GetVariableText = access_get_text;
    access.SetVariableNumber = access_set_number;
    access.SetVariableText = access_set_text;
    RegisterSystemVariableAccess(access);
}

} // namespace q2
