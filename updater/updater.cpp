#include "updater/updater.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/fs.h"
#include "platform/instance_lock.h"
#include "platform/pe_version.h"
#include "updater/oc_archive.h"
#include "updater/oc_dialog.h"
#include "updater/oc_memory_block.h"
#include "updater/oc_message.h"
#include "updater/oc_path.h"
#include "updater/oc_registry_key.h"
#include "updater/updater_texts.h"

namespace q2 {

OCString Brand;
OCString Name;
OCString Title;
OCString Version;
OCString InstallFolder;
std::vector<OCString> FileList;

namespace {

constexpr int kCopyPiece = 65536;
// update.ini is a few lines; anything far larger is not one.
constexpr int64_t kMaxProfileSize = 16 * 1024 * 1024;

bool EqualNoCase(const char* a, size_t a_length, const char* b) {
    return std::strlen(b) == a_length && CompareBytesNoCase(a, b, a_length) == 0;
}

// Turns the two-character sequences "\n" and "\t" into a line break and a TAB, stepping over
// double-byte characters whose trail byte is 0x5C.
void ExpandEscapes(const char* begin, const char* end, OCString& out) {
    std::string text;
    for (const char* p = begin; p < end;) {
        if (*p == '\\' && p + 1 < end && (p[1] == 'n' || p[1] == 't')) {
            text += p[1] == 'n' ? '\n' : '\t';
            p += 2;
            continue;
        }
        int size = CharSize(p);
        if (size == 2 && p + 1 >= end)
            size = 1;
        text.append(p, static_cast<size_t>(size));
        p += size;
    }
    out.Assign(text.c_str(), static_cast<int>(text.size()));
}

// The install folder is the text before the last separator of the installed program's path
// ("\" as Windows installers store it, "/" as stored on this system).
void FolderFromExecute(const OCString& execute) {
    const char* last = nullptr;
    for (const char* p = execute.c_str(); *p; p += CharSize(p)) {
        if (*p == '\\' || *p == '/')
            last = p;
    }
    if (last)
        InstallFolder.Assign(execute.c_str(), static_cast<int>(last - execute.c_str()));
}

void LookUpInstallFolder() {
    OCString key;
    key.Format("SOFTWARE\\%s\\%s", Brand.c_str(), Name.c_str());
    for (plat::RegistryRoot root :
         {plat::RegistryRoot::CurrentUser, plat::RegistryRoot::LocalMachine}) {
        if (!InstallFolder.IsEmpty())
            return;
        OCRegistryKey registry;
        if (registry.Open(root, key.c_str(), 0)) {
            OCString execute(512);
            registry.QueryValue("execute", execute);
            FolderFromExecute(execute);
            // A folder that is not absolute here would be taken from the current folder, the
            // update set's: it counts as none.
            if (!IsSystemAbsolute(InstallFolder.c_str()))
                InstallFolder.Clear();
        }
    }
    if (!InstallFolder.IsEmpty())
        return;
    OCString message;
    message.Format(kTextNoInstallFolder, Title.c_str());
    message.ShowMessage(nullptr, kTextErrorCaption, kMessageOk);
    OCRegistryKey windows;
    if (windows.Open(plat::RegistryRoot::LocalMachine,
                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0)) {
        OCString folder(260);
        windows.QueryValue("ProgramFilesDir", folder);
        if (IsSystemAbsolute(folder.c_str()))
            InstallFolder = folder;
    }
}

// What the dialog last put into its folder field: the folder proposed, or the one chosen in the
// browser. The system gave it, so it is used as it stands.
OCString ShownFolder;

void show_folder(plat::DialogWindow* window, const char* folder) {
    ShownFolder = folder;
    plat::SetDialogItemText(window, plat::kDialogFolderEdit, folder);
}

// A typed path loses the blanks and TABs at its end, as the system the updater was made for
// drops them: they cannot be seen in the field, and the folder updated is the one shown there.
void drop_trailing_blanks(OCString& folder) {
    const char* text = folder.c_str();
    const int length = static_cast<int>(std::strlen(text));
    int kept = length;
    while (kept > 0 && (text[kept - 1] == ' ' || text[kept - 1] == '\t'))
        --kept;
    if (kept < length)
        folder.Delete(0, kept);
}

// The folder of the dialog's OK: 1 when it may end the dialog as InstallFolder (empty ends it
// without an update); else the user is told why and the dialog stays.
int take_typed_folder(OCDialog& dialog) {
    OCString folder;
    int taken = dialog.GetItemText(plat::kDialogFolderEdit, folder);
    if (taken != kItemTextTaken) {
        const char* why =
            taken == kItemTextNotWritable ? kTextFolderNotWritable : kTextFolderTooLong;
        OCString(why).ShowMessage(nullptr, kTextErrorCaption, kMessageOk);
        return 0;
    }
    // Blanks at the start of a path stay part of it, as on the system the updater was made for:
    // a folder typed with one there, or of blanks alone, is no absolute path.
    if (!folder.IsEmpty() && !IsSystemAbsolute(folder.c_str())) {
        OCString message;
        message.Format(kTextFolderNotAbsolute, folder.c_str());
        message.ShowMessage(nullptr, kTextErrorCaption, kMessageOk);
        return 0;
    }
    if (std::strcmp(folder.c_str(), ShownFolder.c_str()) != 0)
        drop_trailing_blanks(folder);
    InstallFolder = folder;
    // The folder is used as it stands: a folder beside it whose name differs only in case is
    // another one, however the names of the files below it are matched.
    plat::SetSystemFolder(folder.c_str());
    return 1;
}

bool SameFile(const char* a, const char* b) {
    std::error_code error;
    return std::filesystem::equivalent(plat::NativePath(a), plat::NativePath(b), error) && !error;
}

// Keeps the copy only when the new text is not lower than an installed one.
bool NewTextIsLower(const OCString& fresh, const OCString& installed) {
    return !installed.IsEmpty() && CompareTextNoCase(fresh.c_str(), installed.c_str()) < 0;
}

void UpdateFile(const OCString& name) {
    if (!IsSafeListedName(name.c_str()))
        return;
    plat::FileInfo info;
    if (!OCArchive::PathExists(name.c_str()) || !plat::StatPath(name.c_str(), &info) ||
        info.is_folder)
        return;
    OCString target;
    target.Format("%s\\%s", InstallFolder.c_str(), name.c_str());
    OCString scan(name);
    scan.ResetCursor();
    const char* dot = scan.ReverseFind('.');
    const char* extension = dot ? dot + 1 : nullptr;
    bool copying = true;
    if (extension &&
        (CompareTextNoCase(extension, "exe") == 0 || CompareTextNoCase(extension, "dll") == 0)) {
        OCString fresh, installed;
        GetFileVersionText(name.c_str(), fresh);
        GetFileVersionText(target.c_str(), installed);
        copying = !NewTextIsLower(fresh, installed);
    } else if (extension && CompareTextNoCase(extension, "pak") == 0) {
        OCString fresh, installed;
        GetPakRevisionText(name.c_str(), fresh);
        GetPakRevisionText(target.c_str(), installed);
        copying = !NewTextIsLower(fresh, installed);
    }
    if (copying)
        CopyFileWithTimes(name.c_str(), target.c_str(), 1, ~kAttributeReadOnly, nullptr, nullptr);
}

} // namespace

void ParseProfileText(const char* section, const char* key, OCString& out, const char* text) {
    if (!text)
        return;
    // Keys before the first section header count as well as those of the wanted section.
    bool in_section = true;
    for (const char* line = text; *line;) {
        const char* end = line;
        while (*end && *end != '\n' && *end != '\r')
            ++end;
        const char* next = end;
        while (*next == '\r' || *next == '\n') {
            if (*next++ == '\n')
                break;
        }
        if (*line == '[') {
            const char* name = line + 1;
            const char* close = name;
            while (close < end && *close != ']')
                close += CharSize(close) ? CharSize(close) : 1;
            if (close > end)
                close = end;
            in_section = EqualNoCase(name, static_cast<size_t>(close - name), section);
        } else if (*line != '\'' && in_section) {
            const char* p = line;
            while (p < end && *p == '\t')
                ++p;
            const char* key_start = p;
            while (p < end && *p != '\t' && *p != '=')
                ++p;
            if (p > key_start && EqualNoCase(key_start, static_cast<size_t>(p - key_start), key)) {
                while (p < end && (*p == '\t' || *p == ' ' || *p == '='))
                    ++p;
                const char* value = p;
                while (p < end && *p != '\t')
                    ++p;
                if (p > value)
                    ExpandEscapes(value, p, out);
                return;
            }
        }
        line = next;
    }
}

void ReadProfileText(const char* section, const char* key, OCString& out, const char* file) {
    OCArchive archive;
    if (!archive.Open(file, kOpenRead))
        return;
    int64_t length = archive.GetLength();
    if (length <= 0 || length > kMaxProfileSize)
        return;
    OCMemoryBlock text;
    text.Allocate(static_cast<int>(length));
    int got = archive.Read(static_cast<int>(length), text.address);
    text.address[got > 0 ? got : 0] = '\0';
    OCString value;
    ParseProfileText(section, key, value, text.address);
    if (!value.IsEmpty())
        out = value;
}

int UpdateDialogProc(plat::DialogWindow* window, int message, int item, void* param) {
    auto* dialog = static_cast<OCDialog*>(param);
    if (message == plat::kDialogInit) {
        dialog->window = window;
        dialog->created = 1;
        OCString caption;
        caption.Format(kTextUpdateCaption, Title.c_str(), Version.c_str());
        plat::SetDialogCaption(window, caption.c_str());
        show_folder(window, InstallFolder.c_str());
        return 1;
    }
    if (message != plat::kDialogCommand)
        return 0;
    switch (item) {
    case plat::kDialogOk:
        if (take_typed_folder(*dialog))
            plat::EndDialog(window, 1);
        return 1;
    case plat::kDialogCancel:
    case plat::kDialogClose:
        plat::EndDialog(window, 0);
        return 1;
    case plat::kDialogBrowse: {
        OCPath path(InstallFolder.c_str());
        if (path.BrowseForFolder(window, kTextBrowseTitle) == plat::kFolderNotWritable) {
            OCString(kTextFolderNotWritable).ShowMessage(nullptr, kTextErrorCaption, kMessageOk);
            return 1;
        }
        show_folder(window, path.path.c_str());
        return 1;
    }
    default:
        return 0;
    }
}

void GetFileVersionText(const char* path, OCString& out) {
    std::string text;
    if (plat::ReadFileVersionText(path, text))
        out.Assign(text.c_str(), static_cast<int>(text.size()));
}

void GetPakRevisionText(const char* path, OCString& out) {
    QuietOpenFlag = 1;
    OCArchive archive;
    try {
        if (archive.Open(path, kOpenRead)) {
            OCArchiveHeader header;
            if (header.Read(archive)) {
                OCArchive::CreateEncryption(nullptr, header.version, 0, "", 0);
                out.AppendFormat("%u", header.revision);
            }
        }
    } catch (const OCArchive::OCCantFoundEncryptionVertionException&) {
        // An archive of an unknown version has no revision we can read.
    }
    QuietOpenFlag = 0;
    archive.Close();
}

namespace {

// Copies what the source holds into the target opened for writing; 1 when the whole of it, as
// long as the source was when the copy began, was read and written. counted is how much of the
// file the progress has been told of by the attempts before: a copy asked again after a short
// read tells it only of what goes beyond, so that each file counts once.
int CopyWhole(OCArchive& from, OCArchive& to, CopyProgress progress, void* user, int64_t& counted) {
    OCMemoryBlock buffer;
    buffer.Allocate(kCopyPiece);
    const int64_t length = from.GetLength();
    int64_t left = length;
    int64_t written = 0;
    while (left > 0) {
        int want = left < kCopyPiece ? static_cast<int>(left) : kCopyPiece;
        errno = 0;
        int got = from.Read(want, buffer.address);
        if (got < want) {
            // A file cut meanwhile ends early without a failure of its own.
            if (errno == 0)
                errno = EIO;
            return 0;
        }
        to.Write(buffer.address, got);
        written += got;
        if (progress && written > counted)
            progress(user, static_cast<int>(written - counted));
        counted = std::max(counted, written);
        left -= got;
    }
    // A file that grew or shrank meanwhile holds something else than what was copied.
    if (from.GetLength() != length) {
        errno = EIO;
        return 0;
    }
    return 1;
}

// The permissions a copy takes: the source's, its read-only attribute combined with the mask;
// those of the file it replaces when the mask keeps them or the source's cannot be read; -1 for
// the default of a new file. Only the read, write and execute bits come along: set-user-ID,
// set-group-ID and sticky are no attributes of a file, and with them a file of an update set
// would become a program that runs with the rights of whoever runs the updater.
int CopyPermissions(const char* source, const char* target, int attribute_mask) {
    using std::filesystem::perms;
    std::error_code error;
    if (attribute_mask != -1) {
        auto status = std::filesystem::status(plat::NativePath(source), error);
        if (!error) {
            perms bits = status.permissions() & perms::all;
            int attributes = (bits & perms::owner_write) == perms::none ? kAttributeReadOnly : 0;
            attributes &= attribute_mask;
            bits = (attributes & kAttributeReadOnly)
                       ? bits & ~(perms::owner_write | perms::group_write | perms::others_write)
                       : bits | perms::owner_write;
            return static_cast<int>(bits);
        }
    }
    auto replaced = std::filesystem::status(plat::NativePath(target), error);
    if (error || !std::filesystem::is_regular_file(replaced))
        return -1;
    return static_cast<int>(replaced.permissions() & perms::all);
}

} // namespace

void CopyFileWithTimes(const char* source, const char* target, int overwrite, int attribute_mask,
                       CopyProgress progress, void* user) {
    // Copying a file onto itself would only risk it.
    if (SameFile(source, target))
        return;
    int64_t counted = 0;
    for (;;) {
        OCArchive from;
        if (!from.Open(source, kOpenRead))
            return;
        if (OCArchive::PathExists(target) && !overwrite)
            return;
        OCArchive to;
        if (!to.Open(target, kOpenWrite))
            return;
        if (CopyWhole(from, to, progress, user, counted)) {
            // The new file has its permissions before it takes the target's place.
            const int permissions = CopyPermissions(source, target, attribute_mask);
            if (permissions >= 0)
                to.SetNewFilePermissions(static_cast<unsigned>(permissions));
            if (!to.Close())
                throw OCErrorException(kTextWriteFailed);
            OCArchive::FileTimes times;
            if (from.GetFileTimes(times))
                to.SetFileTimes(times);
            return;
        }
        // The target stays as it was (an unfinished write lands nothing), and the source counts
        // as a file that cannot be read.
        if (!AskAgainAboutFile(source))
            return;
    }
}

void ReportError(const OCErrorException& error, void* owner) {
    OCString text;
    text.Format(kTextErrorReport, static_cast<unsigned>(error.code), error.message.c_str());
    text.ShowMessage(owner, "", kMessageOk);
}

void SplitFileList(const char* text, std::vector<OCString>& names) {
    names.clear();
    OCString list(text ? text : "");
    list.ResetCursor();
    OCString name;
    while (list.Tokenize(name, ";"))
        names.push_back(name);
}

int IsSafeListedName(const char* name) {
    if (!name || !*name || IsAbsolute(name) || std::strpbrk(name, "*?"))
        return 0;
    for (std::string_view part : plat::SplitPath(name)) {
        if (part == "..")
            return 0;
    }
    return 1;
}

int UpdaterMain() {
    QuietOpenFlag = 0;
    Brand = "Quillmark";
    Name = "Installer";
    Title = kTextDefaultTitle;
    Version = "1.01";
    InstallFolder.Clear();
    FileList.clear();
    plat::InstanceLock lock;
    int exit_code = 0;
    try {
        ReadProfileText("update", "Brand", Brand, "update.ini");
        ReadProfileText("update", "Name", Name, "update.ini");
        ReadProfileText("update", "Title", Title, "update.ini");
        ReadProfileText("update", "Version", Version, "update.ini");
        errno = 0;
        const int locked = plat::CreateInstanceLock(Name.c_str(), lock);
        // Another updater of the same game runs: it is the one that updates.
        if (locked == plat::kInstanceLockExists)
            return 0;
        if (locked != plat::kInstanceLockCreated) {
            // Nothing was updated: not a run that went well.
            const int error = errno;
            std::fprintf(stderr,
                         "updater: cannot start: the single-instance lock cannot be made%s%s\n",
                         error ? ": " : "", error ? std::strerror(error) : "");
            return 1;
        }
        OCString files;
        ReadProfileText("update", "file", files, "update.ini");
        SplitFileList(files.c_str(), FileList);
        LookUpInstallFolder();
        OCDialog dialog(102, UpdateDialogProc);
        const int answer = dialog.DoModal();
        if (answer == -1) {
            // Nothing was asked and nothing updated: not a run that went well.
            std::fprintf(stderr, "updater: cannot show the dialog: %s\n",
                         plat::DialogFailure().c_str());
            exit_code = 1;
        } else if (answer == 1 && IsSystemAbsolute(InstallFolder.c_str())) {
            for (const OCString& name : FileList)
                UpdateFile(name);
            OCString caption;
            caption.Format(kTextUpdateCaption, Title.c_str(), Version.c_str());
            OCString(kTextUpdateDone).ShowMessage(nullptr, caption.c_str(), kMessageOk);
        }
    } catch (const OCErrorException& error) {
        ReportError(error, nullptr);
    }
    plat::ReleaseInstanceLock(lock);
    return exit_code;
}

} // namespace q2
