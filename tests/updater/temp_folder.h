#pragma once
// A fresh folder of one test under the temporary folder ($TMPDIR), made current while the test
// runs and removed afterwards.
#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace q2test {

class TempFolder {
  public:
    explicit TempFolder(const std::string& name);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Writes a file below the folder, making its folders.
    void Write(const std::string& name, const std::string& bytes) const;

  private:
    testsupport::TempFolder folder_;
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

} // namespace q2test
