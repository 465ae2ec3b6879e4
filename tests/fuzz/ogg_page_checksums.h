#pragma once
// The checksums of Ogg pages, for inputs made by a fuzzer: every whole page gets the checksum of
// what it holds, so that a mutated page is read for its content instead of refused.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace oggpages {

inline constexpr size_t PageHeaderSize = 27;
inline constexpr size_t PageChecksumAt = 22;

// The Ogg checksum: CRC-32 of polynomial 0x04C11DB7, not reflected, starting at 0, over the
// page with its own checksum field taken as zero.
inline uint32_t PageChecksum(const uint8_t* page, size_t size) {
    static const struct Table {
        uint32_t entries[256];
        Table() {
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t r = i << 24;
                for (int bit = 0; bit < 8; ++bit)
                    r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
                entries[i] = r;
            }
        }
    } table;
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = i >= PageChecksumAt && i < PageChecksumAt + 4 ? 0 : page[i];
        crc = (crc << 8) ^ table.entries[((crc >> 24) ^ byte) & 0xFF];
    }
    return crc;
}

// Writes its checksum into every whole page, from its capture pattern "OggS" to the end of its
// body; a page that the end of the data cuts short keeps what it has.
inline void RepairPageChecksums(uint8_t* data, size_t size) {
    size_t at = 0;
    while (at + PageHeaderSize <= size) {
        if (std::memcmp(data + at, "OggS", 4) != 0) {
            ++at;
            continue;
        }
        const size_t segments = data[at + 26];
        size_t length = PageHeaderSize + segments;
        if (at + length > size)
            return;
        for (size_t i = 0; i < segments; ++i)
            length += data[at + PageHeaderSize + i];
        if (at + length > size)
            return;
        const uint32_t crc = PageChecksum(data + at, length);
        for (int i = 0; i < 4; ++i)
            data[at + PageChecksumAt + i] = static_cast<uint8_t>(crc >> (8 * i));
        at += length;
    }
}

} // namespace oggpages
