// The stored formats against the small files of tests/data/formats, written once by the writers
// of their day: today's readers read them to the state they were made from, and today's writers
// make them again byte for byte. A change to the scramble table, a key's start value, a record
// layout or the packing fails here before it makes existing saves and archives unreadable.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/archives.h"
#include "core/engine.h"
#include "core/file_object.h"
#include "core/heap.h"
#include "core/packed_container.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "scripting/save_slots.h"
#include "scripting/script_variable.h"
#include "scripting/variable_files.h"
#include "tests/core/files_test_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "text/backlog_record.h"
#include "tools/format_fixtures.h"

namespace q2 {
namespace {

// Reads from the source tree, not the working folder, so tests may change the current folder
// freely.
std::string Stored(const std::string& path) {
    return testsupport::ReadFile(std::string(Q2_SOURCE_DIR) + "/tests/data/formats/" + path);
}

// Reads four bytes, lowest first, by starting at the highest: C5 5B F2 F1 gives 0xF1F25BC5. The
// cast keeps a char above 0x7F from being sign-extended. The caller must make sure that at + 4
// lies within the string.
uint32_t U32At(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

// The content of a stored container, unpacked with the key given.
std::string Unpacked(const std::string& container, uint32_t key) {
    // UnpackBuffer allocates the content, which is copied into the string and must then go back
    // through FreeBlock. The failure text has 14 characters, a length no stored content has, so
    // the size check of the caller catches it.
    char* content = nullptr;
    uint32_t length = 0;
    if (!UnpackBuffer(&length, container.data(), static_cast<uint32_t>(container.size()), key,
                      &content))
        return "<not unpacked>";
    std::string out(content, length);
    FreeBlock(content);
    return out;
}

TEST(StoredFormats, TodaysWritersMakeTheStoredFilesByteForByte) {
    testsupport::TempFolder work("stored-formats");
    ASSERT_FALSE(work.path().empty());
    const std::vector<q2tools::FixtureFile> files = q2tools::BuildFormatFixtures(work.path());
    // Pins the number, so a fixture that is no longer built fails here instead of silently
    // shortening the loop.
    ASSERT_EQ(files.size(), 7u);
    for (const q2tools::FixtureFile& f : files) {
        const std::string stored = Stored(f.path);
        ASSERT_FALSE(stored.empty()) << f.path;
        // Compares inside EXPECT_TRUE, so a failure prints the path and not two binary strings.
        EXPECT_TRUE(f.bytes == stored) << f.path << " is no longer written as it was stored";
    }
}

// Each save file is a QMSF container keyed by its base name: the key values are the ones the
// stored files were packed with.
TEST(StoredFormats, SaveFilesUnpackWithTheKeysOfTheirNames) {
    struct Case {
        const char* Path;
        const char* Name;
        uint32_t Key;
        uint32_t ContentLength;
        const char* Magic;
    };
    // Both val.qmf files share one key because only the base name enters it, not the folder; their
    // contents differ in the magic, QMSG for the common file and QMSL for the slot.
    const Case cases[] = {
        {"save/common/val.qmf", "val.qmf", 0x6C99E969u, 2064, "QMSG"},
        {"save/0001/val.qmf", "val.qmf", 0x6C99E969u, 2064, "QMSL"},
        {"save/0001/script.qmf", "script.qmf", 0xE4498962u, 8447, "QMSS"},
        {"save/0001/frames.qmf", "frames.qmf", 0xE4498A48u, 16, "QMSF"},
        {"save/0001/bklg.qmf", "bklg.qmf", 0xE9D47590u, 120, "QMSB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(FileNameKey(c.Name), c.Key);
        const std::string container = Stored(c.Path);
        // The header takes 16 bytes: magic, unpacked length, scrambled flag and compressed flag at
        // offsets 0, 4, 8 and 12. U32At does not check bounds, so the size comes first.
        ASSERT_GE(container.size(), 16u);
        EXPECT_EQ(container.substr(0, 4), "QMSF");
        EXPECT_EQ(U32At(container, 4), c.ContentLength);
        EXPECT_EQ(U32At(container, 8), 1u) << "scrambled";
        EXPECT_EQ(U32At(container, 12), 1u) << "compressed";
        const std::string content = Unpacked(container, c.Key);
        ASSERT_EQ(content.size(), c.ContentLength);
        EXPECT_EQ(content.substr(0, 4), c.Magic);
        EXPECT_EQ(U32At(content, 4), 0xF1F25BC5u) << "save marker";
    }
    EXPECT_EQ(FileNameKey("ab"), 0xFA752202u);
}

class StoredSaveFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(save_.path().empty());
        // The tests work on a copy, so nothing they do can alter the stored files.
        std::filesystem::copy(std::string(Q2_SOURCE_DIR) + "/tests/data/formats/save", save_.path(),
                              std::filesystem::copy_options::recursive);
        ResetCoreRecord();
        ASSERT_EQ(InitThreadsAndLocks(), 1);
        std::snprintf(Settings.SavePath, sizeof Settings.SavePath, "%s", save_.path().c_str());
        // Starts with no variables, so the values checked later can only come from the files.
        ClearGlobalVariables();
        ClearLocalVariables();
    }
    void TearDown() override {
        // Goes over the whole array, including records that the test never filled; those are still
        // in their value-initialised state.
        for (FileObject& f : files_)
            ReleaseFileObject(&f);
        ClearGlobalVariables();
        ClearLocalVariables();
        Settings.SavePath[0] = 0;
        StopAllThreads();
    }
    static std::string Text(const char* name) {
        // The buffer starts zeroed, so a failed lookup yields an empty text after the failure is
        // recorded.
        char text[VariableTextSize] = {};
        EXPECT_EQ(GetVariableText(name, text, sizeof text), 1) << name;
        return text;
    }
    static double Number(const char* name) {
        double value = 0;
        EXPECT_EQ(GetVariableNumber(name, &value), 1) << name;
        return value;
    }
    testsupport::TempFolder save_{"stored-save"};
    FileObject files_[SlotRecordCount] = {};
};

TEST_F(StoredSaveFolder, TheCommonFileGivesItsGlobalsBack) {
    ASSERT_EQ(LoadCommonValues(), 1);
    EXPECT_EQ(Text("#clear_route"), "aoi");
    EXPECT_EQ(Number("#play_count"), 3.0);
}

TEST_F(StoredSaveFolder, TheSlotReadsAndItsRecordsGiveTheirStateBack) {
    // Only reads the four records into files_. Each is then restored or inspected on its own
    // below, and TearDown releases them.
    ASSERT_EQ(ReadSlotFiles(1, files_), 1);
    EXPECT_EQ(RestoreLocalVariables(files_[SlotRecordValues].DataBuffer,
                                    files_[SlotRecordValues].DataSize),
              1);
    EXPECT_EQ(Text("$name"), "\x82\xA0\x82\xA8\x82\xA2"); // あおい
    EXPECT_EQ(Number("$score"), 1250.5);

    // The script record names the script file and holds its text.
    const std::string script(files_[SlotRecordScript].DataBuffer,
                             files_[SlotRecordScript].DataSize);
    // The name takes 12 bytes with its terminator, hence the explicit length. The text length
    // follows at offset 35, and its 52 bytes start right after it at 39.
    EXPECT_EQ(script.substr(20, 12), std::string("fixture.txt\0", 12));
    EXPECT_EQ(U32At(script, 35), 52u) << "the text's length";
    EXPECT_EQ(script.substr(39, 52),
              "chapter main\r\n{\r\n\t$score = 1250.5;\r\n\tWaitKey();\r\n}\r\n");

    // A scene without nodes: the header alone.
    const std::string frames(files_[SlotRecordFrames].DataBuffer,
                             files_[SlotRecordFrames].DataSize);
    // The length is given because the literal contains zero bytes. Bytes 4 to 7 are the save
    // marker 0xF1F25BC5, lowest byte first.
    EXPECT_EQ(frames, std::string("QMSF\xC5\x5B\xF2\xF1\x10\0\0\0\0\0\0\0", 16));

    // The backlog: a voice block, three kana and a line that wrapped after twenty glyphs.
    auto* log = static_cast<Backlog*>(AllocBlock(sizeof(Backlog)));
    ASSERT_NE(log, nullptr);
    // An empty backlog has its write position at the start of its own code array; the pointer must
    // be set before RestoreBacklog appends to it.
    log->WritePosition = log->Codes;
    Backlog* previous = TheBacklog;
    // RestoreBacklog works on the global, so the test's block is swapped in, its results are
    // copied out, and the earlier pointer is put back before the block is freed.
    TheBacklog = log;
    EXPECT_EQ(RestoreBacklog(reinterpret_cast<const uint8_t*>(files_[SlotRecordBacklog].DataBuffer),
                             files_[SlotRecordBacklog].DataSize),
              1);
    std::vector<int> codes(log->Codes, log->Codes + BacklogCodeCount(log));
    const int32_t lines = log->LineCount;
    const int32_t column = log->Column;
    TheBacklog = previous;
    FreeBlock(log);
    // Code 16 stands at both ends of the voice block and 17 on either side of the name; the file
    // name follows as single characters.
    std::vector<int> expected = {16, 17, 'a', 'o', 'i', 17};
    for (char c : std::string("voice/aoi_001.ogg"))
        expected.push_back(c);
    expected.push_back(16);
    for (int kana : {0x82A0, 0x82A2, 0x82A4})
        expected.push_back(kana);
    // Three kana and the 17 letters a to q make twenty glyphs, after which 13 marks the wrap. The
    // five letters r to v follow, which gives the line count 1 and column 5.
    for (char c = 'a'; c <= 'q'; ++c)
        expected.push_back(c);
    expected.push_back(13);
    for (char c = 'r'; c <= 'v'; ++c)
        expected.push_back(c);
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(column, 5);
}

TEST(StoredFormats, TheStoredDataArchiveGivesItsEntries) {
    testsupport::TempFolder folder("stored-archive");
    ASSERT_FALSE(folder.path().empty());
    testsupport::WriteFile(folder / "cg.qma", Stored("cg.qma"));
    // MountArchives finds cg.qma in the current folder, so the switch has to come before it.
    files_test::CurrentFolder current(folder.path());
    ASSERT_EQ(MountArchives(), 1);
    // Names are hashed relative to the archive and with a backslash, while files are opened as
    // "cg/bg/sky.txt", with the archive's base name in front and forward slashes.
    EXPECT_EQ(ArchiveNameHash("bg\\sky.txt"), 0xDA2E6716u);
    EXPECT_EQ(ArchiveNameHash("start.txt"), 0xAAC35F85u);
    EXPECT_EQ(ArchiveNameHash("ab"), 0x5ED61B2Cu);
    struct Case {
        const char* Path;
        std::string Content;
    };
    const Case cases[] = {
        {"cg/bg/sky.txt", "a blue sky\r\n"},
        {"cg/start.txt", "chapter main\r\n{\r\n\t$score = 1250.5;\r\n\tWaitKey();\r\n}\r\n"},
    };
    for (const Case& c : cases) {
        FileObject file;
        // Opening fills in the operations of the object, and FileOpLoad then brings the content
        // into DataBuffer. The object is released before the archives are unmounted.
        ASSERT_EQ(OpenFileObject(&file, c.Path), 1) << c.Path;
        ASSERT_EQ(file.FileOpLoad(&file), 1) << c.Path;
        EXPECT_EQ(std::string(file.DataBuffer, file.DataSize), c.Content) << c.Path;
        ReleaseFileObject(&file);
    }
    UnmountArchives();
}

} // namespace
} // namespace q2
