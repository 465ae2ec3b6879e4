#pragma once
// The variable store: '#' globals (kept in the common file) and '$' locals (kept in slots).

#include <cstdint>

#include "core/text_helpers.h"

namespace q2 {

constexpr int VariableNameSize = 128;
constexpr int VariableTextSize = 512;
constexpr int GlobalVariableCount = 2048;
constexpr int LocalVariableCount = 1024;
constexpr int VariableTableSize = GlobalVariableCount + LocalVariableCount;
constexpr int FirstLocalVariable = GlobalVariableCount;

enum VariableType : uint8_t {
    VariableUntyped = 0,
    VariableText = 1,
    VariableNumber = 2,
};

struct ScriptVariable {
    int32_t InUse;
    uint8_t Type;
    char VarName[VariableNameSize];
    double Number;
    char Text[VariableTextSize];
};

// The table, allocated zero-filled on first use; null when it cannot be allocated. Entries never
// move, so pointers from the lookups stay valid for the whole run.
ScriptVariable* GetVariableTable();

// The name a variable is stored and found under: cut where the name field ends, never inside a
// double-byte character (a lead byte whose trail byte is cut off or missing goes with it). Every
// lookup cuts through here, so a write and a read of the same long name meet. out holds
// VariableNameSize bytes; returns the length kept.
int CutVariableName(char* out, const char* name);

// Lookup by full name ('#' searches the globals, '$' the locals, anything else gives null), cut
// as CutVariableName cuts it. FindOrCreateVariable takes the first free entry of the range for a
// new, untyped name.
ScriptVariable* FindOrCreateVariable(const char* name);
ScriptVariable* FindVariable(const char* name);

void ClearVariableRange(int first, int count);
void ClearGlobalVariables();
void ClearLocalVariables();

// Every read or write of an entry's fields happens under this lock; it is a leaf (nothing else
// is taken while it is held), recursive, and held only for the copy itself.
void LockVariables();
void UnlockVariables();

struct VariableLockGuard {
    VariableLockGuard() { LockVariables(); }
    ~VariableLockGuard() { UnlockVariables(); }
    VariableLockGuard(const VariableLockGuard&) = delete;
    VariableLockGuard& operator=(const VariableLockGuard&) = delete;
};

// Whole-entry helpers (the variable is created when missing). 0 when it cannot be created.
int SetTextVariable(const char* name, const char* text);
int SetNumberVariable(const char* name, double value);
// Number and empty text, as the defaults create their variables.
int SetNumberVariableClearText(const char* name, double value);
// A copy of the entry; 0 when the variable does not exist.
int ReadVariable(const char* name, ScriptVariable* out);
// 1 and the number when the variable exists.
int GetVariableNumber(const char* name, double* out);
// 1 and the text (cut to `size`) when the variable exists.
int GetVariableText(const char* name, char* out, int size);

// Files of the store: the QMSG file of the globals and the QMSL file of the locals, in heap
// blocks (AllocBlock) that the caller hands to a FileObject. *length receives the size.
char* BuildGlobalVariablesFile(uint32_t* length);
char* BuildLocalVariablesFile(uint32_t* length);
// 1, or 0 when the buffer is null, short, inconsistent or without the marker (nothing changed).
int RestoreGlobalVariables(const char* buffer, uint32_t length);
int RestoreLocalVariables(const char* buffer, uint32_t length);

// Writes the common variable file; 1 also while saving is disabled.
int SaveCommonValues();
// Start-up load of the globals from the common file, then the defaults. 0 only without table.
int InitVariables();
// Synchronises the engine settings with their #SYSTEM_ variables.
void ApplySystemDefaults();
// Sets the image-seen global (#ev..., #bg...) of a picture path to 1.
void MarkImageSeen(const char* imagePath);

// Integer value of a number, truncated toward zero and saturated to the int32 range (NaN is 0).
int32_t TruncateToInt(double value);
// 1 when the name has "SYSTEM_" at its characters 2 to 8 (after the '#' or '$').
int IsSystemVariableName(const char* name);
// #SYSTEM_max_texture_size from the texture size word and the video memory in MiB.
int MaxTextureSizeFor(uint32_t textureSizeWord, uint32_t videoMemoryMiB);
// Registers the store as the settings' variable access (also done at start-up).
void RegisterVariableStore();

} // namespace q2
