#include "scripting/script_variable.h"

#include <cstring>

#include "core/heap.h"
#include "core/system_settings.h"
#include "platform/sync.h"
#include "scripting/script_loader.h"

namespace q2 {

namespace {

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

ScriptVariable* lookup(const char* name, bool create) {
    int first = 0;
    int count = 0;
    if (!range_of(name, &first, &count) || !name[0])
        return nullptr;
    size_t length = strnlen(name, VariableNameSize);
    if (length >= static_cast<size_t>(VariableNameSize))
        return nullptr; // a longer name would be cut into another one
    plat::MutexGuard guard(table_mutex());
    ScriptVariable* table = GetVariableTable();
    if (!table)
        return nullptr;
    ScriptVariable* free_entry = nullptr;
    for (int i = first; i < first + count; ++i) {
        ScriptVariable* v = &table[i];
        if (!v->InUse) {
            if (!free_entry)
                free_entry = v;
            continue;
        }
        if (v->VarName[0] && std::strcmp(v->VarName, name) == 0)
            return v;
    }
    if (!create || !free_entry)
        return nullptr;
    std::memset(static_cast<void*>(free_entry), 0, sizeof(ScriptVariable));
    free_entry->InUse = 1;
    std::memcpy(free_entry->VarName, name, length + 1);
    return free_entry;
}

} // namespace

ScriptVariable* GetVariableTable() {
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

int CopySjisCut(char* dst, int size, const char* text) {
    if (!dst || size <= 0)
        return 0;
    int n = 0;
    if (text) {
        while (text[n] && n < size - 1) {
            int step = SjisCharLength(text + n);
            if (n + step > size - 1)
                break;
            n += step;
        }
        std::memmove(dst, text, static_cast<size_t>(n));
    }
    dst[n] = 0;
    return n;
}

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

} // namespace q2
