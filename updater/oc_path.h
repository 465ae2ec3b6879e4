#pragma once
#include "platform/folder_dialog.h"
#include "updater/oc_string.h"

namespace q2 {

// A path of the updater: Shift-JIS with "\" separators ("/" is taken as one too).
class OCPath {
  public:
    OCPath() = default;
    explicit OCPath(const char* path) : path(path) {}
    virtual ~OCPath() = default;

    void SetPath(const char* text) { path = text; }
    void FolderPart(OCString& out) const;
    // The folder browser: the path becomes the chosen folder; cancelling, or a folder whose name
    // Shift-JIS cannot write, leaves it. The result is plat::BrowseForFolder's.
    int BrowseForFolder(plat::DialogWindow* owner, const char* title);

    OCString path;
};

int EndsWithBackslash(const char* path);
// 1 for "\x", "/x" and "C:x".
int IsAbsolute(const char* path);
// 1 for a path that names the same place from any current folder on this system: it begins
// with "/". "\x" and "C:x", absolute where the update sets were made, are relative here.
int IsSystemAbsolute(const char* path);
// Makes every missing folder along the path; the folders made have no set-user-ID, set-group-ID
// or sticky bit. 1 when the whole path is a folder afterwards, else 0 with errno saying what
// stopped it.
int CreateFolderTree(const char* path);
// Turns every "/" separator into "\" (a 0x2F byte is never a trail byte, but lead bytes are
// stepped over all the same).
void ToBackslashes(OCString& path);
// The other way, for paths shown to the user: "\" separators become "/" as this system writes
// them (trail bytes 0x5C of double-byte characters stay).
void ToSlashes(OCString& path);

} // namespace q2
