/*
 * Drives the engine's file record against real files in a temporary game folder: path lookup,
 * archives, loading, streaming, saving, deleting and searching. OpenFileObject prepares a record,
 * the calls stored in it do the work, and FileOpRelease ends its use, after which the same record
 * can be opened again. Lookup also depends on the global Settings paths and the mounted archives,
 * so the fixture resets both around each test. SaveWithEngine writes files through the same calls,
 * which lets tests load or damage real containers.
 */
#include "core/archives.h"
#include "core/file_object.h"
#include "core/heap.h"
#include "core/packed_container.h"
#include "core/scramble_table.h"
#include "core/system_settings.h"
#include "tests/core/files_test_support.h"
#include "tools/qma_writer.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

using namespace q2;
using files_test::CurrentFolder;
using files_test::Load;
using files_test::ReadBytes;
using files_test::SampleText;
using files_test::TempFolder;
using files_test::WriteBytes;

namespace {

// Settings and the mounted archives are global, so both are cleared to keep one test from steering
// lookups in the next. The destructor body runs before the members go, so archives are unmounted
// while the folder object still exists.
class FileObjectTest : public ::testing::Test {
  protected:
    FileObjectTest() : current_(folder_.path()) { std::memset(&Settings, 0, sizeof Settings); }
    ~FileObjectTest() override {
        UnmountArchives();
        std::memset(&Settings, 0, sizeof Settings);
    }
    // relative must not start with a slash, or the path join would drop the temporary folder and
    // point outside it.
    std::filesystem::path At(const std::string& relative) const {
        return folder_.path() / relative;
    }
    // Sorted because directory_iterator gives no fixed order. The order is by byte, so "Night.txt"
    // comes before "day.txt". Subfolders are listed by name but not entered.
    std::vector<std::string> FolderNames(const std::string& relative = ".") const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(At(relative)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay declared before current_, which is constructed from its path.
    TempFolder folder_;
    CurrentFolder current_;
};

// Create, hand a block over, pack, write, close: the engine's save sequence.
int SaveWithEngine(const char* path, const std::string& content, bool pack = true) {
    FileObject file;
    if (!OpenFileObject(&file, path) || !file.FileOpCreate(&file))
        return 0;
    // The block becomes the record's own, so it is not freed here.
    file.DataBuffer = static_cast<char*>(AllocBlock(content.size()));
    std::memcpy(file.DataBuffer, content.data(), content.size());
    file.DataSize = static_cast<uint32_t>(content.size());
    // The order matters: packing replaces DataBuffer and DataSize with the container, and && makes
    // sure the write reads them afterwards. A failed step skips the rest, but the release below
    // still runs.
    int ok = (!pack || file.FileOpPack(&file)) &&
             file.FileOpWrite(&file, file.DataBuffer, 1, file.DataSize) == file.DataSize &&
             file.FileOpClose(&file) == 0;
    file.FileOpRelease(&file);
    return ok;
}

TEST_F(FileObjectTest, ArchiveEntryWinsOverALooseFileOfTheSamePath) {
    WriteBytes(At("script/start.txt"), "loose");
    // The archive's base name stands in for a folder, so the entry start.txt answers to
    // script/start.txt.
    WriteBytes(At("script.qma"),
               q2tools::BuildQmaArchive({{"start.txt", "packed"}}, q2tools::QmaOptions{}));
    EXPECT_EQ(Load("script/start.txt"), "loose") << "before mounting";
    ASSERT_EQ(MountArchives(), 1);
    bool fromArchive = false;
    EXPECT_EQ(Load("script/start.txt", &fromArchive), "packed");
    EXPECT_TRUE(fromArchive);
    EXPECT_EQ(Load("script/other.txt"), "<none>");
}

// Case, either separator, doubled separators and a leading "./" must all be ignored, for loose
// files and archive entries alike.
TEST_F(FileObjectTest, CaseAndSeparatorVariantsFindTheSameFile) {
    WriteBytes(At("Data/Sub Dir/File.TXT"), "loose data");
    WriteBytes(At("pack.qma"), q2tools::BuildQmaArchive({{"Inner/Entry.Bin", "entry data"}}, {}));
    ASSERT_EQ(MountArchives(), 1);
    for (const char* path :
         {"Data/Sub Dir/File.TXT", "data\\sub dir\\file.txt", "DATA/SUB DIR/FILE.txt",
          "./data//Sub Dir\\file.TXT", ".\\DATA\\sub dir/File.txt"})
        EXPECT_EQ(Load(path), "loose data") << path;
    for (const char* path : {"pack/inner/entry.bin", "PACK\\INNER\\ENTRY.BIN",
                             "Pack/Inner\\Entry.bin", "./pack/inner/entry.bin"})
        EXPECT_EQ(Load(path), "entry data") << path;
    // The temporary folder's own part keeps its exact spelling; only the part below it varies.
    const std::string absolute = At("DATA/sub dir/FILE.TXT").string();
    EXPECT_EQ(Load(absolute.c_str()), "loose data");
}

// An exact spelling wins over a folder or file whose name differs only in case, inside the game
// folder and on an absolute path alike; a name in another case is still found where no exact
// spelling stands; a file is made and removed under the spelling given, never its twin's.
TEST_F(FileObjectTest, AnExactSpellingWinsOverItsCaseTwin) {
    // The twins need a file system that tells case apart; elsewhere the second write would replace
    // the first.
    WriteBytes(At("Pics/Day.txt"), "Pics/Day");
    WriteBytes(At("pics/day.txt"), "pics/day");
    WriteBytes(At("pics/Night.txt"), "pics/Night");
    WriteBytes(At("other.qma"), q2tools::BuildQmaArchive({{"x.txt", "entry"}}, {}));
    ASSERT_EQ(MountArchives(), 1);
    const std::string absolute = folder_.str();
    // The folder is settled first and not reconsidered. For PICS/NIGHT.TXT no exact folder exists,
    // so Pics is taken, as "P" sorts before "p"; it has no Night.txt, and the search does not go
    // on to pics.
    const struct {
        std::string path;
        const char* loaded;
    } cases[] = {
        {"Pics/Day.txt", "Pics/Day"},
        {"pics/day.txt", "pics/day"},
        {"pics\\DAY.TXT", "pics/day"},
        {"PICS/day.txt", "Pics/Day"}, // no exact folder: the first in name order
        {"pics/night.txt", "pics/Night"},
        {"Pics/Night.txt", "<none>"}, // the exact folder has none; its twin's is not taken
        {absolute + "/Pics/Day.txt", "Pics/Day"},
        {absolute + "/pics/day.txt", "pics/day"},
        {absolute + "/PICS/NIGHT.TXT", "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Load(c.path.c_str()), c.loaded) << c.path;
    ASSERT_EQ(SaveWithEngine("Pics/New.txt", "made", false), 1);
    EXPECT_EQ(ReadBytes(At("Pics/New.txt")), "made");
    // The twin folder must not have gained New.txt.
    EXPECT_EQ(FolderNames("pics"), (std::vector<std::string>{"Night.txt", "day.txt"}));
    FileObject file;
    ASSERT_EQ(OpenFileObject(&file, "Pics/Day.txt"), 1);
    EXPECT_EQ(file.FileOpDelete(&file), 1);
    file.FileOpRelease(&file);
    EXPECT_EQ(FolderNames("Pics"), std::vector<std::string>{"New.txt"});
    EXPECT_EQ(ReadBytes(At("pics/day.txt")), "pics/day");
}

// "ソ" is 0x83 0x5C in Shift-JIS: its trail byte must not split the name.
TEST_F(FileObjectTest, ShiftJisNamesWithBackslashTrailBytesReachUtf8Files) {
    // The file's name on disk is UTF-8, while the paths loaded below are Shift-JIS, so lookup has
    // to convert them.
    WriteBytes(At("\xE7\x94\xBB\xE5\x83\x8F/\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.txt"), "sjis");
    // Two 0x5C bytes occur here. The one after 0x9C is a real separator, because 0x9C already
    // completes a character; the one after the lead byte 0x83 belongs to the name. Splitting must
    // therefore step by characters, not bytes.
    EXPECT_EQ(Load("\x89\xE6\x91\x9C\\\x83\x5C\x83\x74\x83\x67.TXT"), "sjis");
    EXPECT_EQ(Load("\x89\xE6\x91\x9C/\x83\x5C\x83\x74\x83\x67.txt"), "sjis");
}

TEST_F(FileObjectTest, LoadingGivesTextUnchangedAndContainersUnpacked) {
    WriteBytes(At("empty.txt"), "");
    WriteBytes(At("plain.txt"), SampleText(3000));
    // A file of zero bytes gives the same result as a missing one.
    EXPECT_EQ(Load("empty.txt"), "<none>");
    EXPECT_EQ(Load("plain.txt"), SampleText(3000));
    // FileOpCreate does not make folders, so this one must exist before the save.
    std::filesystem::create_directories(At("save"));
    ASSERT_EQ(SaveWithEngine("save/val.qmf", SampleText(5000)), 1);
    const std::string raw = ReadBytes(At("save/val.qmf"));
    EXPECT_EQ(raw.substr(0, 4), "QMSF");
    EXPECT_EQ(Load("save/val.qmf"), SampleText(5000));
    EXPECT_EQ(Load("SAVE/VAL.QMF"), SampleText(5000)) << "the key comes from the normalised name";
}

// The cut leaves the magic in place, so the file is still recognised as a container. Passing its
// raw bytes on would give callers packed data as if it were content, so the load fails and leaves
// no buffer.
TEST_F(FileObjectTest, DamagedContainerIsRefusedNotHandedOnRaw) {
    ASSERT_EQ(SaveWithEngine("c.qmf", SampleText(2000)), 1);
    std::string raw = ReadBytes(At("c.qmf"));
    WriteBytes(At("c.qmf"), raw.substr(0, raw.size() - 5));
    EXPECT_EQ(Load("c.qmf"), "<none>");
    FileObject file;
    OpenFileObject(&file, "c.qmf");
    EXPECT_EQ(file.FileOpLoad(&file), 0);
    EXPECT_EQ(file.DataBuffer, nullptr);
    file.FileOpRelease(&file);
}

TEST_F(FileObjectTest, MissingFileIsFoundWithoutCurrentPathThenUnderSavePath) {
    WriteBytes(At("img/a.png"), "stripped");
    WriteBytes(At("saves/cache/b.qmi"), "in save");
    // The trailing slash counts: the prefix is removed by its length of 6. That turns
    // "game1/img/a.png" into "img/a.png", but it also turns "cache/b.qmi" into "b.qmi", which is
    // why that load finds nothing until CurrentPath is emptied.
    std::strcpy(Settings.CurrentPath, "game1/");
    std::strcpy(Settings.SavePath, "saves");
    EXPECT_EQ(Load("game1/img/a.png"), "stripped");
    EXPECT_EQ(Load("game1/cache/b.qmi"), "in save");
    EXPECT_EQ(Load("cache/b.qmi"), "<none>") << "the prefix is cut by its length";
    Settings.CurrentPath[0] = 0;
    EXPECT_EQ(Load("cache/b.qmi"), "in save");
    // A missing file named by its absolute path is missing: that path is never looked for
    // inside the save folder, with either separator.
    const std::string missing = At("common/c.qmf").string();
    // A decoy at the place where joining the save folder and the absolute path would lead, so a
    // wrong join would load "joined".
    WriteBytes(At("saves" + missing), "joined");
    std::string backslashed = missing;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    EXPECT_EQ(Load(missing.c_str()), "<none>");
    EXPECT_EQ(Load(backslashed.c_str()), "<none>");
}

// A relative save folder's own paths begin with it: a missing file there is missing, and the
// save folder is never joined to such a path again. Decoys at every doubled spelling show
// whether one was tried; a path that only begins like the save folder is still joined.
TEST_F(FileObjectTest, APathInsideARelativeSaveFolderIsNeverLookedForInsideItAgain) {
    WriteBytes(At("saves/saves/common/c.qmf"), "joined twice");
    WriteBytes(At("saves/savesx/common/c.qmf"), "in save");
    WriteBytes(At("saves/common/here.qmf"), "here");
    // The comparison with the save folder must ignore case, separator style and "./", and must end
    // at a separator, or "savesx" would count as inside "saves". In the game1/ case the path only
    // shows itself to be inside the save folder once that prefix is cut.
    const struct {
        const char* savePath;
        const char* currentPath;
        const char* path;
        const char* loaded;
    } cases[] = {
        {"saves", "", "saves/common/c.qmf", "<none>"},
        {"./saves", "", "./saves/common/c.qmf", "<none>"},
        {".\\saves", "", ".\\saves\\common\\c.qmf", "<none>"},
        {"./saves/", "", "saves//common/c.qmf", "<none>"},
        {"saves", "", "SAVES/Common/C.QMF", "<none>"},
        {"./Saves", "", "saves/common/c.qmf", "<none>"},
        {"saves", "game1/", "game1/saves/common/c.qmf", "<none>"},
        {"./saves", "", "./saves/common/here.qmf", "here"},
        {"saves", "", "savesx/common/c.qmf", "in save"},
        {"./saves", "", "./savesx/common/c.qmf", "in save"},
    };
    for (const auto& c : cases) {
        // Both settings are written for each case, so none inherits the previous one's paths.
        std::strcpy(Settings.SavePath, c.savePath);
        std::strcpy(Settings.CurrentPath, c.currentPath);
        EXPECT_EQ(Load(c.path), c.loaded) << c.savePath << " + " << c.path;
    }
}

TEST_F(FileObjectTest, FailedOpenReleasesTheRecordAndItStaysSafeToCall) {
    FileObject file;
    // Succeeds for a missing file: this only prepares the record, and the file is first needed by
    // FileOpOpen.
    ASSERT_EQ(OpenFileObject(&file, "no/such/file.txt"), 1);
    EXPECT_EQ(file.FileOpOpen(&file), 0);
    EXPECT_EQ(file.Path[0], 0);
    EXPECT_EQ(file.Stream, nullptr);
    EXPECT_EQ(file.DataBuffer, nullptr);
    EXPECT_EQ(file.DataSize, 0u);
    char buffer[8];
    // After the failed open each call must still be callable and report failure in its own way: 0
    // for most, -1 for seek, tell and close. Release alone reports success.
    EXPECT_EQ(file.FileOpOpen(&file), 0);
    EXPECT_EQ(file.FileOpLoad(&file), 0);
    EXPECT_EQ(file.FileOpRead(&file, buffer, 1, 8), 0u);
    EXPECT_EQ(file.FileOpWrite(&file, buffer, 1, 8), 0u);
    EXPECT_EQ(file.FileOpSeek(&file, 0, SeekFromStart), -1);
    EXPECT_EQ(file.FileOpTell(&file), -1);
    EXPECT_EQ(file.FileOpClose(&file), -1);
    EXPECT_EQ(file.FileOpCreate(&file), 0);
    EXPECT_EQ(file.FileOpDelete(&file), 0);
    EXPECT_EQ(file.FileOpPack(&file), 0);
    EXPECT_EQ(file.FileOpUnpack(&file), 0);
    EXPECT_EQ(file.FileOpRelease(&file), 1);
    EXPECT_EQ(ReleaseFileObject(nullptr), 0);
    EXPECT_EQ(OpenFileObject(nullptr, "x"), 0);
    EXPECT_EQ(OpenFileObject(&file, nullptr), 0);
    // A path of 260 characters is refused, and the record must stay callable after that too.
    EXPECT_EQ(OpenFileObject(&file, std::string(260, 'a').c_str()), 0);
    EXPECT_EQ(file.FileOpLoad(&file), 0);
}

TEST_F(FileObjectTest, StreamingAPlainFile) {
    WriteBytes(At("s.bin"), "0123456789");
    FileObject file;
    OpenFileObject(&file, "S.BIN");
    ASSERT_EQ(file.FileOpOpen(&file), 1);
    EXPECT_EQ(file.DataSize, 10u);
    char buffer[4] = {};
    ASSERT_EQ(file.FileOpSeek(&file, 3, SeekFromStart), 0);
    // Size and count work as in fread, and the result counts items: two items of two bytes move
    // the position from 3 to 7.
    EXPECT_EQ(file.FileOpRead(&file, buffer, 2, 2), 2u);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    EXPECT_EQ(file.FileOpTell(&file), 7);
    // Lands on offset 9, so only one of the four requested bytes is left, and the short count is
    // the result.
    ASSERT_EQ(file.FileOpSeek(&file, -1, SeekFromEnd), 0);
    EXPECT_EQ(file.FileOpRead(&file, buffer, 1, 4), 1u);
    EXPECT_EQ(buffer[0], '9');
    EXPECT_EQ(file.FileOpClose(&file), 0);
    EXPECT_EQ(file.FileOpClose(&file), -1);
    file.FileOpRelease(&file);
}

TEST_F(FileObjectTest, ReadFileHeadGivesTheFirst511BytesTerminated) {
    const std::string text = SampleText(2000);
    WriteBytes(At("long.txt"), text);
    char head[512];
    // Filled with a non-zero byte so that the terminator must come from ReadFileHead. The buffer
    // needs 512 bytes: 511 of text and the zero.
    std::memset(head, 'x', sizeof head);
    ASSERT_EQ(ReadFileHead("long.txt", head), 1);
    EXPECT_EQ(std::string(head), text.substr(0, 511));
    WriteBytes(At("short.txt"), "abc");
    ASSERT_EQ(ReadFileHead("short.txt", head), 1);
    EXPECT_EQ(std::string(head), "abc");
    // The longer text was in the buffer before, so the rest must have been cleared, not just
    // terminated after "abc".
    EXPECT_EQ(head[100], 0);
    EXPECT_EQ(ReadFileHead("missing.txt", head), 0);
}

// Archive entries are read-only. Each writing call must refuse, and the final listing shows that
// no loose file, folder or temporary was left beside the archive.
TEST_F(FileObjectTest, CreateOnAnArchiveEntryWritesNothing) {
    WriteBytes(At("d.qma"), q2tools::BuildQmaArchive({{"x.txt", "entry"}}, {}));
    ASSERT_EQ(MountArchives(), 1);
    FileObject file;
    OpenFileObject(&file, "d/x.txt");
    ASSERT_NE(file.ArchiveEntry, nullptr);
    EXPECT_EQ(file.FileOpCreate(&file), 0);
    EXPECT_EQ(file.FileOpWrite(&file, "abc", 1, 3), 0u);
    EXPECT_EQ(file.FileOpDelete(&file), 0);
    EXPECT_EQ(AbandonFileWrite(&file), 0);
    file.FileOpRelease(&file);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"d.qma"});
}

// New data stays apart from the old file until a close or release puts it in place, so an
// interrupted save cannot destroy the previous one.
TEST_F(FileObjectTest, WritesReplaceTheOldFileOnlyWhenComplete) {
    WriteBytes(At("slot/val.qmf"), "old contents");
    FileObject file;
    OpenFileObject(&file, "slot/val.qmf");
    ASSERT_EQ(file.FileOpCreate(&file), 1);
    ASSERT_EQ(file.FileOpWrite(&file, "new", 1, 3), 3u);
    EXPECT_EQ(ReadBytes(At("slot/val.qmf")), "old contents") << "unchanged while writing";
    // Stdio needs a reposition between writing and reading on the same stream.
    ASSERT_EQ(file.FileOpSeek(&file, 0, SeekFromStart), 0);
    char back[3];
    EXPECT_EQ(file.FileOpRead(&file, back, 1, 3), 3u) << "wb+ reads back what was written";
    EXPECT_EQ(std::string(back, 3), "new");
    EXPECT_EQ(file.FileOpClose(&file), 0);
    EXPECT_EQ(ReadBytes(At("slot/val.qmf")), "new");
    file.FileOpRelease(&file);

    // Dropped or never written: the old file stays.
    OpenFileObject(&file, "slot/val.qmf");
    ASSERT_EQ(file.FileOpCreate(&file), 1);
    file.FileOpWrite(&file, "half", 1, 4);
    // Must come before the release, which would otherwise put the half-written data in place.
    EXPECT_EQ(AbandonFileWrite(&file), 1);
    file.FileOpRelease(&file);
    OpenFileObject(&file, "slot/val.qmf");
    ASSERT_EQ(file.FileOpCreate(&file), 1);
    // Nothing was written, so this release must not replace the old file with an empty one.
    file.FileOpRelease(&file);
    EXPECT_EQ(ReadBytes(At("slot/val.qmf")), "new");

    // Release alone puts a completed write in place.
    OpenFileObject(&file, "SLOT/VAL.QMF");
    ASSERT_EQ(file.FileOpCreate(&file), 1);
    file.FileOpWrite(&file, "by release", 1, 10);
    file.FileOpRelease(&file);
    EXPECT_EQ(ReadBytes(At("slot/val.qmf")), "by release");
    EXPECT_EQ(FolderNames("slot"), std::vector<std::string>{"val.qmf"}) << "no temporary left";
}

// A failed create clears the record just as a failed open does, so later calls on it fail quietly.
TEST_F(FileObjectTest, CreateInAMissingFolderFailsAndReleases) {
    FileObject file;
    OpenFileObject(&file, "nofolder/x.qmf");
    EXPECT_EQ(file.FileOpCreate(&file), 0);
    EXPECT_EQ(file.Path[0], 0);
    EXPECT_EQ(file.FileOpWrite(&file, "x", 1, 1), 0u);
    file.FileOpRelease(&file);
}

TEST_F(FileObjectTest, DeleteRemovesTheFile) {
    WriteBytes(At("Gone.txt"), "x");
    FileObject file;
    OpenFileObject(&file, "gone.txt");
    EXPECT_EQ(file.FileOpDelete(&file), 1);
    // The file is gone, so a second delete reports 0, but the record can still be used and
    // released.
    EXPECT_EQ(file.FileOpDelete(&file), 0);
    file.FileOpRelease(&file);
    EXPECT_TRUE(FolderNames().empty());
}

TEST_F(FileObjectTest, FindFileInTreeTakesTheFirstMatchInNameOrder) {
    // Written in the opposite of name order, so that creation order cannot produce the expected
    // result by chance.
    WriteBytes(At("images/b_0001.qmf"), "b");
    WriteBytes(At("images/a_0001.qmf"), "a");
    WriteBytes(At("images/a_0002.qmf"), "other slot");
    FileObject file;
    ASSERT_EQ(FindFileInTree("images", "*_0001.qmf", &file), 1);
    // The result uses backslashes whatever the host's separator is, and such a path works directly
    // for the delete below.
    EXPECT_STREQ(file.Path, "images\\a_0001.qmf");
    EXPECT_EQ(file.FileOpDelete(&file), 1);
    file.FileOpRelease(&file);
    ASSERT_EQ(FindFileInTree("images", "*_0001.QMF", &file), 1);
    EXPECT_STREQ(file.Path, "images\\b_0001.qmf");
    file.FileOpRelease(&file);
    EXPECT_EQ(FindFileInTree("images", "*_0003.qmf", &file), 0);
    EXPECT_EQ(FindFileInTree("nowhere", "*", &file), 0);
}

TEST_F(FileObjectTest, FindFileInTreeEntersTheFirstFolderAndPassesOverDotFolders) {
    WriteBytes(At("tree/.hidden/x_1.qmf"), "hidden");
    WriteBytes(At("tree/m/deep_1.qmf"), "deep");
    WriteBytes(At("tree/z_1.qmf"), "top");
    FileObject file;
    // In name order .hidden comes first and is passed over, then m is entered before z_1.qmf is
    // reached, so the deeper file wins over the one at the top.
    ASSERT_EQ(FindFileInTree("tree", "*", &file), 1);
    EXPECT_STREQ(file.Path, "tree\\m\\deep_1.qmf");
    file.FileOpRelease(&file);
    std::filesystem::create_directories(At("only/.dot"));
    // A result of 1 does not promise a file: here Path is empty, so callers must look at it as
    // well.
    EXPECT_EQ(FindFileInTree("only", "*", &file), 1) << "every match a dot folder";
    EXPECT_EQ(file.Path[0], 0);
}

TEST_F(FileObjectTest, FileExistsWithAndWithoutWildCards) {
    WriteBytes(At("save/0001/thum.qmf"), "t");
    struct Case {
        const char* path;
        int expected;
    };
    const Case cases[] = {
        {"save/0001/thum.qmf", 1}, {"SAVE\\0001\\THUM.QMF", 1}, {"save/0001", 1},
        {"save/0001/*.qmf", 1},    {"save/*/thum.qmf", 0},      {"save/0001/t?um.*", 1},
        {"save/0001/x*", 0},       {"save/0002/thum.qmf", 0},   {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileExists(c.path), c.expected) << c.path;
    EXPECT_EQ(FileExists(nullptr), 0);
}

// The folder part is ignored with either separator, but case counts, so a name must be normalised
// before its key is taken or a container saved under one spelling would not open under another. In
// "ab", 195 is the sum of the character codes 97 and 98.
TEST_F(FileObjectTest, FileNameKeyUsesTheBaseName) {
    EXPECT_EQ(FileNameKey("a\\b/val.qmf"), FileNameKey("val.qmf"));
    EXPECT_EQ(FileNameKey("ab"), 0xFA752202u); // (start - 195) x 2
    EXPECT_NE(FileNameKey("val.qmf"), FileNameKey("Val.qmf"));
}

} // namespace
