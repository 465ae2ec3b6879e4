/*
 * Carries out the script statements that restart or quit the engine, clear variables, report the
 * cursor and the time, write a file and open a target on the desktop. Each handler follows one
 * path: begin a frame, take the arguments in order, do the work, and return the text position
 * after the statement. Results of the work are not reported to the script; a failed write or open
 * just lets it go on. Values reach the script through named variables, written under the variable
 * lock. Paths given by a script must pass IsGameRelativePath before they are used.
 */
#include "scripting/state_statements.h"

#include <cstring>
#include <ctime>
#include <string>

#include "core/engine.h"
#include "core/file_object.h"
#include "core/heap.h"
#include "core/input_events.h"
#include "core/text_helpers.h"
#include "core/windows.h"
#include "scripting/save_slots.h"
#include "platform/fs.h"
#include "platform/shell.h"
#include "platform/sjis.h"
#include "scripting/expression.h"
#include "scripting/script_loader.h"
#include "scripting/script_variable.h"
#include "scripting/statement_dispatcher.h"
#include "scripting/variable_files.h"

namespace q2 {

namespace {

// The range word of ClearScore in upper case; empty when it cannot be one of the three.
void RangeWord(const char* argument, char* out, int size) {
    // Emptied first, so that an absent argument leaves a word that matches none of the ranges.
    out[0] = 0;
    if (argument && CopyBounded(out, size, argument))
        UpperCaseText(out);
}

// A number variable holding the value; its text stays as it was. An absent name writes nothing.
void StoreNumber(const char* name, int value) {
    if (!name || !name[0])
        return;
    // The guard spans the lookup and both writes, so other holders of the lock never meet the new
    // type with the old number.
    VariableLockGuard guard;
    ScriptVariable* v = FindOrCreateVariable(name);
    if (!v)
        return;
    v->Type = VariableNumber;
    v->Number = value;
}

// Where the folder part of a path ends: its last "\" or "/" (stepping over double-byte
// characters), or null when it has none.
const char* LastSeparator(const char* path) {
    // In Shift_JIS the second byte of a character can be 0x5C, the code of "\", as in 0x95 0x5C. A
    // bytewise search from the end would cut such a character in two, so the path is walked from
    // the start.
    const char* last = nullptr;
    for (const char* p = path; *p; p += SjisCharLength(p))
        if (*p == '\\' || *p == '/')
            last = p;
    return last;
}

bool IsAddress(const char* target) {
    return std::strncmp(target, "http://", 7) == 0 || std::strncmp(target, "https://", 8) == 0;
}

// The native absolute path of an existing engine path, empty when it does not exist.
std::string ExistingNative(const std::string& path) {
    std::string native = plat::NativePath(path);
    return native.empty() ? native : plat::AbsoluteNativePath(native);
}

// Opens an existing file with its folder as the working folder. 1 when an opener started.
int OpenExistingFile(const std::string& file, const std::string& folder) {
    std::string native = ExistingNative(file);
    plat::FileInfo info;
    // StatPath gets the engine path, while the opener below gets the native one. A folder is
    // refused here even though it exists.
    if (native.empty() || !plat::StatPath(file, &info) || info.is_folder)
        return 0;
    // A file without a folder part runs with the current folder, given as ".".
    std::string workingFolder = ExistingNative(folder.empty() ? std::string(".") : folder);
    return plat::OpenWithDesktop(native, workingFolder);
}

int OpenLocalTarget(const char* target) {
    if (!IsGameRelativePath(target))
        return 0;
    // The folder leaves out the separator itself: "docs/readme.txt" gives "docs", and "readme.txt"
    // gives an empty folder.
    const char* separator = LastSeparator(target);
    std::string folder = separator ? std::string(target, separator) : std::string();
    return OpenExistingFile(target, folder);
}

int OpenFromVolume(const char* volumeLabel, const char* discPath) {
    std::string mountPoint;
    // The path on disc must meet the same rule as a game path, so that it cannot climb out of the
    // mounted volume.
    if (!IsGameRelativePath(discPath) || !plat::FindMountedVolume(volumeLabel, mountPoint))
        return 0;
    // The mount point is turned into the engine's Shift_JIS before the paths are joined. A
    // conversion that loses characters would name a different folder, so it ends the attempt.
    int complete = 0;
    std::string root = plat::Utf8ToSjis(mountPoint, &complete);
    if (!complete)
        return 0;
    std::string file = root + "/" + discPath;
    // Cannot be null, as the join has just put a "/" in. With "/media/disc" and
    // "manual/index.html" the working folder becomes "/media/disc/manual".
    const char* separator = LastSeparator(file.c_str());
    return OpenExistingFile(file, std::string(file.c_str(), separator));
}

} // namespace

int WriteScriptFile(const char* path, const char* text) {
    if (!IsGameRelativePath(path))
        return 0;
    FileObject file;
    if (!OpenFileObject(&file, path))
        return 0;
    int written = 0;
    if (file.FileOpCreate(&file)) {
        // The length is bounded by ArgumentValueSize, so a longer text is cut there. Empty text
        // still goes through allocation, pack and write, and so gives a file with empty content.
        const size_t length = text ? strnlen(text, ArgumentValueSize) : 0;
        file.DataBuffer = static_cast<char*>(AllocBlock(length));
        if (file.DataBuffer) {
            if (length)
                std::memcpy(file.DataBuffer, text, length);
            file.DataSize = static_cast<uint32_t>(length);
            // Packing comes first, and the write then uses the buffer and size as they stand after
            // it. Only a full write followed by a close that returns 0 counts as written.
            if (file.FileOpPack(&file) &&
                file.FileOpWrite(&file, file.DataBuffer, 1, file.DataSize) == file.DataSize)
                written = file.FileOpClose(&file) == 0 ? 1 : 0;
        }
        // Reached by each failure after the create, a failed close included, so that an incomplete
        // file does not replace the old one.
        if (!written)
            AbandonFileWrite(&file);
    }
    // Runs for success and failure alike once the file object has been opened.
    file.FileOpRelease(&file);
    return written;
}

int RunSystemCommand(const char* command, const char* volumeLabel, const char* discPath) {
    if (!command || std::strncmp(command, "OPEN:", 5) != 0)
        return 0;
    const char* target = command + 5;
    // An address is final: when its conversion to UTF-8 is incomplete or the opener fails, neither
    // the game folder nor the volume is tried.
    if (IsAddress(target)) {
        int complete = 0;
        std::string address = plat::SjisToUtf8(target, &complete);
        return complete ? plat::OpenWithDesktop(address, std::string()) : 0;
    }
    // Any failure of the local target leads on to the volume, a refused path as well as a missing
    // file. The volume is tried only with both a label and a path on disc.
    if (OpenLocalTarget(target))
        return 1;
    if (volumeLabel && volumeLabel[0] && discPath && discPath[0])
        return OpenFromVolume(volumeLabel, discPath);
    return 0;
}

const char* ResetStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    // Saved before the state changes, so the restart cannot overtake the saving.
    SaveCommonValues();
    // The state change wakes the UI thread itself, so the restart needs no input.
    SetEngineState(StateStart);
    return EndStatement(&f);
}

const char* ExitStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    // As with Reset, the common values are saved before the engine is told to stop.
    SaveCommonValues();
    RequestQuit();
    return EndStatement(&f);
}

const char* ClearScoreStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    // Eight bytes hold GLOBAL, the longest of the three words, with its terminator. Any other word
    // clears nothing.
    char range[8];
    RangeWord(TakeLastArgument(&f, ArgumentPlain), range, sizeof(range));
    if (std::strcmp(range, "ALL") == 0) {
        ClearGlobalVariables();
        ClearLocalVariables();
    } else if (std::strcmp(range, "LOCAL") == 0) {
        ClearLocalVariables();
    } else if (std::strcmp(range, "GLOBAL") == 0) {
        ClearGlobalVariables();
    }
    return EndStatement(&f);
}

const char* CursorPositionStatement(ScriptBlock* block, ScriptContext* context,
                                    const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    // Either name may be left out, as StoreNumber skips an absent one; a script can ask for one
    // coordinate alone.
    const char* xName = TakeArgument(&f, ArgumentName);
    const char* yName = TakeLastArgument(&f, ArgumentName);
    int x = 0;
    int y = 0;
    GetGameCursorPos(WindowState.GameWindow, &x, &y);
    StoreNumber(xName, x);
    StoreNumber(yName, y);
    return EndStatement(&f);
}

const char* DateTimeStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    // Five names end at a comma and the sixth at the closing bracket, in the order year, month,
    // day, hour, minute, second, which the values below must match.
    const char* names[6];
    for (int i = 0; i < 5; ++i)
        names[i] = TakeArgument(&f, ArgumentName);
    names[5] = TakeLastArgument(&f, ArgumentName);
    // The clock is read once for all six values, so they belong to the same second. If the
    // conversion to local time fails, no variable is touched.
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    if (localtime_r(&now, &local)) {
        // The year counts from 1900 and the month from 0, so 124 and 0 become 2024 and 1.
        const int values[6] = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                               local.tm_hour,        local.tm_min,     local.tm_sec};
        for (int i = 0; i < 6; ++i)
            StoreNumber(names[i], values[i]);
    }
    return EndStatement(&f);
}

const char* WriteFileStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    const char* path = TakeArgument(&f, ArgumentText);
    const char* text = TakeLastArgument(&f, ArgumentText);
    WriteScriptFile(path, text);
    return EndStatement(&f);
}

const char* SystemStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    const char* command = TakeArgument(&f, ArgumentText);
    const char* label = TakeArgument(&f, ArgumentText);
    const char* discPath = TakeLastArgument(&f, ArgumentText);
    RunSystemCommand(command, label, discPath);
    return EndStatement(&f);
}

// Takes its one argument and changes nothing else; the script goes on after the statement.
const char* LoadQmtStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    TakeLastArgument(&f, ArgumentText);
    return EndStatement(&f);
}

// Save, Load and DeleteSaveFile are entered here too, though their handlers are declared with the
// save slots.
void RegisterStateStatements() {
    SetStatementHandler("Reset", ResetStatement);
    SetStatementHandler("Exit", ExitStatement);
    SetStatementHandler("ClearScore", ClearScoreStatement);
    SetStatementHandler("Save", SaveStatement);
    SetStatementHandler("Load", LoadStatement);
    SetStatementHandler("DeleteSaveFile", DeleteSaveFileStatement);
    SetStatementHandler("CursorPosition", CursorPositionStatement);
    SetStatementHandler("DateTime", DateTimeStatement);
    SetStatementHandler("WriteFile", WriteFileStatement);
    SetStatementHandler("System", SystemStatement);
    SetStatementHandler("LoadQMT", LoadQmtStatement);
}

} // namespace q2
