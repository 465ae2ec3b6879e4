#pragma once
// Temporary folders and byte helpers shared by the file-layer tests.
#include "core/file_object.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/support/environment.h"
#include "tests/support/temp_folder.h"

namespace files_test {

// A fresh folder under the temporary folder, removed again at the end.
class TempFolder {
  public:
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

  private:
    testsupport::TempFolder folder_{"files"};
    std::filesystem::path path_ = folder_.path();
};

// Runs the test inside a folder (archives and System.ini are found in the current folder).
class CurrentFolder {
  public:
    explicit CurrentFolder(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(previous_); }

  private:
    std::filesystem::path previous_;
};

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline uint32_t U32At(const std::string& bytes, size_t offset) {
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
    return b(offset) | (b(offset + 1) << 8) | (b(offset + 2) << 16) | (b(offset + 3) << 24);
}

inline void PutU32At(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Compressible text of the given length.
inline std::string SampleText(size_t length) {
    std::string text;
    for (size_t i = 0; text.size() < length; ++i)
        text += "line " + std::to_string(i % 97) + " of the sample text\r\n";
    text.resize(length);
    return text;
}

// Bytes that barely compress (a fixed linear congruential sequence).
inline std::string NoiseBytes(size_t length, uint32_t seed = 12345) {
    std::string bytes(length, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// Loads a path through a file object; "<none>" when it fails.
inline std::string Load(const char* path, bool* fromArchive = nullptr) {
    q2::FileObject file;
    q2::OpenFileObject(&file, path);
    if (fromArchive)
        *fromArchive = file.ArchiveEntry != nullptr;
    std::string out = "<none>";
    if (file.FileOpLoad(&file))
        out.assign(file.DataBuffer, file.DataSize);
    file.FileOpRelease(&file);
    return out;
}

using testsupport::Environment;

} // namespace files_test
