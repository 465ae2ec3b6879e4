/*
 * Checks how OCArchive finds, reads and writes files, both loose ones and entries inside .pak
 * archives. The .pak tests mostly build archive bytes with MakePak, put them in a temporary folder
 * against which relative names resolve, and then go through Open or FindInPaks before comparing
 * what ReadAll returns. Damaged archives are made by cutting or overwriting those bytes, and the
 * search has to pass over them. What a missing file does depends on process-wide state,
 * QuietOpenFlag and the Q2_MESSAGE_BOX_ANSWER variable, so tests that change either put it back
 * for those that follow. Written files count only after Close.
 */
#include "updater/oc_archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/fs.h"
#include "tests/support/program_runner.h"
#include "tests/updater/pak_fixture.h"
#include "tests/updater/temp_folder.h"
#include "updater/oc_exception.h"

namespace q2 {
namespace {

using q2test::MakePak;
using q2test::PakItem;

// Sizes the buffer from GetLength and then trims it to what Read delivered. A short read therefore
// gives a shorter string and a failed one an empty string, so the caller's comparison fails
// instead of matching on padding zeros.
std::string ReadAll(OCArchive& archive) {
    std::string out(static_cast<size_t>(archive.GetLength()), '\0');
    int got = archive.Read(static_cast<int>(out.size()), out.data());
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return out;
}

// Opens the file for reading without the question a missing file asks.
int OpenQuietly(OCArchive& archive, const char* name) {
    // The flag is global and not part of the archive, so it is raised for this one call only; left
    // at 1, it would also silence the question in tests that expect one.
    QuietOpenFlag = 1;
    const int opened = archive.Open(name, kOpenRead);
    QuietOpenFlag = 0;
    return opened;
}

struct HeaderCase {
    uint32_t version;
    // Bytes the header takes in the file, which is also where the archive must stand once the
    // header is read.
    int stored_size;
    // What the reader must report: 0 for versions that store no revision, even though MakePak is
    // given one.
    uint32_t revision;
    size_t revision_offset; // 0: not stored
};

class PakHeaderVersions : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(PakHeaderVersions, SizesAndRevisionsAsStored) {
    const HeaderCase c = GetParam();
    q2test::TempFolder folder("pak_header_" + std::to_string(c.version));
    std::string bytes = MakePak(c.version, 0x01020304, {{"update.ini", "x"}});
    if (c.revision_offset) {
        uint32_t at = 0;
        // Puts the number together from its lowest byte up, so 0x01020304 is stored as 04 03 02
        // 01. The step through uint8_t keeps a byte of 0x80 or more from being sign-extended over
        // the higher bits.
        for (int i = 0; i < 4; ++i)
            at |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[c.revision_offset + i]))
                  << (8 * i);
        // This checks the fixture, not the reader: if MakePak put the revision elsewhere, the
        // failure shows here and is not mistaken for a parsing error.
        EXPECT_EQ(at, 0x01020304u) << "revision offset";
    }
    folder.Write("a.pak", bytes);
    OCArchive archive;
    ASSERT_EQ(OpenQuietly(archive, "a.pak"), 1);
    OCArchiveHeader header;
    ASSERT_EQ(header.Read(archive), 1);
    EXPECT_EQ(header.version, c.version);
    EXPECT_EQ(header.StoredSize(), c.stored_size);
    EXPECT_EQ(header.revision, c.revision);
    // Reading must consume exactly the stored header, for example 276 bytes for version 2, neither
    // stopping short nor running into what follows.
    EXPECT_EQ(archive.position, c.stored_size);
    // MakePak was given one item, yet for versions 3 and 4 the count and both index sizes are
    // expected to read as 0. Version 5 falls into neither branch, so nothing is asserted about its
    // counts.
    if (c.version >= 3 && c.version <= 4) {
        EXPECT_EQ(header.entry_count, 0u);
        EXPECT_EQ(header.index_size, 0u);
        EXPECT_EQ(header.packed_index_size, 0u);
    } else if (c.version <= 2) {
        EXPECT_EQ(header.entry_count, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(AllVersions, PakHeaderVersions,
                         ::testing::Values(HeaderCase{0, 8, 0, 0}, HeaderCase{1, 16, 0, 0},
                                           HeaderCase{2, 276, 0x01020304, 16},
                                           HeaderCase{3, 288, 0x01020304, 260},
                                           HeaderCase{4, 288, 0x01020304, 260},
                                           HeaderCase{5, 4, 0, 0}));

TEST(PakEntries, EntriesOfVersionsZeroToTwoAreReadFromTheirOffsets) {
    for (uint32_t version : {0u, 1u, 2u}) {
        q2test::TempFolder folder("pak_entries_" + std::to_string(version));
        folder.Write("data.pak", MakePak(version, 7,
                                         {{"first.txt", "first data"},
                                          {"system\\update.ini", "[update]\r\nName=x\r\n", false},
                                          {"packed.bin", std::string(5000, 'z'), true}}));
        for (const char* name : {"first.txt", "system\\update.ini", "packed.bin"}) {
            OCArchive archive;
            ASSERT_EQ(archive.FindInPaks(name, ".", 0), 1) << version << " " << name;
            EXPECT_EQ(archive.inside_archive, 1);
            EXPECT_STREQ(archive.DisplayName.c_str(), name);
            std::string expected = std::string(name) == "first.txt"    ? "first data"
                                   : std::string(name) == "packed.bin" ? std::string(5000, 'z')
                                                                       : "[update]\r\nName=x\r\n";
            // The length is that of the entry's unpacked contents, not of the .pak or of the
            // packed bytes: packed.bin must report 5000.
            EXPECT_EQ(archive.GetLength(), static_cast<int64_t>(expected.size()));
            EXPECT_EQ(ReadAll(archive), expected) << version << " " << name;
            // ReadAll has left the position at the end of the entry. A further read must give 0
            // and not run on into whatever the .pak holds behind it.
            EXPECT_EQ(archive.Read(10, archive.DisplayName.Text), 0) << "reads stop at the end";
        }
    }
}

// An archive of version 2 written once by the project's .pak maker: its header and entries read
// as they were stored.
TEST(PakEntries, TheStoredArchiveGivesItsHeaderAndEntries) {
    q2test::TempFolder folder("pak_stored");
    folder.Write("update.pak", testsupport::ReadFile(std::string(Q2_SOURCE_DIR) +
                                                     "/tests/data/formats/update.pak"));
    {
        OCArchive archive;
        ASSERT_EQ(OpenQuietly(archive, "update.pak"), 1);
        OCArchiveHeader header;
        ASSERT_EQ(header.Read(archive), 1);
        EXPECT_EQ(header.version, 2u);
        EXPECT_EQ(header.entry_count, 2u);
        EXPECT_EQ(header.revision, 7u);
        EXPECT_EQ(header.StoredSize(), 276);
    }
    // The expected contents are spelled out here and do not come from MakePak, so a mistake shared
    // by the fixture and the reader would still show.
    const struct {
        const char* name;
        std::string data;
    } entries[] = {{"update.ini", "[update]\r\nfiles=1\r\n"},
                   {"system\\System.ini", std::string(200, 'x') + "\r\n"}};
    for (const auto& e : entries) {
        OCArchive archive;
        ASSERT_EQ(archive.FindInPaks(e.name, ".", 0), 1) << e.name;
        EXPECT_EQ(archive.GetLength(), static_cast<int64_t>(e.data.size())) << e.name;
        EXPECT_EQ(ReadAll(archive), e.data) << e.name;
    }
}

TEST(PakEntries, NamesMatchByPrefixWithoutCaseAndSlashesCount) {
    q2test::TempFolder folder("pak_prefix");
    folder.Write("data.pak", MakePak(1, 0, {{"SYSTEM\\Update.INI.bak", "prefix"}}));
    OCArchive archive;
    // No loose system/update.ini exists, so Open has to fall back to the archives in the folder.
    // The forward slash and the lower case must still match the stored SYSTEM\Update.INI.bak,
    // whose extra .bak is allowed because the wanted name is only a prefix.
    EXPECT_EQ(OpenQuietly(archive, "system/update.ini"), 1);
    EXPECT_EQ(ReadAll(archive), "prefix");
    OCArchive other;
    EXPECT_EQ(other.FindInPaks("system\\\\update", ".", 0), 1) << "doubled separators collapse";
    OCArchive none;
    // The prefix counts from the start of the stored name, folder included, so the bare file name
    // does not find the entry under SYSTEM.
    EXPECT_EQ(none.FindInPaks("update.ini", ".", 0), 0);
}

TEST(PakEntries, ArchivesAreSearchedInCaseInsensitiveOrder) {
    q2test::TempFolder folder("pak_order");
    folder.Write("b.pak", MakePak(0, 0, {{"same.txt", "from b"}}));
    folder.Write("A.pak", MakePak(0, 0, {{"same.txt", "from A"}}));
    folder.Write("C.PAK", MakePak(0, 0, {{"same.txt", "from C"}}));
    OCArchive archive;
    // b.pak was written first, so an answer from A.pak shows that names and not creation order
    // decide. The folder is given here with a trailing backslash, elsewhere without one.
    ASSERT_EQ(archive.FindInPaks("same.txt", ".\\", 0), 1);
    EXPECT_EQ(ReadAll(archive), "from A");
    OCArchive missing_folder;
    EXPECT_EQ(missing_folder.FindInPaks("same.txt", "nowhere", 0), 0);
}

TEST(PakEntries, VersionFiveRaisesItsExceptionAndTheSearchGoesOn) {
    EXPECT_THROW(OCArchive::CreateEncryption(nullptr, 5, 0, "x", 0),
                 OCArchive::OCCantFoundEncryptionVertionException);
    EXPECT_EQ(OCArchive::CreateEncryption(nullptr, 2, 0, "x", 0)->GetType(), 0);
    EXPECT_EQ(OCArchive::CreateEncryption(nullptr, 3, 0, "x", 0)->GetType(), 1);
    EXPECT_EQ(OCArchive::CreateEncryption(nullptr, 4, 0, "x", 0)->GetType(), 2);

    q2test::TempFolder folder("pak_version5");
    // a.pak is searched first; it claims version 5 and holds what looks like an index.
    std::string five = MakePak(2, 0, {{"wanted.txt", "wrong"}});
    // Only the low byte of the version changes, from 2 to 5; the rest keeps the version 2 layout.
    // A search that ignored the version would find the entry and return "wrong", and one that let
    // the exception out would never reach b.pak.
    five[0] = 5;
    folder.Write("a.pak", five);
    folder.Write("b.pak", MakePak(2, 0, {{"wanted.txt", "right"}}));
    OCArchive archive;
    ASSERT_EQ(archive.FindInPaks("wanted.txt", ".", 0), 1);
    EXPECT_EQ(ReadAll(archive), "right");
}

TEST(PakEntries, EveryTruncationFailsCleanly) {
    q2test::TempFolder folder("pak_truncation");
    for (uint32_t version : {0u, 1u, 2u}) {
        std::string whole =
            MakePak(version, 3, {{"one", "1111"}, {"two", std::string(300, 't'), true}});
        for (size_t length = 0; length < whole.size(); ++length) {
            folder.Write("t.pak", whole.substr(0, length));
            OCArchive archive;
            // The lookup itself must notice the damage, even when only the last byte is gone; it
            // may not report success and leave the failure to a later read.
            EXPECT_EQ(archive.FindInPaks("two", ".", 0), 0) << version << " cut at " << length;
        }
        // The uncut archive is still found, which shows that the zeros above come from the cuts
        // and not from a name that never matches.
        folder.Write("t.pak", whole);
        OCArchive archive;
        EXPECT_EQ(archive.FindInPaks("two", ".", 0), 1);
    }
}

TEST(PakEntries, InconsistentSizesAreRefused) {
    q2test::TempFolder folder("pak_sizes");
    // Version 0 entry whose size runs past the end of the file.
    std::string v0 = MakePak(0, 0, {{"x", "abc"}});
    // Byte 21 follows the 8-byte header, the 4-byte name length, the one-byte name and 8 more
    // bytes of the entry.
    v0[8 + 4 + 1 + 8] = static_cast<char>(0xFF);
    folder.Write("a.pak", v0);
    // Version 1 header announcing a huge index for a tiny packed one.
    std::string v1 = MakePak(1, 0, {{"x", "abc"}});
    // The three low bytes of the field at offset 8 become 0x7F, which makes it at least 0x7F7F7F,
    // over 8 million, for an archive that holds three bytes of data.
    v1[8] = v1[9] = v1[10] = static_cast<char>(0x7F);
    folder.Write("b.pak", v1);
    // Version 0 with a name length beyond the file.
    std::string v0_name = MakePak(0, 0, {{"x", "abc"}});
    // This is the highest byte of the 4-byte name length, so a length of 1 becomes 0x40000001.
    // Adding such a value to an offset must not get past the bounds check.
    v0_name[8 + 3] = 0x40;
    folder.Write("c.pak", v0_name);
    OCArchive archive;
    // One search goes through all three archives, so a result of 0 means that none of them was
    // accepted.
    EXPECT_EQ(archive.FindInPaks("x", ".", 0), 0);
}

TEST(OCArchiveOpen, MissingFileWithQuietFlagFailsWithoutAsking) {
    q2test::TempFolder folder("open_quiet");
    QuietOpenFlag = 1;
    OCArchive archive;
    EXPECT_EQ(archive.Open("update.ini", kOpenRead), 0);
    QuietOpenFlag = 0;
}

TEST(OCArchiveOpen, MissingFileAnsweredIgnoreOrAbort) {
    q2test::TempFolder folder("open_answer");
    setenv("Q2_MESSAGE_BOXES", "stderr", 1);
    setenv("Q2_MESSAGE_BOX_ANSWER", "ignore", 1);
    OCArchive ignored;
    EXPECT_EQ(ignored.Open("update.ini", kOpenRead), 0);
    setenv("Q2_MESSAGE_BOX_ANSWER", "abort", 1);
    OCArchive aborted;
    try {
        aborted.Open("update.ini", kOpenRead);
        // Reached only if Open returns instead of throwing. It records the failure without leaving
        // the test, so the variable below is still cleared.
        ADD_FAILURE() << "abort must throw";
    } catch (const OCErrorException& error) {
        // "ファイル update.ini が開けませんでした。"
        EXPECT_NE(std::string(error.message.c_str()).find("update.ini"), std::string::npos);
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix. The literal is split before the C because a hex escape takes every hex digit
        // that follows, and \x83C would be read as one number.
        EXPECT_EQ(std::string(error.message.c_str())
                      .rfind("\x83t\x83@\x83"
                             "C\x83\x8B ",
                             0),
                  0u);
    }
    unsetenv("Q2_MESSAGE_BOX_ANSWER");
}

TEST(OCArchiveOpen, WritingCreatesMissingFoldersAndLandsOnlyOnClose) {
    q2test::TempFolder folder("open_write");
    {
        OCArchive out;
        ASSERT_EQ(out.Open("deep/er\\file.txt", kOpenWrite), 1);
        out.Write("hello", 5);
        EXPECT_FALSE(std::filesystem::exists("deep/er/file.txt")) << "not before the close";
        EXPECT_EQ(out.Close(), 1);
    }
    EXPECT_EQ(testsupport::ReadFile("deep/er/file.txt"), "hello");
    {
        OCArchive dropped;
        // Opening an existing file for writing must not empty it: the archive goes out of scope
        // without Close, and the old contents have to survive.
        ASSERT_EQ(dropped.Open("deep/er/file.txt", kOpenWrite), 1);
        dropped.Write("partial", 7);
    }
    EXPECT_EQ(testsupport::ReadFile("deep/er/file.txt"), "hello")
        << "an unfinished write lands nothing";
    {
        OCArchive empty;
        ASSERT_EQ(empty.Open("empty.txt", kOpenWrite), 1);
        // Close must create the file even when nothing was written, so the landing cannot depend
        // on a first Write.
        EXPECT_EQ(empty.Close(), 1);
    }
    EXPECT_TRUE(std::filesystem::exists("empty.txt"));
    EXPECT_EQ(std::filesystem::file_size("empty.txt"), 0u);
}

TEST(OCArchiveOpen, WildcardOpensTheFirstMatchingFile) {
    q2test::TempFolder folder("open_wildcard");
    std::filesystem::create_directory("sub");
    folder.Write("sub/b.txt", "b");
    folder.Write("sub/a.txt", "a");
    QuietOpenFlag = 1;
    OCArchive archive;
    ASSERT_EQ(archive.Open("sub\\*.txt", kOpenRead), 1);
    // Path now names the file that was really opened instead of the pattern. a.txt wins although
    // b.txt was written first.
    EXPECT_STREQ(archive.Path.c_str(), "sub\\a.txt");
    EXPECT_EQ(ReadAll(archive), "a");
    QuietOpenFlag = 0;
}

TEST(OCArchiveCompressed, InflatesAndRejectsBrokenStreams) {
    q2test::TempFolder folder("compressed");
    std::string packed = MakePak(1, 0, {{"x", std::string(10000, 'q'), true}});
    OCArchive archive;
    // The archive is not on disk yet, so the search fails; the same object is then used again,
    // which shows that a failed search leaves it usable.
    ASSERT_EQ(archive.FindInPaks("x", ".", 0), 0);
    folder.Write("z.pak", packed);
    ASSERT_EQ(archive.FindInPaks("x", ".", 0), 1);
    EXPECT_EQ(ReadAll(archive), std::string(10000, 'q'));

    std::string garbage(64, '\x55');
    OCArchive memory;
    memory.OpenMemory(garbage.data(), static_cast<int64_t>(garbage.size()), 0);
    char out[16];
    // Broken packed data has to raise the exception, since a plain return could pass off a partly
    // filled buffer as contents.
    EXPECT_THROW(memory.ReadCompressed(64, out, sizeof out), OCErrorException);
}

} // namespace
} // namespace q2
