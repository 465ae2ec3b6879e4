#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/fs.h"
#include "updater/oc_memory_block.h"
#include "updater/oc_string.h"

namespace plat {
struct FileStream;
}

namespace q2 {

class OCArchive;

// While set, opening a missing file for reading fails without asking.
extern int QuietOpenFlag;

// Open flags: the mode in bits 0-1, then what not to search for a missing file.
inline constexpr int kOpenRead = 0;
inline constexpr int kOpenWrite = 1;
inline constexpr int kOpenReadWrite = 2;
inline constexpr int kOpenModeMask = 3;
inline constexpr int kOpenNoPaks = 4;
inline constexpr int kOpenNoExtraFolders = 8;

// The header of a .pak archive; which fields a file holds depends on its version.
class OCArchiveHeader {
  public:
    virtual ~OCArchiveHeader() = default;

    // Reads the version and the fields stored for it; 0 when the archive ends inside them.
    int Read(OCArchive& archive);
    // Bytes the header of this version takes in the file.
    int StoredSize() const;
    // Where the data area's offsets count from, for versions 1 and up.
    int DataBase() const { return version >= 2 ? 276 : 16; }

    uint32_t version = 4;
    uint32_t entry_count = 0;
    uint32_t index_size = 0;
    uint32_t packed_index_size = 0;
    uint32_t revision = 0;
    uint8_t block[256] = {};
};

class OCArchiveEntry {
  public:
    virtual ~OCArchiveEntry() = default;

    OCString name;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t spare = 0;
    uint32_t compressed = 0;
    uint32_t packed_size = 0;
    OCArchiveHeader header;
};

// The per-version parameters of a read from an entry; they change nothing, data is read as
// stored.
class OCEncryption {
  public:
    virtual ~OCEncryption() = default;
    virtual int GetType() const = 0;
};

class OCEncryptionType0 : public OCEncryption {
  public:
    int GetType() const override { return 0; }
};

class OCEncryptionType1 : public OCEncryption {
  public:
    OCEncryptionType1(void* buffer, int64_t position, const char* name, int length)
        : buffer_(buffer), position_(position), name_(name), length_(length) {}
    int GetType() const override { return 1; }
    void* GetBuffer() const { return buffer_; }
    int64_t GetPosition() const { return position_; }
    int GetLength() const { return length_; }
    const char* GetName() const { return name_; }

  private:
    void* buffer_;
    int64_t position_;
    const char* name_;
    int length_;
};

class OCEncryptionType2 : public OCEncryptionType1 {
  public:
    OCEncryptionType2(void* buffer, int64_t position, const char* name, int length, int direction)
        : OCEncryptionType1(buffer, position, name, length), direction_(direction) {}
    int GetType() const override { return 2; }
    int GetDirection() const { return direction_; }

  private:
    int direction_;
};

// The updater's file: a plain file, an entry inside a .pak archive of the current folder when
// the plain file is missing, or a block of memory.
class OCArchive {
  public:
    class OCCantFoundEncryptionVertionException {};

    OCArchive();
    OCArchive(const OCArchive&) = delete;
    OCArchive& operator=(const OCArchive&) = delete;
    virtual ~OCArchive();

    int Open(const char* name, int flags);
    // Memory mode over size bytes; with owns set the archive frees the block (from malloc).
    void OpenMemory(const void* data, int64_t size, int owns);
    // Closes; a file opened for writing takes its new content only here (0 when that fails).
    // The destructor closes too but drops an unfinished write, so a failed copy lands nothing.
    int Close();
    int IsOpen() const;

    int64_t GetLength();
    int Read(int count, void* destination);
    void Write(const void* source, int count);
    // The read, write and execute bits the file opened for writing takes when it is closed, in
    // place of those of the file it replaces.
    void SetNewFilePermissions(unsigned permissions);
    // Position relative to the file, the entry or the memory block; 1/0.
    int Seek(int64_t position);
    int64_t Remaining();
    int ReadU32(uint32_t& value);

    // The modification and access times (the file system keeps no creation time to copy).
    using FileTimes = plat::FileTimes;
    int GetFileTimes(FileTimes& times);
    int SetFileTimes(const FileTimes& times);

    int FindInPaks(const char* wanted, const char* folder, int flag);
    // Searches this open archive (file or memory) for an entry whose name begins with wanted;
    // on a match the archive is left on the entry. 0 when absent or the archive is unreadable.
    int FindInOpenArchive(const char* wanted);
    static int PathExists(const char* path);
    int ReadCompressed(int packed_count, void* destination, int destination_size);

    // The entry's data is read from the archive file through the version's parameters.
    static std::unique_ptr<OCEncryption> CreateEncryption(void* buffer, uint32_t version,
                                                          int64_t position, const char* name,
                                                          int length);

    plat::FileStream* stream = nullptr;
    OCString Path;
    OCString DisplayName;
    int compressed = 0;
    int64_t position = 0;
    int inside_archive = 0;
    std::unique_ptr<OCArchiveEntry> entry;
    int64_t base_offset = 0;
    int memory_mode = 0;
    char* memory = nullptr;
    int64_t memory_size = 0;
    int64_t memory_position = 0;
    int owns_memory = 0;

  private:
    int OpenPlain(int mode);
    int EnterEntry(int64_t data_start, int64_t file_length);
    void OpenFirstMatch();
    int writing = 0;
};

// Asks the user what to do about a file that cannot be opened or read (Abort, Retry, Ignore):
// 1 for Retry, 0 for Ignore; Abort throws OCErrorException with the code errno held on entry.
int AskAgainAboutFile(const char* path);

// Reads one index record of versions 1 to 4: the name, then offset, size, spare, compressed
// flag and packed size. 0 when the index ends inside it.
int ReadEntry(OCArchive& index, OCArchiveEntry& entry);

} // namespace q2
