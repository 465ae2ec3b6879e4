/*
 * Holds a per-user lock as an flock on a file in a folder no one else may enter.
 * CreateInstanceLock gets the path from InstanceLockPath, which asks PrivateRuntimeFolder for the
 * folder, and LockFileExclusive leaves the locked descriptor in the InstanceLock. The lock lasts
 * while that descriptor is open; the file stays behind, and a leftover one blocks nobody.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace plat {

bool IsPrivateFolder(const std::string& folder) {
    struct stat st {};
    // lstat sees a link as a link, so S_ISDIR refuses it. Any group or other bit fails: 0750 & 077
    // leaves 050, 0700 & 077 leaves 0.
    return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 077) == 0;
}

std::string PrivateRuntimeFolder() {
    // A lock in a folder that others may enter could be held, or put there, by them.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/' && IsPrivateFolder(runtime))
        return runtime;
    std::string folder = "/tmp/q2-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!IsPrivateFolder(folder)) {
        // Someone else's, open to others, or no folder: not a place for our locks.
        errno = EACCES;
        return {};
    }
    return folder;
}

int LockFileExclusive(const std::string& path, int* fd) {
    int opened = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (opened < 0)
        return kInstanceLockFailed;
    if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
        // Kept before close, which may change errno.
        int error = errno;
        close(opened);
        return error == EWOULDBLOCK ? kInstanceLockExists : kInstanceLockFailed;
    }
    *fd = opened;
    return kInstanceLockCreated;
}

std::string InstanceLockPath(std::string_view name) {
    std::string folder = PrivateRuntimeFolder();
    if (folder.empty())
        return {};
    std::string cleaned;
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                     (byte >= '0' && byte <= '9') || byte == '.' || byte == '_' || byte == '-';
        if (plain) {
            cleaned += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", byte);
            cleaned += hex;
        }
        // Tested after appending, so the cleaned name is at most 183 bytes (180 plus one %XX).
        // Names that agree up to the cut share a lock.
        if (cleaned.size() > 180)
            break;
    }
    return folder + "/updater-" + cleaned + ".lock";
}

int CreateInstanceLock(std::string_view name, InstanceLock& lock) {
    // An older descriptor still open on the same file would make the new flock report
    // kInstanceLockExists.
    ReleaseInstanceLock(lock);
    std::string path = InstanceLockPath(name);
    if (path.empty())
        return kInstanceLockFailed;
    return LockFileExclusive(path, &lock.fd);
}

void ReleaseInstanceLock(InstanceLock& lock) {
    if (lock.fd >= 0) {
        close(lock.fd);
        lock.fd = -1;
    }
}

} // namespace plat
