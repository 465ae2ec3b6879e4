/*
 * Assembles archive bytes in memory: a version word, then a layout chosen by that version. Version
 * 0 puts a plain index before the data. Versions 1 and 2 collect index and data side by side, then
 * deflate the index and place it in front.
 */
#include "tests/updater/pak_fixture.h"

#include <zlib.h>

#include <stdexcept>

namespace q2test {

// Lowest byte first on any host: 0x01020304 is written as 04 03 02 01.
void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

namespace {

std::string Deflate(const std::string& data) {
    // The bound is the worst case, so compress has room. It then sets size to the bytes really
    // written, and the string is cut to that.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(data.data()),
                 static_cast<uLong>(data.size())) != Z_OK)
        throw std::runtime_error("deflate failed");
    out.resize(size);
    return out;
}

} // namespace

std::string MakePak(uint32_t version, uint32_t revision, const std::vector<PakItem>& items) {
    std::string out;
    PutU32(out, version);
    if (version > 4)
        return out;
    if (version >= 3) {
        out += std::string(256, 'B');
        PutU32(out, revision);
        out += std::string(24, 'S');
        return out;
    }
    const uint32_t count = static_cast<uint32_t>(items.size());
    if (version == 0) {
        // Records hold absolute offsets, so the index size must be known first.
        size_t index_size = 0;
        // Each record is its name plus four 32-bit fields, 16 bytes.
        for (const PakItem& item : items)
            index_size += 16 + item.name.size();
        // The 8 bytes are the version and the count. One item named "a.txt" makes an index of 21
        // bytes, so its data starts at 29.
        size_t offset = 8 + index_size;
        PutU32(out, count);
        std::string data;
        for (const PakItem& item : items) {
            PutU32(out, static_cast<uint32_t>(item.name.size()));
            out += item.name;
            PutU32(out, static_cast<uint32_t>(offset + data.size()));
            PutU32(out, 0);
            PutU32(out, static_cast<uint32_t>(item.data.size()));
            data += item.data;
        }
        return out + data;
    }
    std::string index, data;
    for (const PakItem& item : items) {
        std::string stored = item.compress ? Deflate(item.data) : item.data;
        PutU32(index, static_cast<uint32_t>(item.name.size()));
        index += item.name;
        // Unlike in version 0, the offset counts from the start of the data area, so the size of
        // the deflated index need not be known yet.
        PutU32(index, static_cast<uint32_t>(data.size()));
        PutU32(index, static_cast<uint32_t>(item.data.size()));
        PutU32(index, 0);
        PutU32(index, item.compress ? 1 : 0);
        PutU32(index, static_cast<uint32_t>(stored.size()));
        data += stored;
    }
    std::string packed = Deflate(index);
    PutU32(out, count);
    PutU32(out, static_cast<uint32_t>(index.size()));
    PutU32(out, static_cast<uint32_t>(packed.size()));
    // These 260 bytes stand between the sizes and the index in version 2 alone.
    if (version == 2) {
        PutU32(out, revision);
        out += std::string(256, 'B');
    }
    return out + packed + data;
}

} // namespace q2test
