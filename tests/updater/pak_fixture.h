#pragma once
// Builds .pak archives for the tests: the header of any version, an index (plain for version 0,
// deflated for 1 and up) and the entries' data.
#include <cstdint>
#include <string>
#include <vector>

namespace q2test {

struct PakItem {
    std::string name;
    std::string data;
    bool compress = false;
};

// The bytes of an archive. Versions 3 and 4 store no entry count or index sizes in the header,
// so their items are not reachable; a version above 4 is the version word alone.
std::string MakePak(uint32_t version, uint32_t revision, const std::vector<PakItem>& items);

void PutU32(std::string& out, uint32_t value);

} // namespace q2test
