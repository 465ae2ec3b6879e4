#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Builds QMA data archives in memory, with the key rules the engine's reader uses.

namespace q2tools {

struct QmaInput {
    std::string name; // Shift-JIS path inside the archive; normalised to lower case and "\"
    std::string data;
};

struct QmaOptions {
    uint32_t key1 = 0x13572468u;
    uint32_t key2 = 0x0BADF00Du;
    bool compress = true;
    bool scramble = true;
};

// The whole archive: 41-byte header, directory, data area (entries in the given order).
// Empty when a name is empty or 260 bytes or longer.
std::string BuildQmaArchive(const std::vector<QmaInput>& inputs, const QmaOptions& options);

// Every file below folder (a file-system path), named by its path relative to folder, in
// name order. 1/0.
int CollectFolder(const std::string& folder, std::vector<QmaInput>& out);

} // namespace q2tools
