/*
 * Reads files that lie on disk or packed inside .pak archives through one class, and writes plain
 * files. Open tries the disk first and then lets FindInPaks walk the archives; FindInOpenArchive
 * reads a header and its index until a name fits, and EnterEntry sets the object up on that entry.
 * Read, Seek and GetLength then work on a plain stream, on a part of the archive's stream starting
 * at base_offset, or on a memory buffer holding an inflated entry. Close drops the source in use
 * before another is set.
 */
#include "updater/oc_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/deflate_limits.h"
#include "platform/fs.h"
#include "updater/oc_exception.h"
#include "updater/oc_message.h"
#include "updater/oc_path.h"
#include "updater/updater_texts.h"

namespace q2 {

// Nonzero makes a failed open for reading return 0 without asking the user; a failed open for
// writing still asks.
int QuietOpenFlag = 0;

namespace {

constexpr int kPieceSize = 4096;
constexpr int64_t kMaxInflatedBlock = 256 * 1024 * 1024;

// Checks sizes read from an archive before memory is taken for them. The packed size must fit the
// int that ReadCompressed takes, and the 64 spare bytes let very small streams through: a packed
// size of 0 allows up to 64.
bool PlausibleInflatedSize(int64_t packed, int64_t inflated) {
    return packed >= 0 && packed <= INT32_MAX && inflated >= 0 && inflated <= kMaxInflatedBlock &&
           inflated <= packed * plat::MaxInflateRatio + 64;
}

// _strnicmp over the wanted text's bytes.
bool NameBeginsWith(const OCString& name, const char* wanted) {
    // A prefix is enough: "data" also fits "Database.bin", and the first such name in the index
    // wins.
    size_t n = std::strlen(wanted);
    return static_cast<size_t>(name.Length) >= n &&
           CompareBytesNoCase(name.c_str(), wanted, n) == 0;
}

// The folder of a path ("." when it has none) and the offset of its last component.
int SplitFolder(const char* path, OCString& folder) {
    OCString scan(path);
    scan.ResetCursor();
    char* last = scan.ReverseFind('\\');
    if (!last) {
        folder = ".";
        return 0;
    }
    folder.Assign(scan.c_str(), static_cast<int>(last - scan.Text));
    if (folder.IsEmpty())
        folder = "\\";
    return static_cast<int>(last - scan.Text) + 1;
}

} // namespace

// Bytes the header takes on disk, the same number that Read consumes: two words make 8, four make
// 16, five and the 256-byte block 276, and version, block, revision and 24 skipped bytes 288.
int OCArchiveHeader::StoredSize() const {
    switch (version) {
    case 0:
        return 8;
    case 1:
        return 16;
    case 2:
        return 276;
    case 3:
    case 4:
        return 288;
    default:
        return 4;
    }
}

int OCArchiveHeader::Read(OCArchive& archive) {
    entry_count = index_size = packed_index_size = revision = 0;
    std::memset(block, 0, sizeof block);
    if (!archive.ReadU32(version))
        return 0;
    if (version <= 2) {
        if (!archive.ReadU32(entry_count))
            return 0;
        if (version == 0)
            return 1;
        if (!archive.ReadU32(index_size) || !archive.ReadU32(packed_index_size))
            return 0;
        if (version == 1)
            return 1;
        return archive.ReadU32(revision) && archive.Read(256, block) == 256;
    }
    if (version <= 4) {
        uint8_t skipped[24];
        return archive.Read(256, block) == 256 && archive.ReadU32(revision) &&
               archive.Read(24, skipped) == 24;
    }
    // An unknown version still counts as read; FindInOpenArchive turns it away when
    // CreateEncryption throws.
    return 1;
}

// The fields are read in the order the index stores them, and && stops at the first that runs
// short. Version 0 archives lay their entries out differently and are read in FindInOpenArchive.
int ReadEntry(OCArchive& index, OCArchiveEntry& entry) {
    return entry.name.ReadFrom(index) && index.ReadU32(entry.offset) && index.ReadU32(entry.size) &&
           index.ReadU32(entry.spare) && index.ReadU32(entry.compressed) &&
           index.ReadU32(entry.packed_size);
}

std::unique_ptr<OCEncryption> OCArchive::CreateEncryption(void* buffer, uint32_t version,
                                                          int64_t position, const char* name,
                                                          int length) {
    if (version <= 2)
        return std::make_unique<OCEncryptionType0>();
    if (version == 3)
        return std::make_unique<OCEncryptionType1>(buffer, position, name, length);
    if (version == 4)
        return std::make_unique<OCEncryptionType2>(buffer, position, name, length, 0);
    throw OCCantFoundEncryptionVertionException();
}

OCArchive::OCArchive() : entry(std::make_unique<OCArchiveEntry>()) {}

OCArchive::~OCArchive() {
    // An object destroyed while still writing gives the stream to AbandonStream, not CloseStream,
    // so the writer has to call Close itself to finish the file and learn whether that worked.
    if (stream && writing) {
        plat::AbandonStream(stream);
        stream = nullptr;
    }
    Close();
}

int OCArchive::IsOpen() const {
    return (stream || memory_mode) ? 1 : 0;
}

// Returns 0 just when closing a written stream fails. Borrowed memory is let go but not freed.
// Path is kept, since Open still needs it after FindInPaks has closed one archive after another.
int OCArchive::Close() {
    int result = 1;
    if (stream) {
        if (plat::CloseStream(stream) != 0 && writing)
            result = 0;
        stream = nullptr;
    }
    if (memory_mode && owns_memory)
        std::free(memory);
    memory = nullptr;
    memory_mode = owns_memory = 0;
    memory_size = memory_position = 0;
    inside_archive = compressed = writing = 0;
    position = base_offset = 0;
    return result;
}

// With owns set, Close passes data to free, so it must come from malloc; otherwise the caller
// keeps it alive as long as this object uses it.
void OCArchive::OpenMemory(const void* data, int64_t size, int owns) {
    Close();
    memory = static_cast<char*>(const_cast<void*>(data));
    memory_size = size;
    memory_mode = 1;
    owns_memory = owns;
}

int OCArchive::OpenPlain(int mode) {
    if (mode == kOpenWrite || mode == kOpenReadWrite) {
        OCString folder;
        SplitFolder(Path.c_str(), folder);
        // A folder that cannot be made is the failure the report names, not the open's.
        if (!PathExists(folder.c_str()) && !CreateFolderTree(folder.c_str()))
            return 0;
        stream = plat::OpenFileWrite(Path.c_str());
        if (!stream)
            return 0;
        // Like a file opened "w+b": closing it without writing leaves it empty.
        plat::WriteStream(stream, "", 1, 0);
        writing = 1;
        return 1;
    }
    plat::FileInfo info;
    if (!plat::StatPath(Path.c_str(), &info))
        return 0;
    if (info.is_folder) {
        // The report names this failure, not what errno held before.
        errno = EISDIR;
        return 0;
    }
    stream = plat::OpenFileRead(Path.c_str());
    return stream ? 1 : 0;
}

void OCArchive::OpenFirstMatch() {
    OCString folder;
    int name_at = SplitFolder(Path.c_str(), folder);
    const char* pattern = Path.c_str() + name_at;
    for (const plat::FolderEntry& found : plat::ListFolder(folder.c_str())) {
        if (found.is_folder || !plat::MatchWildcard(pattern, found.name))
            continue;
        OCString opened;
        if (name_at > 0)
            opened.Format("%s\\%s", folder.c_str(), found.name.c_str());
        else
            opened = found.name.c_str();
        // pattern points into Path's text, so Path is replaced only once matching is over. Later
        // matches are not tried, even if this one fails to open.
        Path = opened;
        OpenPlain(kOpenRead);
        return;
    }
}

int AskAgainAboutFile(const char* path) {
    // The failure's code, as the caller left it in errno, is what the report shows.
    const int failure = errno;
    OCString shown(path ? path : "");
    ToSlashes(shown);
    OCString question;
    question.Format(kTextFileOpenQuestion, shown.c_str());
    int answer = ShowUpdaterMessage(nullptr, kTextFileErrorCaption, question.c_str(),
                                    kMessageAbortRetryIgnore);
    // Ignore gives 0 and Open ends with nothing open; Retry gives 1 and Open tries again; abort
    // and other answers throw.
    if (answer == kAnswerIgnore)
        return 0;
    if (answer != kAnswerRetry) {
        OCString message;
        message.Format(kTextFileOpenFailed, shown.c_str());
        errno = failure;
        throw OCErrorException(message.c_str());
    }
    return 1;
}

int OCArchive::Open(const char* name, int flags) {
    Close();
    Path = name ? name : "";
    ToBackslashes(Path);
    const int mode = flags & kOpenModeMask;
    const bool reads = mode == kOpenRead || mode == 3;
    // Each turn tries the disk, then the archives unless kOpenNoPaks is set, and asks the user
    // when nothing opened. A path with a star that meets no file is looked up in the archives by
    // the part before the star: cg\*.png searches for names beginning with cg\.
    for (;;) {
        if (!Path.IsEmpty()) {
            const char* star = std::strchr(Path.c_str(), '*');
            if (star) {
                OpenFirstMatch();
                if (!stream && !(flags & kOpenNoPaks)) {
                    OCString prefix;
                    prefix.Assign(Path.c_str(), static_cast<int>(star - Path.c_str()));
                    FindInPaks(prefix.c_str(), ".", flags);
                }
            } else if (PathExists(Path.c_str()) || !reads) {
                OpenPlain(mode);
            } else if (!(flags & kOpenNoPaks)) {
                // A file that is not there is the failure, whatever the search of the archives
                // beside it meets on its way.
                const int missing = errno;
                FindInPaks(Path.c_str(), ".", flags);
                errno = missing;
            }
        }
        if (IsOpen() || (QuietOpenFlag && reads))
            break;
        if (!AskAgainAboutFile(Path.c_str()))
            break;
    }
    if (DisplayName.IsEmpty() || !inside_archive)
        DisplayName = Path;
    if (!memory_mode)
        position = 0;
    return IsOpen();
}

int64_t OCArchive::GetLength() {
    // Memory comes first because an inflated entry is inside an archive too, and its length is
    // what inflating produced, not what the index claims.
    if (memory_mode)
        return memory_size;
    if (inside_archive)
        return entry->size;
    return stream ? std::max<int64_t>(plat::StreamSize(stream), 0) : 0;
}

int64_t OCArchive::Remaining() {
    int64_t rest = GetLength() - (memory_mode ? memory_position : position);
    return rest > 0 ? rest : 0;
}

// Positions count from the start of the open source, so in an entry at base_offset 300 seeking to
// 20 goes to 320 in the archive. Memory refuses a position past its end; an entry read from the
// stream can take it, and Read then returns 0.
int OCArchive::Seek(int64_t to) {
    if (to < 0)
        return 0;
    if (memory_mode) {
        if (to > memory_size)
            return 0;
        memory_position = to;
        return 1;
    }
    if (!stream || plat::SeekStream(stream, base_offset + to, 0) != 0)
        return 0;
    position = to;
    return 1;
}

int OCArchive::Read(int count, void* destination) {
    if (count <= 0 || !destination)
        return 0;
    if (memory_mode) {
        int64_t n = std::min<int64_t>(count, memory_size - memory_position);
        if (n <= 0)
            return 0;
        std::memcpy(destination, memory + memory_position, static_cast<size_t>(n));
        memory_position += n;
        return static_cast<int>(n);
    }
    if (!stream)
        return 0;
    if (inside_archive) {
        // An entry's reads never run past its end.
        int64_t rest = static_cast<int64_t>(entry->size) - position;
        if (rest <= 0)
            return 0;
        count = static_cast<int>(std::min<int64_t>(count, rest));
        auto parameters = CreateEncryption(destination, entry->header.version, position,
                                           entry->name.c_str(), count);
    }
    size_t n = plat::ReadStream(stream, destination, 1, static_cast<size_t>(count));
    position += static_cast<int64_t>(n);
    return static_cast<int>(n);
}

// Lowest byte first: 10 01 00 00 in hex gives 16 + 256 = 272. On a short read value keeps what it
// had.
int OCArchive::ReadU32(uint32_t& value) {
    uint8_t bytes[4];
    if (Read(4, bytes) != 4)
        return 0;
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return 1;
}

void OCArchive::Write(const void* source, int count) {
    if (count <= 0)
        return;
    if (memory_mode) {
        // The buffer does not grow: what fits is copied, and then the missing rest throws.
        int64_t n = std::min<int64_t>(count, memory_size - memory_position);
        if (n > 0) {
            std::memcpy(memory + memory_position, source, static_cast<size_t>(n));
            memory_position += n;
        }
        if (n != count)
            throw OCErrorException(kTextWriteFailed);
        return;
    }
    if (!stream || plat::WriteStream(stream, source, 1, static_cast<size_t>(count)) !=
                       static_cast<size_t>(count))
        throw OCErrorException(kTextWriteFailed);
    position += count;
}

void OCArchive::SetNewFilePermissions(unsigned permissions) {
    if (stream && writing)
        plat::SetWriteMode(stream, permissions);
}

int OCArchive::GetFileTimes(FileTimes& times) {
    return plat::GetFileTimes(Path.c_str(), &times);
}

int OCArchive::SetFileTimes(const FileTimes& times) {
    return plat::SetFileTimes(Path.c_str(), times);
}

int OCArchive::PathExists(const char* path) {
    return (path && *path && plat::StatPath(path, nullptr)) ? 1 : 0;
}

// Inflates packed_count bytes from the current position, fed in pieces of at most 4096: 10000
// bytes come as 4096, 4096 and 1808. If the input runs out or the destination is full before the
// stream ends, inflate can make no progress and stops returning Z_OK, so a cut or oversized stream
// throws and does not loop. The result is the number of bytes made, which may be less than
// destination_size.
int OCArchive::ReadCompressed(int packed_count, void* destination, int destination_size) {
    z_stream z{};
    unsigned char piece[kPieceSize];
    int consumed = 0;
    auto next_piece = [&]() {
        int want = std::min(kPieceSize, packed_count - consumed);
        int got = want > 0 ? Read(want, piece) : 0;
        consumed += want;
        z.next_in = piece;
        z.avail_in = static_cast<uInt>(got);
    };
    next_piece();
    if (inflateInit(&z) != Z_OK)
        throw OCErrorException(kTextInflateFailed);
    z.next_out = static_cast<Bytef*>(destination);
    z.avail_out = static_cast<uInt>(std::max(destination_size, 0));
    for (;;) {
        int result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
            break;
        if (result != Z_OK) {
            inflateEnd(&z);
            throw OCErrorException(kTextInflateFailed);
        }
        if (z.avail_in == 0)
            next_piece();
    }
    int produced = static_cast<int>(z.total_out);
    inflateEnd(&z);
    return produced;
}

int OCArchive::EnterEntry(int64_t data_start, int64_t file_length) {
    OCArchiveEntry& e = *entry;
    int64_t stored = e.compressed ? e.packed_size : e.size;
    // Written as a subtraction so that large numbers cannot overflow: in a file of 1000 bytes, 200
    // bytes at 900 exceed the 100 left and are refused.
    if (data_start < 0 || data_start > file_length || stored > file_length - data_start)
        return 0;
    if (!stream || plat::SeekStream(stream, data_start, 0) != 0)
        return 0;
    if (e.compressed) {
        if (!PlausibleInflatedSize(e.packed_size, e.size))
            return 0;
        // One byte more than needed, so an entry of size 0 does not ask malloc for nothing and
        // take a null as out of memory.
        auto* data = static_cast<char*>(std::malloc(static_cast<size_t>(e.size) + 1));
        if (!data)
            throw OutOfMemoryStatus;
        int produced = 0;
        try {
            produced =
                ReadCompressed(static_cast<int>(e.packed_size), data, static_cast<int>(e.size));
        } catch (const OCErrorException&) {
            std::free(data);
            return 0;
        }
        plat::CloseStream(stream);
        stream = nullptr;
        memory = data;
        memory_size = produced;
        memory_position = 0;
        memory_mode = owns_memory = 1;
        compressed = 1;
    }
    // Set last: while inside_archive is 0, Read takes the packed bytes above as plain file bytes.
    // Set earlier, it would cut them at the entry's inflated size.
    base_offset = data_start;
    position = 0;
    inside_archive = 1;
    DisplayName = e.name;
    return 1;
}

int OCArchive::FindInOpenArchive(const char* wanted) {
    if (!wanted || !*wanted || inside_archive)
        return 0;
    const int64_t file_length = GetLength();
    OCArchiveHeader& header = entry->header;
    if (!Seek(0) || !header.Read(*this))
        return 0;
    try {
        // Every read of an entry needs the version's parameters; an unknown version makes the
        // whole archive unreadable.
        CreateEncryption(nullptr, header.version, 0, "", 0);
    } catch (const OCCantFoundEncryptionVertionException&) {
        return 0;
    }
    if (header.version == 0) {
        // Version 0 entries follow the header directly, are stored unpacked, and have offsets that
        // count from the start of the file.
        for (uint32_t i = 0; i < header.entry_count; ++i) {
            OCArchiveEntry& e = *entry;
            uint32_t unused = 0;
            if (!e.name.ReadFrom(*this) || !ReadU32(e.offset) || !ReadU32(unused) ||
                !ReadU32(e.size))
                return 0;
            e.compressed = e.packed_size = 0;
            if (NameBeginsWith(e.name, wanted))
                return EnterEntry(e.offset, file_length);
        }
        return 0;
    }
    // Reading the header left the stream right here, so ReadCompressed below starts on the packed
    // index without a seek. Both sizes are checked before the block is allocated.
    const int64_t index_start = header.StoredSize();
    if (header.packed_index_size > file_length - index_start ||
        !PlausibleInflatedSize(header.packed_index_size, header.index_size))
        return 0;
    OCMemoryBlock block;
    block.Allocate(static_cast<int>(header.index_size));
    int produced = 0;
    try {
        produced =
            ReadCompressed(static_cast<int>(header.packed_index_size), block.address, block.size);
    } catch (const OCErrorException&) {
        return 0;
    }
    // Borrows block without owning it, so block has to outlive index.
    OCArchive index;
    index.OpenMemory(block.address, produced, 0);
    // Offsets in these versions count from data_base, not from the start of the file. The sum is
    // made in 64 bits, so large offsets do not wrap.
    const int64_t data_base = static_cast<int64_t>(header.DataBase()) + header.packed_index_size;
    for (uint32_t i = 0; i < header.entry_count; ++i) {
        if (!ReadEntry(index, *entry))
            return 0;
        // The first name that fits decides: if it cannot be entered, the search of this archive
        // ends with 0.
        if (NameBeginsWith(entry->name, wanted))
            return EnterEntry(data_base + entry->offset, file_length);
    }
    return 0;
}

int OCArchive::FindInPaks(const char* wanted, const char* folder, int flag) {
    OCString name(wanted ? wanted : "");
    name.Replace("\\\\", "\\");
    OCString where(folder ? folder : ".");
    while (EndsWithBackslash(where.c_str()))
        where.Delete(1, where.Length - 1);
    plat::FileInfo info;
    if (name.IsEmpty() || where.IsEmpty() || !plat::StatPath(where.c_str(), &info) ||
        !info.is_folder)
        return 0;
    std::vector<OCString> archives;
    for (const plat::FolderEntry& found : plat::ListFolder(where.c_str())) {
        if (found.is_folder || !plat::MatchWildcard("*.pak", found.name))
            continue;
        OCString full;
        full.Format("%s\\%s", where.c_str(), found.name.c_str());
        archives.push_back(full);
    }
    // Sorted by name without case, so which archive wins does not hang on the folder's listing
    // order: with the same entry in a.pak and B.pak, a.pak is used.
    std::sort(archives.begin(), archives.end(), [](const OCString& a, const OCString& b) {
        return CompareTextNoCase(a.c_str(), b.c_str()) < 0;
    });
    for (const OCString& archive : archives) {
        Close();
        stream = plat::OpenFileRead(archive.c_str());
        if (!stream)
            continue;
        if (FindInOpenArchive(name.c_str()))
            return 1;
        Close();
    }
    return 0;
}

} // namespace q2
