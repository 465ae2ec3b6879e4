#include "scripting/variable_files.h"

#include <cstdio>

#include "core/heap.h"
#include "core/system_settings.h"
#include "scripting/save_slots.h"

namespace q2 {

int CommonFilePath(const char* name, char* out) {
    int n = std::snprintf(out, FilePathCapacity, "%s/common/%s", Settings.SavePath, name);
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
    if (!MakeSaveFolders(0) || !CommonFilePath(name, path) || length == 0) {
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
    file.DataBuffer = content;
    file.DataSize = length;
    int ok = file.FileOpPack(&file) &&
             file.FileOpWrite(&file, file.DataBuffer, 1, file.DataSize) == file.DataSize;
    if (ok)
        ok = file.FileOpClose(&file) == 0;
    else
        AbandonFileWrite(&file);
    file.FileOpRelease(&file);
    return ok;
}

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

} // namespace q2
