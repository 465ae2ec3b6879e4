/*
 * Loads ./system/typing.ini through a file object, which is released whether or not opening or
 * loading worked.
 */
#include "core/file_object.h"
#include "typing/typing_table.h"

namespace q2 {

int LoadTypingTable() {
    FileObject ini;
    int loaded = OpenFileObject(&ini, "./system/typing.ini") && ini.FileOpLoad(&ini);
    ReleaseFileObject(&ini);
    return loaded ? 1 : 0;
}

} // namespace q2
