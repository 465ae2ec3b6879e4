/*
 * Saves and restores script variables as blocks of fixed-size records, and keeps the global ones
 * in a packed file in the save folder. Saving copies a range of the variable table under its lock
 * into a heap block, which the file writer takes over. Restoring checks every record it will use
 * before it touches the table, then replaces the range and applies the engine variables in it. A
 * shared depth counter holds back writes of the common file during that last step, and a local
 * restore makes up for them afterwards.
 */
#include "scripting/variable_files.h"

#include <cstdio>

#include <atomic>
#include <cstring>

#include "core/byte_order.h"
#include "core/engine.h"
#include "core/heap.h"
#include "core/packed_container.h"
#include "core/system_settings.h"
#include "scripting/save_slots.h"
#include "scripting/script_variable.h"
#include "scripting/system_variables.h"

namespace q2 {

int CommonFilePath(const char* name, char* out) {
    int n = std::snprintf(out, FilePathCapacity, "%s/common/%s", Settings.SavePath, name);
    // snprintf returns the length it wanted, so a value at or above the capacity means the path
    // was cut. It is emptied rather than left pointing somewhere else.
    if (n < 0 || n >= static_cast<int>(FilePathCapacity)) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

int WriteCommonFile(const char* name, char* content, uint32_t length) {
    char path[FilePathCapacity];
    if (!content)
        return 0;
    // The folders are made first and then checked, and both come before any file is opened. An
    // empty content is refused but still freed.
    if (!MakeSaveFolders(0) || !SaveFoldersOwn(0) || !CommonFilePath(name, path) || length == 0) {
        FreeBlock(content);
        return 0;
    }
    FileObject file;
    if (!OpenFileObject(&file, path)) {
        FreeBlock(content);
        return 0;
    }
    if (!file.FileOpCreate(&file)) {
        FreeBlock(content);
        return 0;
    }
    // From here the file object holds the content, so the later paths release the object and do
    // not free the block themselves.
    file.DataBuffer = content;
    file.DataSize = length;
    // The write reads buffer and size back from the object because packing comes first and works
    // on those fields.
    int ok = file.FileOpPack(&file) &&
             file.FileOpWrite(&file, file.DataBuffer, 1, file.DataSize) == file.DataSize;
    // Only a complete write is closed normally; a failed pack or a short write is abandoned.
    if (ok)
        ok = file.FileOpClose(&file) == 0;
    else
        AbandonFileWrite(&file);
    file.FileOpRelease(&file);
    return ok;
}

// On failure nothing is left for the caller to release, so FileOpRelease is due only after a 1.
int LoadCommonFile(const char* name, FileObject* file) {
    char path[FilePathCapacity];
    if (!CommonFilePath(name, path) || !OpenFileObject(file, path))
        return 0;
    if (!file->FileOpLoad(file) || !file->DataBuffer) {
        file->FileOpRelease(file);
        return 0;
    }
    return 1;
}

namespace {

constexpr const char* CommonValuesFileName = "val.qmf";
constexpr uint32_t VariableRecordSize = 1024;
constexpr uint32_t VariableFileHeaderSize = 16;

// While a variable file is being restored the bridge must not rewrite the common file.
std::atomic<int> g_restore_depth{0};

// The lock is held from the count to the last copy, so the header and the records describe the
// same state. length is written only on success.
char* build_file(const char* magic, int first, int count, uint32_t* length) {
    VariableLockGuard guard;
    ScriptVariable* table = GetVariableTable();
    if (!table)
        return nullptr;
    uint32_t used = 0;
    // Counting stops at the first free row, so the rows in use must stand together at the start of
    // the range.
    while (used < static_cast<uint32_t>(count) && table[first + used].InUse)
        ++used;
    // Three variables give 3 * 1024 + 16 = 3088 bytes.
    uint32_t size = used * VariableRecordSize + VariableFileHeaderSize;
    char* buffer = static_cast<char*>(AllocBlock(size));
    if (!buffer)
        return nullptr;
    std::memcpy(buffer, magic, 4);
    WriteU32Le(buffer + 4, SaveFileMarker);
    WriteU32Le(buffer + 8, size);
    WriteU32Le(buffer + 12, used);
    for (uint32_t i = 0; i < used; ++i) {
        const ScriptVariable& v = table[first + i];
        char* r = buffer + VariableFileHeaderSize + i * VariableRecordSize;
        // The name's length shifts what follows: for a name of 4 bytes, the name is at 1, the
        // number at 9 and the text at 17.
        size_t n = strnlen(v.VarName, VariableNameSize - 1);
        size_t m = strnlen(v.Text, VariableTextSize - 1);
        r[0] = static_cast<char>(v.Type);
        std::memcpy(r + 1, v.VarName, n);
        std::memcpy(r + 5 + n, &v.Number, 8);
        std::memcpy(r + 13 + n, v.Text, m);
    }
    *length = size;
    return buffer;
}

// Checks one record and gives its name and text lengths.
bool parse_record(const char* r, size_t* nameLength, size_t* textLength) {
    if (static_cast<unsigned char>(r[0]) > VariableNumber)
        return false;
    const char* nameEnd = static_cast<const char*>(std::memchr(r + 1, 0, VariableNameSize));
    if (!nameEnd)
        return false;
    size_t n = static_cast<size_t>(nameEnd - (r + 1));
    // The text may not run past its record: a 4-byte name leaves 1024 - 17 = 1007 bytes in which
    // its end must be found.
    size_t room = VariableRecordSize - (13 + n);
    const char* textEnd = static_cast<const char*>(
        std::memchr(r + 13 + n, 0, room < VariableTextSize ? room : VariableTextSize));
    if (!textEnd)
        return false;
    *nameLength = n;
    *textLength = static_cast<size_t>(textEnd - (r + 13 + n));
    return true;
}

// Gives 0 when the data is refused, 1 when it was restored, and 2 when at least one engine
// variable was applied as well.
int restore_file(const char* buffer, uint32_t length, int first, int count, char prefix) {
    if (!buffer || length < VariableFileHeaderSize || ReadU32Le(buffer) == 0 ||
        ReadU32Le(buffer + 4) != SaveFileMarker)
        return 0;
    uint64_t size = ReadU32Le(buffer + 8);
    uint64_t records = ReadU32Le(buffer + 12);
    // The sum is done in 64 bits because 4194304 records * 1024 would wrap to 0 in 32 bits and
    // match a size of 16.
    if (records * VariableRecordSize + VariableFileHeaderSize != size || size > length)
        return 0;
    uint32_t taken = records < static_cast<uint64_t>(count) ? static_cast<uint32_t>(records)
                                                            : static_cast<uint32_t>(count);
    // This pass only checks, so a damaged record leaves the current variables untouched.
    for (uint32_t i = 0; i < taken; ++i) {
        size_t n = 0;
        size_t m = 0;
        if (!parse_record(buffer + VariableFileHeaderSize + i * VariableRecordSize, &n, &m))
            return 0;
    }
    ScriptVariable* table = GetVariableTable();
    if (!table)
        return 0;
    {
        VariableLockGuard guard;
        // The whole range is cleared, so variables that are not in the file disappear.
        ClearVariableRange(first, count);
        for (uint32_t i = 0; i < taken; ++i) {
            const char* r = buffer + VariableFileHeaderSize + i * VariableRecordSize;
            size_t n = 0;
            size_t m = 0;
            parse_record(r, &n, &m);
            ScriptVariable& v = table[first + i];
            v.InUse = 1;
            v.Type = static_cast<uint8_t>(r[0]);
            std::memcpy(v.VarName, r + 1, n);
            std::memcpy(&v.Number, r + 5 + n, 8);
            std::memcpy(v.Text, r + 13 + n, m);
        }
    }
    // Restored engine variables take effect at once; only SYSTEM_ names of this range reach the
    // bridge, and the common file is not rewritten meanwhile.
    g_restore_depth.fetch_add(1);
    int applied = 0;
    for (uint32_t i = 0; i < taken; ++i) {
        char name[VariableNameSize];
        {
            // Only the name is copied under the lock, which is released again before the bridge is
            // called.
            VariableLockGuard guard;
            std::memcpy(name, table[first + i].VarName, VariableNameSize);
        }
        if (name[0] == prefix && IsSystemVariableName(name))
            applied |= ApplySystemVariable(name);
    }
    // Must come before the return: RestoreLocalVariables saves right afterwards, and
    // SaveCommonValues does nothing while the depth is above zero.
    g_restore_depth.fetch_sub(1);
    return applied ? 2 : 1;
}

} // namespace

char* BuildGlobalVariablesFile(uint32_t* length) {
    return build_file("QMSG", 0, GlobalVariableCount, length);
}

char* BuildLocalVariablesFile(uint32_t* length) {
    return build_file("QMSL", FirstLocalVariable, LocalVariableCount, length);
}

int RestoreGlobalVariables(const char* buffer, uint32_t length) {
    // Both success values become 1, and no save follows here, unlike for the local variables.
    return restore_file(buffer, length, 0, GlobalVariableCount, '#') ? 1 : 0;
}

int RestoreLocalVariables(const char* buffer, uint32_t length) {
    int result = restore_file(buffer, length, FirstLocalVariable, LocalVariableCount, '$');
    // The bridge's writes of the common file were held back during the restore.
    if (result == 2)
        SaveCommonValues();
    return result ? 1 : 0;
}

int SaveCommonValues() {
    // A skipped save counts as success, so callers cannot tell it from a written file.
    if (!Core.SaveEnabled.load() || g_restore_depth.load() > 0)
        return 1;
    uint32_t length = 0;
    char* content = BuildGlobalVariablesFile(&length);
    if (!content)
        return 0;
    return WriteCommonFile(CommonValuesFileName, content, length);
}

int LoadCommonValues() {
    FileObject file;
    if (!LoadCommonFile(CommonValuesFileName, &file))
        return 0;
    int ok = RestoreGlobalVariables(file.DataBuffer, file.DataSize);
    // The restore copied the values into the table, so the buffer can go whether or not it
    // succeeded.
    file.FileOpRelease(&file);
    return ok;
}

} // namespace q2
