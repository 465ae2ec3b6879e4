#pragma once
// Builds minimal Windows program files (PE32, one .rsrc section) carrying a version resource.
#include <cstdint>
#include <string>

namespace q2test {

struct VersionResource {
    std::string file_version = "1.0"; // ASCII
    uint16_t language = 0x0411;       // of the first translation and of the string table
    uint16_t code_page = 0x04B0;
    bool with_translation = true;     // VarFileInfo\Translation present
    uint16_t table_language = 0x0411; // the string table's own key
    uint16_t table_code_page = 0x04B0;
};

std::string MakeProgramFile(const VersionResource& resource);

// A program file without any resource section.
std::string MakeProgramFileWithoutResources();

} // namespace q2test
