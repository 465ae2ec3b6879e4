#pragma once
// A folder of a test's own under the temporary folder ($TMPDIR, else /tmp), removed with all it
// holds when the guard goes, so a test that stops early (a failed ASSERT) leaves nothing behind.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace testsupport {

class TempFolder {
  public:
    // No folder yet: Make gives it one.
    TempFolder() = default;
    explicit TempFolder(const std::string& tag) { Make(tag); }
    ~TempFolder() { Remove(); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, std::string())) {}
    TempFolder& operator=(TempFolder&& other) noexcept {
        if (this != &other) {
            Remove();
            path_ = std::exchange(other.path_, std::string());
        }
        return *this;
    }

    // A fresh empty folder q2-<tag>-XXXXXX (the one made before is removed); its path, empty when
    // it could not be made.
    const std::string& Make(const std::string& tag) {
        Remove();
        const char* base = std::getenv("TMPDIR");
        const std::string pattern =
            std::string(base && *base ? base : "/tmp") + "/q2-" + tag + "-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()))
            path_ = buffer.data();
        return path_;
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Removes the folder now, with everything in it.
    void Remove() {
        if (path_.empty())
            return;
        std::error_code ignored;
        // A test that made the folder its current one is moved out of it first.
        const std::string current = std::filesystem::current_path(ignored).string();
        if (current == path_ || current.rfind(path_ + "/", 0) == 0)
            std::filesystem::current_path(std::filesystem::path(path_).parent_path(), ignored);
        if (std::filesystem::remove_all(path_, ignored) == static_cast<std::uintmax_t>(-1)) {
            // A test that took a folder's write permission away: give it back and try again.
            namespace fs = std::filesystem;
            for (fs::recursive_directory_iterator it(path_, ignored), end; !ignored && it != end;
                 it.increment(ignored))
                if (it->is_directory(ignored))
                    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                                    ignored);
            fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
            fs::remove_all(path_, ignored);
        }
        path_.clear();
    }

  private:
    std::string path_;
};

} // namespace testsupport
