/*
 * Turns a folder into the bytes of a QMA archive, without writing any file. CollectFolder reads
 * the files into named inputs, and BuildQmaArchive deflates, scrambles and lists each one. It
 * grows a directory and a data area side by side, then joins them behind a header. An entry's
 * place in the input list feeds its name's encoding, so input order shapes the bytes.
 */
#include "tools/qma_writer.h"

#include "core/archives.h"
#include "core/scramble_table.h"
#include "platform/fs.h"
#include "platform/sjis.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <zlib.h>

namespace q2tools {

namespace {

void PutU32(std::string& out, uint32_t value) {
    // Lowest byte first on any host: 0x0102 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool Deflate(const std::string& in, std::string& out) {
    // The worst-case size goes in; compress2 replaces it with the real length, to which the second
    // resize trims.
    uLongf bound = compressBound(static_cast<uLong>(in.size()));
    out.resize(bound);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
                  reinterpret_cast<const Bytef*>(in.data()), static_cast<uLong>(in.size()),
                  6) != Z_OK)
        return false;
    out.resize(bound);
    return true;
}

} // namespace

std::string BuildQmaArchive(const std::vector<QmaInput>& inputs, const QmaOptions& options) {
    std::string directory;
    std::string data;
    uint32_t index = 0;
    for (const QmaInput& input : inputs) {
        std::string name = input.name;
        if (name.empty() || name.size() >= q2::ArchiveNameCapacity)
            return {};
        q2::NormaliseArchivePath(name.data());
        const auto length = static_cast<uint32_t>(name.size());
        std::string stored = input.data;
        if (options.compress && !Deflate(input.data, stored))
            return {};
        const uint32_t hash = q2::NameSumKey(q2::ArchiveNameHashStart, name.data(), length);
        // The size before compression, which goes into the key as well as the directory.
        const auto inflated = static_cast<uint32_t>(input.data.size());
        if (options.scramble) {
            const auto e = static_cast<uint8_t>(
                q2::ArchiveEntryKey(hash, options.key1, options.key2, inflated) & 0xFF);
            // Only the start of the stored bytes is scrambled, after compression; a longer name
            // lengthens that stretch, and a short entry caps it.
            const size_t lead =
                std::min<size_t>(stored.size(), size_t{length} + q2::ArchiveScrambleLength);
            for (size_t i = 0; i < lead; ++i)
                stored[i] = static_cast<char>(q2::ScrambleEntryByte(static_cast<uint8_t>(stored[i]),
                                                                    e, static_cast<uint32_t>(i)));
        }
        PutU32(directory, length);
        // Names are shifted by keys, entry index and position even when options.scramble is off.
        for (uint32_t j = 0; j < length; ++j)
            directory.push_back(
                static_cast<char>(static_cast<uint8_t>(name[j]) +
                                  q2::ArchiveNameOffset(options.key1, options.key2, index, j)));
        directory.push_back(0);   // kind
        PutU32(directory, index); // id
        // Offset within the data area, taken before this entry is appended: stored sizes 10 and 5
        // give offsets 0 and 10.
        PutU32(directory, static_cast<uint32_t>(data.size()));
        PutU32(directory, static_cast<uint32_t>(stored.size()));
        PutU32(directory, inflated);
        data += stored;
        ++index;
    }
    // Fixed header: 3 + 12 + 2 + 4 + 16 + 4 = 41 bytes.
    std::string out = "QMA";
    PutU32(out, 1);
    PutU32(out, options.key1);
    PutU32(out, options.key2);
    out.push_back(options.compress ? 1 : 0);
    out.push_back(options.scramble ? 1 : 0);
    PutU32(out, index);
    for (int i = 0; i < 4; ++i)
        PutU32(out, 0);
    PutU32(out, static_cast<uint32_t>(directory.size()));
    return out + directory + data;
}

int CollectFolder(const std::string& folder, std::vector<QmaInput>& out) {
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file(error))
            files.push_back(it->path());
    if (error)
        return 0;
    // Directory iteration has no set order; sorting keeps the entry indexes repeatable.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        int complete = 0;
        std::string name = plat::Utf8ToSjis(fs::relative(file, folder).generic_string(), &complete);
        // Files gathered before a failure stay in out, so a result of 0 means its contents are
        // partial.
        if (!complete)
            return 0;
        std::ifstream in(file, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
            return 0;
        out.push_back({name, data});
    }
    return 1;
}

} // namespace q2tools
