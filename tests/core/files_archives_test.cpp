/*
 * Exercises QMA archives from packing to reading: images are built in memory, then either parsed
 * directly or written to a temporary folder, mounted and read through FileObject slots. The
 * mounted archives form one global list, so MountedFolder gives a test its own folder and unmounts
 * when it goes out of scope. Files have to be added before Mount, because a second MountArchives
 * call is refused. The damage tests overwrite fields at computed offsets or cut the image short,
 * and pin down whether the fault shows at parsing or at the first read or load.
 */
#include "core/archives.h"
#include "core/file_object.h"
#include "core/scramble_table.h"
#include "tests/core/files_test_support.h"
#include "tools/qma_writer.h"

#include <gtest/gtest.h>
#include <tuple>
#include <vector>
#include <zlib.h>

using namespace q2;
using files_test::CurrentFolder;
using files_test::Load;
using files_test::NoiseBytes;
using files_test::PutU32At;
using files_test::SampleText;
using files_test::TempFolder;
using files_test::U32At;
using files_test::WriteBytes;
using q2tools::BuildQmaArchive;
using q2tools::QmaInput;
using q2tools::QmaOptions;

namespace {

// The keys are fixed so that a test can recompute name offsets and entry keys from the same values
// the packer received.
QmaOptions Options(bool compress, bool scramble) {
    QmaOptions options;
    options.key1 = 0xA1B2C3D4u;
    options.key2 = 0x01020304u;
    options.compress = compress;
    options.scramble = scramble;
    return options;
}

// Mounts the current folder's archives for one test and forgets them afterwards.
class MountedFolder {
  public:
    MountedFolder() : current_(folder_.path()) {}
    ~MountedFolder() { UnmountArchives(); }
    void Add(const std::string& file, const std::string& bytes) {
        WriteBytes(folder_.path() / file, bytes);
    }
    // ASSERT_EQ returns from this function alone. A failed mount is recorded, but the calling test
    // goes on to its next statement.
    void Mount() { ASSERT_EQ(MountArchives(), 1); }
    const TempFolder& folder() const { return folder_; }

  private:
    // Declared before current_ because members are built in this order and current_ needs the
    // path. On destruction the archives are unmounted first, then current_ goes, then the folder.
    TempFolder folder_;
    CurrentFolder current_;
};

// Follows the list links, so comparing the result checks the mounting order as well as which files
// were accepted.
std::vector<std::string> MountedNames() {
    std::vector<std::string> names;
    for (const Archive* a = ArchiveList; a; a = a->Next)
        names.push_back(a->FileName);
    return names;
}

TEST(DataArchives, PackerWritesTheGoldenHeaderAndDirectory) {
    const std::vector<QmaInput> inputs = {{"BG/Sky.png", SampleText(700)},
                                          {"start.txt", "main {}"}};
    const QmaOptions options = Options(true, true);
    const std::string archive = BuildQmaArchive(inputs, options);
    // The fixed header takes 41 bytes. This check must stop the test before the reads below index
    // into a shorter string.
    ASSERT_GT(archive.size(), 41u);
    EXPECT_EQ(archive.substr(0, 3), "QMA");
    EXPECT_EQ(U32At(archive, 3), 1u);
    EXPECT_EQ(U32At(archive, 7), options.key1);
    EXPECT_EQ(U32At(archive, 11), options.key2);
    EXPECT_EQ(archive[15], 1) << "compressed";
    EXPECT_EQ(archive[16], 1) << "scrambled";
    EXPECT_EQ(U32At(archive, 17), 2u);
    const uint32_t directoryLength = U32At(archive, 37);
    // The packer stores names in lower case with backslashes, so BG/Sky.png is expected as
    // bg\sky.png. The hashes below belong to these stored names, not to the input spelling.
    const std::string plainNames[] = {"bg\\sky.png", "start.txt"};
    // The names' hashes, (start - byte sum) x length, as every archive made so far holds them.
    const uint32_t nameHashes[] = {0xDA2E6824u, 0xAAC35F85u};
    // Records start right after the header. Each takes a 4-byte length, the name and 17 more
    // bytes: 4 + 10 + 17 = 31 for the first name and 4 + 9 + 17 = 30 for the second, so the
    // directory should be 61 bytes long.
    size_t pos = 41;
    uint32_t expectedOffset = 0;
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t length = U32At(archive, pos);
        ASSERT_EQ(length, plainNames[k].size());
        std::string name;
        // Each stored character had an offset added that depends on both keys, the entry index and
        // the character index. Subtracting it and narrowing to a byte undoes the addition even
        // where it wrapped.
        for (uint32_t j = 0; j < length; ++j)
            name.push_back(static_cast<char>(static_cast<uint8_t>(archive[pos + 4 + j]) -
                                             ArchiveNameOffset(options.key1, options.key2, k, j)));
        EXPECT_EQ(name, plainNames[k]);
        EXPECT_NE(archive.substr(pos + 4, length), plainNames[k]) << "names are scrambled";
        pos += 4 + length;
        EXPECT_EQ(archive[pos], 0) << "kind";
        EXPECT_EQ(U32At(archive, pos + 1), k) << "id";
        EXPECT_EQ(U32At(archive, pos + 5), expectedOffset);
        const uint32_t stored = U32At(archive, pos + 9);
        EXPECT_EQ(U32At(archive, pos + 13), inputs[k].data.size());
        // The stored bytes, restored with the entry key, are the zlib stream of the input.
        const size_t dataAt = 41 + directoryLength + expectedOffset;
        std::string data = archive.substr(dataAt, stored);
        EXPECT_EQ(ArchiveNameHash(name.c_str()), nameHashes[k]);
        // The key depends on the inflated size as well as on the name hash and the archive keys,
        // and its low byte is what the unscrambling uses.
        const auto e =
            static_cast<uint8_t>(ArchiveEntryKey(nameHashes[k], options.key1, options.key2,
                                                 static_cast<uint32_t>(inputs[k].data.size())));
        // Scrambling covers a lead of name length + 4096 bytes, 4106 for the first entry. The
        // minimum with the stored size keeps the loop inside shorter data.
        for (size_t i = 0; i < std::min<size_t>(stored, length + 4096); ++i)
            data[i] = static_cast<char>(
                UnscrambleEntryByte(static_cast<uint8_t>(data[i]), e, static_cast<uint32_t>(i)));
        std::string inflated(inputs[k].data.size(), '\0');
        uLongf inflatedLength = inflated.size();
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflatedLength,
                             reinterpret_cast<const Bytef*>(data.data()), data.size()),
                  Z_OK);
        EXPECT_EQ(inflated, inputs[k].data);
        // Entries lie back to back in input order, so the next offset is the sum of the stored
        // sizes so far. The final size check uses the same sum to show that nothing follows the
        // last entry.
        expectedOffset += stored;
        // One byte of kind plus four words: id, offset, stored size and inflated size.
        pos += 17;
    }
    EXPECT_EQ(pos, 41 + directoryLength) << "directory length covers exactly the records";
    EXPECT_EQ(archive.size(), 41 + directoryLength + expectedOffset);
}

TEST(DataArchives, HashIsStartMinusByteSumTimesLength) {
    EXPECT_EQ(ArchiveNameHash("ab"), 0x5ED61B2Cu); // (start - 195) x 2
    EXPECT_EQ(ArchiveNameHash(""), 0u);
}

TEST(DataArchives, MountTakesQmaVersionOneFilesInNameOrder) {
    MountedFolder m;
    const std::string good = BuildQmaArchive({{"a.txt", "A"}}, Options(false, false));
    std::string version2 = good;
    PutU32At(version2, 3, 2);
    // Files are added out of order, so the expected list cannot come from creation order.
    // Alpha.dat shows that the .qma extension is not required, short.qma is one byte less than the
    // header, and sub/inner.qma shows that subfolders are not searched.
    m.Add("zeta.qma", good);
    m.Add("Alpha.dat", good);
    m.Add("beta.qma", good);
    m.Add("short.qma", good.substr(0, 40));
    m.Add("v2.qma", version2);
    m.Add("text.txt", SampleText(100));
    m.Add("sub/inner.qma", good);
    m.Mount();
    EXPECT_EQ(MountedNames(), (std::vector<std::string>{"Alpha.dat", "beta.qma", "zeta.qma"}));
    EXPECT_EQ(MountArchives(), 0) << "mounting runs once";
}

TEST(DataArchives, PathsFindEntriesByArchiveNameThenInEveryArchive) {
    MountedFolder m;
    // Entries present in two archives hold different text in each, so the loaded content tells
    // which archive answered.
    m.Add("cg.qma",
          BuildQmaArchive({{"bg\\a.png", "cg-a"}, {"top.txt", "cg-top"}}, Options(true, true)));
    m.Add("data.qma",
          BuildQmaArchive(
              {{"bg\\a.png", "data-a"}, {"only\\here.txt", "here"}, {"top.txt", "data-top"}},
              Options(false, true)));
    m.Add("Sound.qma", BuildQmaArchive({{"se\\hit.wav", "hit"}}, Options(true, false)));
    m.Mount();
    // When the first component singles out no archive, it is dropped and the remainder is looked
    // up everywhere: xyz/only/here.txt is found as only\here.txt in data.qma. With several matches
    // the earlier archive in the list wins, which is why xyz/bg/a.png gives cg's copy.
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"cg/bg/a.png", "cg-a"},
        {"CG/BG/A.PNG", "cg-a"},
        {"cg\\Bg\\A.png", "cg-a"},
        {"./cg/bg/a.png", "cg-a"},
        {"data/bg/a.png", "data-a"},   // the first component singles
                                       // out data.qma
        {"xyz/bg/a.png", "cg-a"},      // no archive named xyz: the first in listing order
        {"xyz/only/here.txt", "here"}, // found in any archive holding the remainder
        {"top.txt", "cg-top"},         // no folder part: the whole path, every archive
        {"sound/se/hit.wav", "hit"},   // "Sound.qma" is not singled out, still found
        {"cg/missing.png", "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Load(c.path), c.expected) << c.path;
}

TEST(DataArchives, EntriesLoadStoredOrInflated) {
    MountedFolder m;
    // Both inputs are longer than the scrambled lead, which is 5 + 4096 = 4101 bytes for these
    // names. Stored uncompressed, each therefore has a scrambled part and a plain part to restore.
    const std::string text = SampleText(9000);
    const std::string noise = NoiseBytes(6000);
    for (bool compress : {false, true})
        for (bool scramble : {false, true}) {
            // The second letter says compressed or stored, the third scrambled or plain, so kcx is
            // both compressed and scrambled.
            std::string name = std::string("k") + (compress ? "c" : "s") + (scramble ? "x" : "p");
            m.Add(name + ".qma", BuildQmaArchive({{"t.txt", text}, {"n.bin", noise}},
                                                 Options(compress, scramble)));
        }
    m.Mount();
    for (const char* archive : {"kcp", "kcx", "ksp", "ksx"}) {
        EXPECT_EQ(Load((std::string(archive) + "/t.txt").c_str()), text) << archive;
        EXPECT_EQ(Load((std::string(archive) + "/n.bin").c_str()), noise) << archive;
    }
    FileObject file;
    OpenFileObject(&file, "kcx/t.txt");
    ASSERT_EQ(file.FileOpOpen(&file), 1);
    EXPECT_EQ(file.DataSize, text.size()) << "inflated size for compressed entries";
    file.FileOpRelease(&file);
}

TEST(DataArchives, StreamingReadsRestoreBytesAndStayInsideTheEntry) {
    MountedFolder m;
    // The name one.bin has 7 characters, so the lead ends at 4103. Of the positions tried below,
    // 4100 reads bytes 4100 to 4106 and crosses that end within one call.
    const std::string first = NoiseBytes(5000, 1);
    // A neighbour directly behind the first entry means that a read running too far would return
    // real bytes instead of stopping at the end of the archive.
    const std::string second = NoiseBytes(300, 2);
    m.Add("s.qma",
          BuildQmaArchive({{"one.bin", first}, {"two.bin", second}}, Options(false, true)));
    m.Mount();
    FileObject file;
    OpenFileObject(&file, "s/one.bin");
    // A non-null entry proves that the path was resolved in the archive rather than as a loose
    // file.
    ASSERT_NE(file.ArchiveEntry, nullptr);
    ASSERT_EQ(file.FileOpOpen(&file), 1);
    EXPECT_EQ(file.DataSize, first.size());
    // Reads at positions inside and past the scrambled lead.
    for (int64_t at : {int64_t{0}, int64_t{1}, int64_t{4095}, int64_t{4100}, int64_t{4990}}) {
        ASSERT_EQ(file.FileOpSeek(&file, at, SeekFromStart), 0);
        std::string chunk(7, '\0');
        size_t want = std::min<size_t>(7, first.size() - static_cast<size_t>(at));
        EXPECT_EQ(file.FileOpRead(&file, chunk.data(), 1, 7), want) << at;
        EXPECT_EQ(chunk.substr(0, want), first.substr(static_cast<size_t>(at), want)) << at;
    }
    ASSERT_EQ(file.FileOpSeek(&file, 0, SeekFromEnd), 0);
    // Positions count from the start of the entry, not of the archive, so the end equals the
    // entry's own size.
    EXPECT_EQ(file.FileOpTell(&file), static_cast<int64_t>(first.size()));
    char byte = 0;
    EXPECT_EQ(file.FileOpRead(&file, &byte, 1, 1), 0u) << "the next entry is not readable";
    ASSERT_EQ(file.FileOpSeek(&file, -10, SeekFromEnd), 0);
    std::string tail(100, '\0');
    EXPECT_EQ(file.FileOpRead(&file, tail.data(), 1, 100), 10u);
    EXPECT_EQ(tail.substr(0, 10), first.substr(first.size() - 10));
    ASSERT_EQ(file.FileOpSeek(&file, 0, SeekFromStart), 0);
    // The buffer holds all six elements requested, while the entry has 5000 bytes, so five are
    // delivered.
    std::string whole(6000, '\0');
    EXPECT_EQ(file.FileOpRead(&file, whole.data(), 1000, 6), 5u) << "whole elements only";
    EXPECT_EQ(whole.substr(0, 5000), first);
    EXPECT_EQ(file.FileOpSeek(&file, -1, SeekFromStart), -1) << "before the entry";
    EXPECT_EQ(file.FileOpSeek(&file, 0, 3), -1);
    // Entries are read-only: writing, creating and deleting are refused even though the record is
    // open.
    EXPECT_EQ(file.FileOpWrite(&file, "x", 1, 1), 0u);
    EXPECT_EQ(file.FileOpCreate(&file), 0);
    EXPECT_EQ(file.FileOpDelete(&file), 0);
    EXPECT_EQ(file.FileOpClose(&file), 0);
    // A second close reports failure, and reads after closing give nothing. The record still has
    // to be released.
    EXPECT_EQ(file.FileOpClose(&file), -1);
    EXPECT_EQ(file.FileOpRead(&file, &byte, 1, 1), 0u);
    file.FileOpRelease(&file);
}

// Every read a streaming reader makes, applied to an open record: the bytes it gets, each read
// preceded by the position the record tells.
std::string ReadPiecewise(FileObject* file) {
    std::string got;
    // Builds a transcript rather than checking values: seven bytes read at the start add "@0:7:"
    // and the bytes themselves. Two files behave alike when their transcripts are equal, including
    // short reads and refused seeks.
    auto readAt = [&](int64_t offset, int origin, size_t elementSize, size_t count) {
        if (file->FileOpSeek(file, offset, origin) != 0) {
            got += "[seek failed]";
            return;
        }
        got += "@" + std::to_string(file->FileOpTell(file)) + ":";
        std::string chunk(elementSize * count, '\0');
        size_t n = file->FileOpRead(file, chunk.data(), elementSize, count);
        got += std::to_string(n) + ":" + chunk.substr(0, n * elementSize);
    };
    readAt(0, SeekFromStart, 1, 7);
    readAt(4090, SeekFromStart, 1, 20); // across the scrambled lead's end
    // Depends on the read before it, which ended at 4110. Going back 30 lands on 4080, and five
    // elements of 3 bytes end at 4095.
    readAt(-30, SeekFromCurrent, 3, 5);
    readAt(-10, SeekFromEnd, 1, 100);   // a short read at the end
    readAt(0, SeekFromEnd, 1, 1);       // nothing past the end
    // Twenty elements are more than either test file holds: 9000 bytes give 9, and 5000 bytes give
    // 5.
    readAt(0, SeekFromStart, 1000, 20); // whole elements only
    readAt(12, SeekFromStart, 1, 0);
    // The raw results of a negative position and an unknown origin join the transcript, so archive
    // entries must answer them as a loose file does.
    got += "|" + std::to_string(file->FileOpSeek(file, -1, SeekFromStart));
    got += "|" + std::to_string(file->FileOpSeek(file, 0, 3));
    return got;
}

TEST(DataArchives, CompressedEntriesReadPiecewiseAsTheStoredOnes) {
    MountedFolder m;
    // Text shrinks to a fraction when compressed, so its stored bytes are nothing like it.
    const std::string text = SampleText(9000);
    const std::string noise = NoiseBytes(5000, 3);
    for (bool compress : {false, true})
        for (bool scramble : {false, true}) {
            std::string name = std::string("p") + (compress ? "c" : "s") + (scramble ? "x" : "p");
            m.Add(name + ".qma", BuildQmaArchive({{"t.txt", text}, {"n.bin", noise}},
                                                 Options(compress, scramble)));
        }
    WriteBytes(m.folder().path() / "loose.txt", text);
    WriteBytes(m.folder().path() / "loose.bin", noise);
    m.Mount();
    for (const auto& [entry, loose, bytes] :
         {std::tuple{"t.txt", "loose.txt", &text}, std::tuple{"n.bin", "loose.bin", &noise}}) {
        // The loose copy sets the expected transcript, so archive entries are measured against
        // ordinary file behaviour rather than hand-written numbers.
        FileObject plain;
        OpenFileObject(&plain, loose);
        ASSERT_EQ(plain.ArchiveEntry, nullptr);
        ASSERT_EQ(plain.FileOpOpen(&plain), 1);
        const std::string expected = ReadPiecewise(&plain);
        plain.FileOpRelease(&plain);
        // Makes sure that the reference contains real data from around the end of the lead.
        // Without this, a reference and an entry that both failed to read would compare as equal.
        ASSERT_NE(expected.find(bytes->substr(4090, 20)), std::string::npos);
        for (const char* archive : {"pcp", "pcx", "psp", "psx"}) {
            const std::string path = std::string(archive) + "/" + entry;
            FileObject file;
            OpenFileObject(&file, path.c_str());
            ASSERT_NE(file.ArchiveEntry, nullptr) << path;
            ASSERT_EQ(file.FileOpOpen(&file), 1);
            EXPECT_EQ(file.DataSize, bytes->size()) << path;
            EXPECT_EQ(ReadPiecewise(&file), expected) << path;
            // Loading whole afterwards still gives the file.
            ASSERT_EQ(file.FileOpLoad(&file), 1) << path;
            EXPECT_EQ(std::string(file.DataBuffer, file.DataSize), *bytes) << path;
            EXPECT_EQ(file.FileOpClose(&file), 0);
            // The entry was just loaded whole, yet a closed record must not serve bytes from that
            // load.
            char byte = 0;
            EXPECT_EQ(file.FileOpRead(&file, &byte, 1, 1), 0u) << "closed";
            file.FileOpRelease(&file);
        }
    }
}

TEST(DataArchives, CorruptCompressedEntryFailsPiecewiseReadsCleanly) {
    const std::string text = SampleText(9000);
    // Scrambling is off, so a changed inflated size cannot also alter the unscrambling; what fails
    // is the inflation itself.
    const std::string archive =
        BuildQmaArchive({{"t.txt", text}, {"u.txt", SampleText(300)}}, Options(true, false));
    const size_t record0 = 41;
    const size_t dataStart = 41 + U32At(archive, 37);
    // Past the record's 4-byte length and the 5 characters of t.txt, the stored size sits 9 bytes
    // on, behind kind, id and offset. The inflated size follows at 13.
    const uint32_t storedSize = U32At(archive, record0 + 4 + 5 + 9);
    ASSERT_LT(storedSize, text.size() / 4) << "the entry is stored compressed";
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        bool byte;
    };
    const Case cases[] = {
        {"stream header", dataStart, 0x00, true},
        {"stream checksum", dataStart + storedSize - 1, 0x5A, true},
        {"inflated size larger", record0 + 4 + 5 + 13, 9001, false},
        {"inflated size smaller", record0 + 4 + 5 + 13, 8999, false},
        {"stored size cut", record0 + 4 + 5 + 9, storedSize / 2, false},
    };
    for (const Case& c : cases) {
        MountedFolder m;
        std::string changed = archive;
        // Byte cases are XORed so that the byte is sure to change. A value of 0 would leave it as
        // it was, so it is replaced by 0xFF. The last stored byte belongs to the zlib checksum, so
        // changing it leaves the compressed data itself intact.
        if (c.byte)
            changed[c.offset] = static_cast<char>(changed[c.offset] ^ (c.value ? c.value : 0xFF));
        else
            PutU32At(changed, c.offset, c.value);
        m.Add("a.qma", changed);
        m.Mount();
        FileObject file;
        OpenFileObject(&file, "a/t.txt");
        ASSERT_NE(file.ArchiveEntry, nullptr) << c.what;
        // Opening succeeds because nothing is inflated yet. The damage appears at the first read,
        // and from then on seek and tell answer -1 and reads give 0 instead of partial data.
        ASSERT_EQ(file.FileOpOpen(&file), 1) << c.what;
        std::string chunk(64, '\0');
        EXPECT_EQ(file.FileOpRead(&file, chunk.data(), 1, 64), 0u) << c.what;
        EXPECT_EQ(file.FileOpSeek(&file, 0, SeekFromStart), -1) << c.what;
        EXPECT_EQ(file.FileOpTell(&file), -1) << c.what;
        EXPECT_EQ(file.FileOpRead(&file, chunk.data(), 1, 64), 0u) << c.what;
        file.FileOpRelease(&file);
        // The entry next to it still reads.
        OpenFileObject(&file, "a/u.txt");
        ASSERT_EQ(file.FileOpOpen(&file), 1) << c.what;
        ASSERT_EQ(file.FileOpSeek(&file, 0, SeekFromStart), 0) << c.what;
        EXPECT_EQ(file.FileOpRead(&file, chunk.data(), 1, 64), 64u) << c.what;
        EXPECT_EQ(chunk, SampleText(300).substr(0, 64)) << c.what;
        file.FileOpRelease(&file);
    }
}

std::string SmallArchive() {
    // The records take 4 + 9 + 17 = 30 and 4 + 7 + 17 = 28 bytes, so the directory is 58 bytes
    // long and the data begins at 99. The tests below compute their offsets from this layout.
    return BuildQmaArchive({{"a\\one.txt", SampleText(200)}, {"two.txt", SampleText(90)}},
                           Options(true, true));
}

bool Parses(const std::string& bytes) {
    // The copy is exactly as long as the image, so a parser reading past the end would leave the
    // allocation instead of meeting the string's terminator.
    std::vector<char> exact(bytes.begin(), bytes.end());
    Archive* archive = ParseArchiveImage(exact.data(), exact.size());
    // Also called with null when the image was refused. The return value needs just the pointer's
    // comparison with null, not the freed archive.
    FreeArchive(archive);
    return archive != nullptr;
}

TEST(DataArchives, EveryTruncationIsRefused) {
    const std::string archive = SmallArchive();
    // The uncut image has to parse, otherwise the refusals below would prove nothing.
    ASSERT_TRUE(Parses(archive));
    // The last entry's data ends at the archive's last byte, so even a cut of a single byte leaves
    // it incomplete.
    for (size_t cut = 0; cut < archive.size(); ++cut)
        EXPECT_FALSE(Parses(archive.substr(0, cut))) << "cut at " << cut;
}

TEST(DataArchives, TruncatedFilesAreNotMounted) {
    const std::string archive = SmallArchive();
    const uint32_t directoryLength = U32At(archive, 37);
    for (size_t cut : {size_t{40}, size_t{41}, size_t{41 + directoryLength - 1},
                       size_t{41 + directoryLength}, archive.size() - 1}) {
        // The cuts leave, in turn, an incomplete header, a header alone, a directory one byte
        // short, a full directory without data, and data one byte short. The intact archive beside
        // each shows that a refused file does not stop the others from mounting.
        MountedFolder m;
        m.Add("cut.qma", archive.substr(0, cut));
        m.Add("whole.qma", archive);
        m.Mount();
        EXPECT_EQ(MountedNames(), std::vector<std::string>{"whole.qma"}) << cut;
    }
}

// Directory record offsets inside SmallArchive: 41 + 4 + 9 ("a\one.txt") + 1 + 4 = offset field.
TEST(DataArchives, ChangedFieldsFailOrKeepLoading) {
    const std::string archive = SmallArchive();
    const uint32_t directoryLength = U32At(archive, 37);
    const size_t record0 = 41;
    // The second record starts at 41 + 30 = 71. After its 7-character name come the kind at 82,
    // the id at 83, the offset at 87 and the stored size at 91.
    const size_t record1 = record0 + 4 + 9 + 17;
    const uint32_t size = static_cast<uint32_t>(archive.size());
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        bool byte;
        bool mounts;
    };
    // The last column separates fields that parsing checks from those it lets through. One record
    // too many runs out of directory, and one too few leaves bytes unaccounted for, so both are
    // refused. Changed keys, kind, id, unused words or inflated size do not disturb the layout, so
    // the image still parses, although its names or contents may no longer decode.
    const Case cases[] = {
        {"magic", 0, 'X', true, false},
        {"version 0", 3, 0, false, false},
        {"version 2", 3, 2, false, false},
        {"count + 1", 17, 3, false, false},
        {"count - 1", 17, 1, false, false},
        {"count huge", 17, 0x7FFFFFFF, false, false},
        {"directory length + 1", 37, directoryLength + 1, false, false},
        {"directory length - 1", 37, directoryLength - 1, false, false},
        {"directory length huge", 37, 0xFFFFFFF0u, false, false},
        {"name length 260", record0, 260, false, false},
        {"name length + 1", record0, 10, false, false},
        {"offset past the file", record1 + 4 + 7 + 1 + 4, size, false, false},
        {"stored size past the file", record1 + 4 + 7 + 1 + 8, size, false, false},
        {"key word 1", 7, 1, false, true},
        {"unused word", 21, 0xDEADBEEF, false, true},
        {"unused word 4", 33, 0xDEADBEEF, false, true},
        {"kind", record0 + 4 + 9, 7, true, true},
        {"id", record0 + 4 + 9 + 1, 99, false, true},
        {"inflated size", record0 + 4 + 9 + 13, 5, false, true},
    };
    for (const Case& c : cases) {
        std::string changed = archive;
        if (c.byte)
            changed[c.offset] = static_cast<char>(c.value);
        else
            PutU32At(changed, c.offset, c.value);
        EXPECT_EQ(Parses(changed), c.mounts) << c.what;
    }
}

TEST(DataArchives, InconsistentEntriesFailToLoadCleanly) {
    const std::string archive = SmallArchive();
    const size_t record0 = 41;
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    // These values keep each entry within the file, so mounting succeeds and the contradiction
    // surfaces when the entry is inflated. The true inflated size is 200, which makes 201 a
    // mismatch of a single byte.
    const Case cases[] = {
        {"inflated size smaller", record0 + 4 + 9 + 13, 5},
        {"inflated size larger", record0 + 4 + 9 + 13, 201},
        {"inflated size huge", record0 + 4 + 9 + 13, 0xFFFFFFF0u},
        {"stored size smaller", record0 + 4 + 9 + 9, 3},
    };
    for (const Case& c : cases) {
        MountedFolder m;
        std::string changed = archive;
        PutU32At(changed, c.offset, c.value);
        m.Add("a.qma", changed);
        m.Mount();
        ASSERT_NE(ArchiveList, nullptr) << c.what;
        bool fromArchive = false;
        EXPECT_EQ(Load("a/a/one.txt", &fromArchive), "<none>") << c.what;
        // Shows that the entry was found and that loading it failed, as opposed to the path
        // matching nothing.
        EXPECT_TRUE(fromArchive) << c.what;
        // The second record has its own offset, so damage to the first must not shift or spoil it.
        EXPECT_EQ(Load("two.txt"), SampleText(90)) << c.what;
    }
}

TEST(DataArchives, EmptyArchiveMountsWithNoEntries) {
    MountedFolder m;
    m.Add("empty.qma", BuildQmaArchive({}, Options(true, true)));
    m.Mount();
    ASSERT_EQ(MountedNames(), std::vector<std::string>{"empty.qma"});
    // No entries is a valid state: the archive stays in the list with a null first entry, which
    // code walking the entries has to expect.
    EXPECT_EQ(ArchiveList->FirstEntry, nullptr);
}

} // namespace
