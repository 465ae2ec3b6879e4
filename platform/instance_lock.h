#pragma once
// The updater's single-instance event: an flock on a lock file named from the event's name, in
// $XDG_RUNTIME_DIR or else in /tmp/q2-<uid>, whichever first is a folder of the user's own that
// no one else may enter.
#include <string>
#include <string_view>

namespace plat {

inline constexpr int kInstanceLockFailed = -1;
inline constexpr int kInstanceLockExists = 0;
inline constexpr int kInstanceLockCreated = 1;

struct InstanceLock {
    int fd = -1;
};

// True for a folder itself (not a link to one) of this user that no one else may enter: mode 0700
// or stricter.
bool IsPrivateFolder(const std::string& folder);

// $XDG_RUNTIME_DIR when it is a private folder, else /tmp/q2-<uid> (made when missing, mode
// 0700) when that is. Empty when neither is to be had.
std::string PrivateRuntimeFolder();

// Opens (creating, mode 0600, never through a link) and exclusively locks the file without
// waiting. kInstanceLockCreated with *fd set, kInstanceLockExists when another process holds
// it, kInstanceLockFailed otherwise.
int LockFileExclusive(const std::string& path, int* fd);

// The lock file for a Shift-JIS name: bytes other than ASCII letters, digits, '.', '_' and '-'
// are written as %XX. Empty when no private folder is to be had.
std::string InstanceLockPath(std::string_view name);

// kInstanceLockCreated when this process now holds the lock, kInstanceLockExists when another
// holds it, kInstanceLockFailed when the lock file cannot be made.
int CreateInstanceLock(std::string_view name, InstanceLock& lock);

void ReleaseInstanceLock(InstanceLock& lock);

} // namespace plat
