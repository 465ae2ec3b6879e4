#include "platform/fs.h"

#include "platform/sjis.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

struct FileStream {
    FILE* file = nullptr;
    bool writing = false;
    bool wrote = false;
    bool write_failed = false;
    std::string target; // native path replaced at close (write streams)
    std::string temp;   // native path of the temporary file (write streams)
    int mode = -1;      // the new file's permission bits, -1 for those of the file it replaces
};

namespace {

// The first failed write of the thread since ClearWriteFailure.
thread_local WriteFailure g_write_failure;

// Notes a failed write of the file (the system's code in errno) unless one is noted already;
// errno is left as it was.
void note_write_failure(const std::string& target) {
    const int error = errno;
    if (g_write_failure.error == 0 && error != 0) {
        g_write_failure.error = error;
        g_write_failure.path = target;
    }
    errno = error;
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

std::string join_native(const std::string& folder, std::string_view name) {
    if (folder.empty())
        return std::string(name);
    std::string out = folder;
    if (out.back() != '/')
        out += '/';
    out += name;
    return out;
}

bool native_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A listing refused as the test environment asks (Q2_UNLISTABLE_FOLDERS, see ListFolder).
bool listing_refused_for_tests(const std::string& native) {
    const char* list = getenv("Q2_UNLISTABLE_FOLDERS");
    if (!list || !*list)
        return false;
    char* resolved = realpath(native.empty() ? "." : native.c_str(), nullptr);
    if (!resolved)
        return false;
    const std::string absolute(resolved);
    free(resolved);
    for (std::string_view rest(list); !rest.empty();) {
        const size_t colon = rest.find(':');
        const std::string item(rest.substr(0, colon));
        if (!item.empty()) {
            if (char* other = realpath(item.c_str(), nullptr)) {
                const bool same = absolute == other;
                free(other);
                if (same)
                    return true;
            }
        }
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

// The folder opened for reading its entries; with `follow` false a link in its place is refused.
DIR* open_folder(const std::string& native, bool follow) {
    if (listing_refused_for_tests(native)) {
        errno = EACCES;
        return nullptr;
    }
    const int fd = open(native.empty() ? "." : native.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return nullptr;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return dir;
}

// Calls `take` with each name of the open folder but "." and ".."; false when the folder could
// not be read to its end. A listing read to its end leaves errno as it found it: the code of a
// failure before it (a missing file looked for in the listing) is still the one to report.
template <typename Take> bool read_folder(DIR* dir, const Take& take) {
    const int before = errno;
    for (;;) {
        errno = 0;
        const dirent* item = readdir(dir);
        if (!item) {
            if (errno != 0)
                return false;
            errno = before;
            return true;
        }
        const std::string_view name(item->d_name);
        if (name != "." && name != "..")
            take(item->d_name);
    }
}

// The existing entry of `folder` that equals `name` ignoring ASCII case and that `usable` takes
// (given its native path); the smallest in byte order when several do, so the choice never
// depends on the directory's own order.
template <typename Usable>
bool find_folder_entry_ignoring_case(const std::string& folder, std::string_view name,
                                     std::string& found, const Usable& usable) {
    DIR* dir = open_folder(folder, true);
    if (!dir)
        return false;
    std::vector<std::string> candidates;
    while (dirent* entry = readdir(dir)) {
        std::string_view candidate(entry->d_name);
        if (equals_ignoring_ascii_case(candidate, name))
            candidates.emplace_back(candidate);
    }
    closedir(dir);
    std::sort(candidates.begin(), candidates.end());
    for (const std::string& candidate : candidates) {
        if (usable(join_native(folder, candidate))) {
            found = candidate;
            return true;
        }
    }
    return false;
}

bool find_folder_entry_ignoring_case(const std::string& folder, std::string_view name,
                                     std::string& found) {
    return find_folder_entry_ignoring_case(folder, name, found,
                                           [](const std::string&) { return true; });
}

std::string parent_of(const std::string& native) {
    size_t slash = native.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return native.substr(0, slash);
}

std::string base_of(const std::string& native) {
    size_t slash = native.rfind('/');
    return slash == std::string::npos ? native : native.substr(slash + 1);
}

mode_t process_umask() {
    // Reading the mask through umask() would briefly change it for every thread; /proc has it.
    static const mode_t mask = [] {
        mode_t value = 022;
        if (FILE* status = fopen("/proc/self/status", "r")) {
            char line[256];
            while (fgets(line, sizeof line, status)) {
                unsigned parsed;
                if (sscanf(line, "Umask: %o", &parsed) == 1) {
                    value = static_cast<mode_t>(parsed);
                    break;
                }
            }
            fclose(status);
        }
        return value;
    }();
    return mask;
}

void sync_folder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Finish a write stream: the temporary file becomes the target only when complete.
int commit_write(FileStream* stream) {
    bool ok = !stream->write_failed;
    auto failed = [stream] {
        note_write_failure(stream->target);
        return false;
    };
    if (ok && fflush(stream->file) != 0)
        ok = failed();
    if (ok) {
        struct stat old_file;
        mode_t mode = 0666 & ~process_umask();
        if (stream->mode >= 0)
            mode = static_cast<mode_t>(stream->mode);
        else if (stat(stream->target.c_str(), &old_file) == 0)
            mode = old_file.st_mode & 07777;
        fchmod(fileno(stream->file), mode);
        if (fsync(fileno(stream->file)) != 0)
            ok = failed();
    }
    if (fclose(stream->file) != 0 && ok)
        ok = failed();
    stream->file = nullptr;
    if (ok && rename(stream->temp.c_str(), stream->target.c_str()) != 0)
        ok = failed();
    if (!ok) {
        unlink(stream->temp.c_str());
        return -1;
    }
    sync_folder(parent_of(stream->target));
    return 0;
}

} // namespace

std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    size_t i = 0;
    while (i < path.size()) {
        if (is_separator(path[i])) {
            if (i > start)
                parts.push_back(path.substr(start, i - start));
            start = ++i;
            continue;
        }
        i += SjisCharBytes(static_cast<unsigned char>(path[i]));
    }
    if (path.size() > start)
        parts.push_back(path.substr(start));
    return parts;
}

namespace {

// The components of the system folder (SetSystemFolder), Shift-JIS as given; empty for none.
std::mutex& system_folder_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& system_folder_parts() {
    static std::vector<std::string> parts;
    return parts;
}

// How many leading components of the absolute path are those of the system folder: all of the
// folder's or none.
size_t system_folder_depth(std::string_view path, const std::vector<std::string_view>& parts) {
    if (path.empty() || !is_separator(path[0]))
        return 0;
    std::lock_guard<std::mutex> guard(system_folder_mutex());
    const std::vector<std::string>& folder = system_folder_parts();
    if (folder.empty() || folder.size() > parts.size())
        return 0;
    for (size_t i = 0; i < folder.size(); ++i)
        if (parts[i] != folder[i])
            return 0;
    return folder.size();
}

} // namespace

void SetSystemFolder(std::string_view folder) {
    std::vector<std::string> parts;
    if (!folder.empty() && is_separator(folder[0]))
        for (std::string_view part : SplitPath(folder))
            parts.emplace_back(part);
    std::lock_guard<std::mutex> guard(system_folder_mutex());
    system_folder_parts() = std::move(parts);
}

namespace {

// What the last name of a path is when it is matched under another case: anything (a file the
// program opens), or a folder the program makes, lists and writes into.
enum class LastName { Any, Folder };

// Whether a case twin can stand in for a folder of a path: a folder, or a link to one, that the
// player may list (names below it are matched in any case too) and enter and, where something
// must be made in it (the next name of the path, `next`, is not in it yet, or it is the folder the
// path names: `next` null), write into. Anything else (a file, a link to nothing, a FIFO, a
// folder shut to the player) is none of the game's folders, and the exact spelling is made in
// its place.
bool usable_twin_folder(const std::string& native, const std::string* next) {
    struct stat st;
    if (stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        faccessat(AT_FDCWD, native.c_str(), X_OK, AT_EACCESS) != 0)
        return false;
    DIR* dir = open_folder(native, true);
    if (!dir)
        return false;
    closedir(dir);
    std::string found;
    if (next && (native_exists(join_native(native, *next)) ||
                 find_folder_entry_ignoring_case(native, *next, found)))
        return true;
    return faccessat(AT_FDCWD, native.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string native_path(std::string_view path, LastName last) {
    if (path.empty())
        return {};
    std::string current = is_separator(path[0]) ? "/" : "";
    bool folder_exists = true;
    const std::vector<std::string_view> parts = SplitPath(path);
    const size_t kept = system_folder_depth(path, parts);
    std::string name = {};
    std::string next = {};
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        int complete = 0;
        name = SjisToUtf8(part, &complete);
        if (!complete)
            return {};
        std::string exact = join_native(current, name);
        // The system folder's own components are its spelling, never another case beside it.
        if (i < kept || !folder_exists || part == "." || part == ".." || native_exists(exact)) {
            current = std::move(exact);
            continue;
        }
        const bool inner = i + 1 < parts.size();
        if (inner) {
            next = SjisToUtf8(parts[i + 1], &complete);
            if (!complete)
                return {};
        }
        std::string found;
        const bool twin =
            inner || last == LastName::Folder
                ? find_folder_entry_ignoring_case(current, name, found,
                                                  [&](const std::string& candidate) {
                                                      return usable_twin_folder(
                                                          candidate, inner ? &next : nullptr);
                                                  })
                : find_folder_entry_ignoring_case(current, name, found);
        if (twin) {
            current = join_native(current, found);
        } else {
            // Nothing below a missing component can exist; keep the rest as given.
            current = std::move(exact);
            folder_exists = false;
        }
    }
    if (current.empty())
        current = ".";
    return current;
}

} // namespace

std::string NativePath(std::string_view path) {
    return native_path(path, LastName::Any);
}

std::string AbsoluteNativePath(const std::string& native_path) {
    if (native_path.empty())
        return {};
    char* resolved = realpath(native_path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string out(resolved);
    free(resolved);
    return out;
}

namespace {

OpenRefusal refusal_of_open_error(int error, bool follow) {
    if (error == ENOENT || error == ENOTDIR)
        return OpenRefusal::Missing;
    if ((!follow && error == ELOOP) || error == ENXIO || error == ENODEV)
        return OpenRefusal::NotAFile;
    return OpenRefusal::Unknown;
}

FileStream* open_native_read(const std::string& native_path, bool follow, OpenRefusal* why) {
    *why = OpenRefusal::Missing;
    if (native_path.empty())
        return nullptr;
    // Non-blocking open so that a FIFO or device in a data folder cannot hang the reader; only
    // regular files are read.
    int fd =
        open(native_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        *why = refusal_of_open_error(errno, follow);
        return nullptr;
    }
    struct stat st;
    const bool stated = fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
        *why = stated ? OpenRefusal::NotAFile : OpenRefusal::Unknown;
        // The caller's report names this failure, not whatever errno held before the open: a
        // folder is one, anything else that is no file (a FIFO, a device) is refused as open(2)
        // refuses a FIFO nobody serves.
        const int error = !stated ? errno : S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        close(fd);
        errno = error;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        *why = OpenRefusal::Unknown;
        close(fd);
        return nullptr;
    }
    auto* stream = new FileStream;
    stream->file = file;
    *why = OpenRefusal::None;
    return stream;
}

} // namespace

FileStream* OpenNativeFileRead(const std::string& native_path) {
    OpenRefusal why = OpenRefusal::None;
    return open_native_read(native_path, true, &why);
}

FileStream* OpenFileRead(std::string_view path) {
    return OpenNativeFileRead(NativePath(path));
}

FileStream* OpenFileReadNoFollow(std::string_view path, OpenRefusal* why) {
    OpenRefusal ignored = OpenRefusal::None;
    return open_native_read(NativePath(path), false, why ? why : &ignored);
}

// "." + name + ".tmp-XXXXXX", with the name cut (at a UTF-8 character) where the whole would
// not fit in one folder entry, so that every name that fits can be written.
std::string temporary_name_of(std::string base) {
    constexpr size_t EntryMax = 255;
    constexpr size_t Added = 1 + 5 + 6;
    if (base.size() > EntryMax - Added) {
        size_t cut = EntryMax - Added;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.resize(cut);
    }
    return "." + base + ".tmp-XXXXXX";
}

FileStream* OpenFileWrite(std::string_view path) {
    std::string target = NativePath(path);
    if (target.empty())
        return nullptr;
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    std::string temp = join_native(parent_of(target), temporary_name_of(base_of(target)));
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        note_write_failure(target);
        return nullptr;
    }
    FILE* file = fdopen(fd, "wb+");
    if (!file) {
        close(fd);
        unlink(temp.c_str());
        return nullptr;
    }
    auto* stream = new FileStream;
    stream->file = file;
    stream->writing = true;
    stream->target = std::move(target);
    stream->temp = std::move(temp);
    return stream;
}

size_t ReadStream(FileStream* stream, void* destination, size_t element_size, size_t count) {
    if (!stream || !stream->file || !destination || element_size == 0)
        return 0;
    return fread(destination, element_size, count, stream->file);
}

size_t WriteStream(FileStream* stream, const void* source, size_t element_size, size_t count) {
    if (!stream || !stream->file || (!source && count > 0))
        return 0;
    stream->wrote = true;
    if (element_size == 0 || count == 0)
        return 0;
    size_t written = fwrite(source, element_size, count, stream->file);
    if (written != count) {
        stream->write_failed = true;
        if (stream->writing)
            note_write_failure(stream->target);
    }
    return written;
}

int SeekStream(FileStream* stream, int64_t offset, int origin) {
    if (!stream || !stream->file)
        return -1;
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0)
        return -1;
    return fseeko(stream->file, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int64_t TellStream(FileStream* stream) {
    if (!stream || !stream->file)
        return -1;
    return static_cast<int64_t>(ftello(stream->file));
}

int64_t StreamSize(FileStream* stream) {
    if (!stream || !stream->file)
        return -1;
    if (stream->writing && fflush(stream->file) != 0)
        return -1;
    struct stat st;
    if (fstat(fileno(stream->file), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

int FlushStream(FileStream* stream) {
    if (!stream || !stream->writing || !stream->file)
        return -1;
    if (stream->write_failed)
        return -1;
    if (fflush(stream->file) != 0 || fsync(fileno(stream->file)) != 0) {
        stream->write_failed = true;
        note_write_failure(stream->target);
        return -1;
    }
    return 0;
}

int CloseStream(FileStream* stream) {
    if (!stream)
        return -1;
    int result = 0;
    if (stream->writing && stream->file) {
        if (stream->wrote)
            result = commit_write(stream);
        else {
            // Nothing was written: keep the old file rather than replace it with an empty one.
            fclose(stream->file);
            unlink(stream->temp.c_str());
        }
    } else if (stream->file) {
        result = fclose(stream->file) == 0 ? 0 : -1;
    }
    delete stream;
    return result;
}

void SetWriteMode(FileStream* stream, unsigned permissions) {
    if (stream && stream->writing)
        stream->mode = static_cast<int>(permissions & 0777);
}

void AbandonStream(FileStream* stream) {
    if (!stream)
        return;
    if (stream->file)
        fclose(stream->file);
    if (stream->writing)
        unlink(stream->temp.c_str());
    delete stream;
}

int WriteWholeFile(std::string_view path, const void* data, size_t size) {
    FileStream* stream = OpenFileWrite(path);
    if (!stream)
        return 0;
    if (WriteStream(stream, data, 1, size) != size && size > 0) {
        AbandonStream(stream);
        return 0;
    }
    return CloseStream(stream) == 0 ? 1 : 0;
}

int ReadWholeFile(std::string_view path, std::string& out) {
    FileStream* stream = OpenFileRead(path);
    if (!stream)
        return 0;
    int64_t size = StreamSize(stream);
    bool ok = size >= 0;
    if (ok) {
        out.resize(static_cast<size_t>(size));
        ok = ReadStream(stream, out.data(), 1, out.size()) == out.size();
    }
    CloseStream(stream);
    if (!ok)
        out.clear();
    return ok ? 1 : 0;
}

namespace {

// What a stat result tells of a path (a link only where the stat did not follow it).
void fill_info(const struct stat& st, FileInfo* info) {
    if (!info)
        return;
    info->size = static_cast<int64_t>(st.st_size);
    info->is_folder = S_ISDIR(st.st_mode);
    info->is_link = S_ISLNK(st.st_mode);
    info->is_file = S_ISREG(st.st_mode);
}

} // namespace

int StatPath(std::string_view path, FileInfo* info) {
    std::string native = NativePath(path);
    struct stat st;
    if (native.empty() || stat(native.c_str(), &st) != 0)
        return 0;
    fill_info(st, info);
    return 1;
}

namespace {

int stat_no_follow(const std::string& native, FileInfo* info) {
    struct stat st;
    if (native.empty())
        return -1;
    if (lstat(native.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    fill_info(st, info);
    return 1;
}

} // namespace

int StatPathNoFollow(std::string_view path, FileInfo* info) {
    return stat_no_follow(NativePath(path), info);
}

int GetFileTimes(std::string_view path, FileTimes* times) {
    std::string native = NativePath(path);
    struct stat st;
    if (!times || native.empty() || stat(native.c_str(), &st) != 0)
        return 0;
    times->modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    times->accessed_ns = static_cast<int64_t>(st.st_atim.tv_sec) * 1000000000 + st.st_atim.tv_nsec;
    return 1;
}

int SetFileTimes(std::string_view path, const FileTimes& times) {
    std::string native = NativePath(path);
    if (native.empty())
        return 0;
    struct timespec both[2];
    both[0].tv_sec = static_cast<time_t>(times.accessed_ns / 1000000000);
    both[0].tv_nsec = static_cast<long>(times.accessed_ns % 1000000000);
    both[1].tv_sec = static_cast<time_t>(times.modified_ns / 1000000000);
    both[1].tv_nsec = static_cast<long>(times.modified_ns % 1000000000);
    return utimensat(AT_FDCWD, native.c_str(), both, 0) == 0 ? 1 : 0;
}

int RemoveFile(std::string_view path) {
    std::string native = NativePath(path);
    struct stat st;
    if (native.empty() || lstat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return 0;
    return unlink(native.c_str()) == 0 ? 1 : 0;
}

namespace {

// The names in the open folder, "." and ".." aside; false when it could not be read whole.
bool folder_names(int fd, std::vector<std::string>* names) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return false;
    DIR* dir = fdopendir(copy);
    if (!dir) {
        close(copy);
        return false;
    }
    rewinddir(dir);
    const bool ok = read_folder(dir, [&](const char* name) { names->emplace_back(name); });
    closedir(dir);
    return ok;
}

// A folder on the way down of a removal: its name in its parent, its identity (to find the way
// back up through ".." safely) and the entries in it that could not be removed.
struct RemovalLevel {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> kept;
};

// A folder in which the test environment refuses every removal (Q2_UNCHANGEABLE_FOLDERS, see
// RemoveTree), as in one without write permission, which root does not have.
bool removal_refused_for_tests(const RemovalLevel& level) {
    const char* list = getenv("Q2_UNCHANGEABLE_FOLDERS");
    if (!list || !*list)
        return false;
    for (std::string_view rest(list); !rest.empty();) {
        const size_t colon = rest.find(':');
        const std::string item(rest.substr(0, colon));
        struct stat st;
        if (!item.empty() && stat(item.c_str(), &st) == 0 && st.st_dev == level.device &&
            st.st_ino == level.inode)
            return true;
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

bool same_folder(int fd, const RemovalLevel& level) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == level.device && st.st_ino == level.inode;
}

// Empties the folder open as `fd` (taken over and closed here), however deep, never following a
// link and holding one descriptor at a time: it goes down into one sub-folder after another and
// back up through "..", checking that it is where it came from.
bool empty_folder(int fd, const struct stat& top) {
    std::vector<RemovalLevel> levels(1);
    levels[0].device = top.st_dev;
    levels[0].inode = top.st_ino;
    bool ok = true;
    while (fd >= 0) {
        RemovalLevel& level = levels.back();
        const bool refused = removal_refused_for_tests(level);
        std::vector<std::string> names;
        if (!folder_names(fd, &names))
            ok = false;
        int sub = -1;
        struct stat st;
        for (const std::string& name : names) {
            if (std::find(level.kept.begin(), level.kept.end(), name) != level.kept.end())
                continue;
            if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) {
                    ok = false;
                    level.kept.push_back(name);
                }
                continue;
            }
            if (!S_ISDIR(st.st_mode)) {
                if (refused || (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT)) {
                    ok = false;
                    level.kept.push_back(name);
                }
                continue;
            }
            sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0 && !same_folder(sub, RemovalLevel{name, st.st_dev, st.st_ino, {}})) {
                close(sub);
                sub = -1;
            }
            if (sub >= 0) {
                levels.push_back(RemovalLevel{name, st.st_dev, st.st_ino, {}});
                break;
            }
            ok = false;
            level.kept.push_back(name);
        }
        if (sub >= 0) {
            close(fd);
            fd = sub;
            continue;
        }
        // As empty as it gets: back up to the parent and remove it there.
        if (levels.size() == 1) {
            close(fd);
            break;
        }
        const std::string name = levels.back().name;
        levels.pop_back();
        const int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = parent;
        if (fd < 0 || !same_folder(fd, levels.back())) {
            // Moved while being emptied: what is above is no longer known to be ours.
            if (fd >= 0)
                close(fd);
            return false;
        }
        if (removal_refused_for_tests(levels.back()) ||
            unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) {
            ok = false;
            levels.back().kept.push_back(name);
        }
    }
    return ok;
}

} // namespace

int RemoveTree(std::string_view path) {
    std::string native = NativePath(path);
    struct stat st;
    if (native.empty())
        return 0;
    if (lstat(native.c_str(), &st) != 0)
        return errno == ENOENT ? 1 : 0;
    if (!S_ISDIR(st.st_mode))
        return unlink(native.c_str()) == 0 ? 1 : 0;
    const int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat opened;
    if (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        close(fd);
        return 0;
    }
    return empty_folder(fd, opened) && rmdir(native.c_str()) == 0 ? 1 : 0;
}

int MoveAside(std::string_view from, std::string_view to) {
    const std::string source = NativePath(from);
    const std::string target = NativePath(to);
    if (source.empty() || target.empty())
        return 0;
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        // File systems without the no-replace rename: the target is looked at first.
        struct stat st;
        if ((errno != EINVAL && errno != ENOSYS) || lstat(target.c_str(), &st) == 0 ||
            rename(source.c_str(), target.c_str()) != 0)
            return 0;
    }
    sync_folder(parent_of(target));
    return 1;
}

int ReplaceFile(std::string_view from, std::string_view to) {
    std::string source = NativePath(from);
    std::string target = NativePath(to);
    struct stat st;
    if (source.empty() || target.empty() || lstat(source.c_str(), &st) != 0 ||
        S_ISDIR(st.st_mode) || (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return 0;
    if (rename(source.c_str(), target.c_str()) != 0)
        return 0;
    sync_folder(parent_of(target));
    if (parent_of(source) != parent_of(target))
        sync_folder(parent_of(source));
    return 1;
}

std::string_view WriteTemporaryTarget(std::string_view name) {
    // "." + target + ".tmp-" + the six characters mkostemp fills in, as OpenFileWrite forms it.
    constexpr std::string_view Mark = ".tmp-";
    constexpr size_t Unique = 6;
    if (name.size() < 1 + 1 + Mark.size() + Unique || name[0] != '.')
        return {};
    const size_t mark = name.size() - Unique - Mark.size();
    if (name.substr(mark, Mark.size()) != Mark)
        return {};
    for (char c : name.substr(mark + Mark.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return {};
    return name.substr(1, mark - 1);
}

namespace {

std::string system_words(const char* what, int error) {
    char text[128];
    return std::string(what) + ": " + strerror_r(error, text, sizeof text);
}

// What stands at a path where a folder should, when it is none (following links when `follow`),
// in words for a message; empty for a folder. A link that leads nowhere is named as such: it is
// no missing folder, and nothing is made through it.
std::string what_stands_instead(const std::string& native, bool follow) {
    struct stat st;
    if ((follow ? stat(native.c_str(), &st) : lstat(native.c_str(), &st)) != 0) {
        const int error = errno;
        struct stat link;
        if (follow && error == ENOENT && lstat(native.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return "is a link to nothing";
        return error == ENOENT || error == ENOTDIR ? std::string("does not exist")
                                                   : system_words("cannot be reached", error);
    }
    if (S_ISLNK(st.st_mode))
        return "is a link";
    return S_ISDIR(st.st_mode) ? std::string() : std::string("is not a folder");
}

} // namespace

int MakeFolders(std::string_view path, std::string* why) {
    std::string native = native_path(path, LastName::Folder);
    auto fail = [why](const std::string& level, const std::string& reason) {
        if (why)
            *why = level + " " + reason;
        return 0;
    };
    if (native.empty())
        return fail(std::string(path), "has no name in the file system");
    // Create each level in turn; the existing part already has its real spelling.
    for (size_t i = 1; i <= native.size(); ++i) {
        if (i != native.size() && native[i] != '/')
            continue;
        std::string level = native.substr(0, i);
        if (mkdir(level.c_str(), 0777) == 0)
            continue;
        if (errno != EEXIST)
            return fail(level, system_words("could not be made", errno));
        const std::string instead = what_stands_instead(level, true);
        if (!instead.empty())
            return fail(level, instead);
    }
    return 1;
}

int StatFolderNoFollow(std::string_view folder, FileInfo* info) {
    return stat_no_follow(native_path(folder, LastName::Folder), info);
}

namespace {

FolderListing list_folder(std::string_view folder, bool follow) {
    FolderListing listing;
    const std::string native = NativePath(folder);
    if (native.empty())
        return listing;
    DIR* dir = open_folder(native, follow);
    if (!dir)
        return listing;
    const bool complete = read_folder(dir, [&](const char* name) {
        FolderEntry entry;
        int converted = 0;
        entry.name = Utf8ToSjis(name, &converted);
        if (!converted)
            return;
        entry.native_path = join_native(native, name);
        struct stat st;
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.is_link = S_ISLNK(st.st_mode);
            entry.is_file = S_ISREG(st.st_mode);
            entry.is_folder =
                S_ISDIR(st.st_mode) ||
                (entry.is_link && fstatat(dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode));
        }
        listing.entries.push_back(std::move(entry));
    });
    closedir(dir);
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    listing.complete = complete;
    return listing;
}

} // namespace

FolderListing ListFolder(std::string_view folder) {
    return list_folder(folder, true);
}

FolderListing ListFolderNoFollow(std::string_view folder) {
    return list_folder(folder, false);
}

int RemoveListedFile(const FolderEntry& entry) {
    struct stat st;
    if (entry.native_path.empty())
        return 0;
    if (lstat(entry.native_path.c_str(), &st) != 0)
        return errno == ENOENT ? 1 : 0;
    return S_ISREG(st.st_mode) && unlink(entry.native_path.c_str()) == 0 ? 1 : 0;
}

namespace {

bool match_from(std::string_view pattern, size_t p, std::string_view name, size_t n) {
    while (p < pattern.size()) {
        char c = pattern[p];
        if (c == '*') {
            while (p < pattern.size() && pattern[p] == '*')
                ++p;
            if (p == pattern.size())
                return true;
            for (size_t k = n; k <= name.size();
                 k += k < name.size() ? SjisCharBytes(static_cast<unsigned char>(name[k])) : 1)
                if (match_from(pattern, p, name, k))
                    return true;
            return false;
        }
        if (n >= name.size())
            return false;
        size_t name_len = SjisCharBytes(static_cast<unsigned char>(name[n]));
        if (c == '?') {
            ++p;
            n += name_len;
            continue;
        }
        size_t pat_len = SjisCharBytes(static_cast<unsigned char>(c));
        if (pat_len != name_len || n + name_len > name.size() || p + pat_len > pattern.size())
            return false;
        if (pat_len == 1 ? ascii_lower(c) != ascii_lower(name[n])
                         : pattern.substr(p, 2) != name.substr(n, 2))
            return false;
        p += pat_len;
        n += name_len;
    }
    return n >= name.size();
}

} // namespace

bool MatchWildcard(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*")
        return true;
    return match_from(pattern, 0, name, 0);
}

std::string FolderWriteProblem(std::string_view folder, bool follow) {
    const std::string native = native_path(folder, LastName::Folder);
    if (native.empty())
        return "has no name in the file system";
    const std::string instead = what_stands_instead(native, follow);
    if (!instead.empty())
        return instead;
    DIR* dir = open_folder(native, follow);
    if (!dir)
        return system_words("cannot be read", errno);
    closedir(dir);
    if (faccessat(AT_FDCWD, native.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return system_words("cannot be written", errno);
    return {};
}

WriteFailure LastWriteFailure() {
    return g_write_failure;
}

void ClearWriteFailure() {
    g_write_failure = WriteFailure{};
}

std::string WriteFailureReason(int error) {
    if (error == EFBIG)
        return "would be larger than the limit on the size of files allows";
    return system_words("could not be written", error);
}

void IgnoreFileSizeLimitSignal() {
    signal(SIGXFSZ, SIG_IGN);
}

} // namespace plat
