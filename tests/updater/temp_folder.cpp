/*
 * Makes a new folder the process's current one for the object's lifetime.
 */
#include "tests/updater/temp_folder.h"

#include "tests/support/program_runner.h"

namespace q2test {

// The old current folder is saved before the change below.
TempFolder::TempFolder(const std::string& name)
    : folder_(name), path_(folder_.path()), previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path_);
}

void TempFolder::Write(const std::string& name, const std::string& bytes) const {
    testsupport::WriteFile(*this / name, bytes);
}

TempFolder::~TempFolder() {
    // Taking an error code keeps the destructor from throwing. The folder is left here, before
    // folder_ is destroyed.
    std::error_code error;
    std::filesystem::current_path(previous_, error);
}

} // namespace q2test
