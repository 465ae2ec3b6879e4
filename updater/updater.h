#pragma once
#include <vector>

#include "platform/folder_dialog.h"
#include "updater/oc_exception.h"
#include "updater/oc_string.h"

namespace q2 {

// Program-wide values of the updater, from update.ini, the registry and the dialog.
extern OCString Brand;
extern OCString Name;
extern OCString Title;
extern OCString Version;
extern OCString InstallFolder;
extern std::vector<OCString> FileList;

// The attribute that the copy drops from its targets.
inline constexpr int kAttributeReadOnly = 0x1;

using CopyProgress = void (*)(void* user, int bytes);

// The program's entry: reads update.ini, finds the install folder, asks, copies. 0, or 1 when the
// dialog could not be shown (said on stderr).
int UpdaterMain();

void ReadProfileText(const char* section, const char* key, OCString& out, const char* file);
void ParseProfileText(const char* section, const char* key, OCString& out, const char* text);
int UpdateDialogProc(plat::DialogWindow* window, int message, int item, void* param);
void GetFileVersionText(const char* path, OCString& out);
void GetPakRevisionText(const char* path, OCString& out);
// The copy takes the source's read, write and execute bits with the read-only attribute combined
// with attribute_mask; -1 keeps those of the file it replaces. No other mode bit comes along.
void CopyFileWithTimes(const char* source, const char* target, int overwrite, int attribute_mask,
                       CopyProgress progress, void* user);
void ReportError(const OCErrorException& error, void* owner);

// The names of a "file" value: split at ";", empty items dropped.
void SplitFileList(const char* text, std::vector<OCString>& names);
// 1 for a name that stays inside the folder it is joined to: not absolute, no ".." component,
// no wild cards.
int IsSafeListedName(const char* name);

} // namespace q2
