// Read-progress table and its bkmk file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/engine.h"
#include "core/heap.h"
#include "core/packed_container.h"
#include "core/system_settings.h"
#include "scripting/read_progress.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

using namespace q2;

namespace {

// Checks a table of read offsets keyed by file name and block name, first in memory, then as a
// flat byte image, then through the saved bkmk file. The table and the save settings are
// process-wide, so the tests clear the table around their work, and those that enable saving
// switch it off at their end. Merging with a file written by someone else needs a second process
// with its own empty table: two parent tests start this same binary again with a filter, and pass
// the save folder in an environment variable. The child tests change the file, then the parent
// reloads it and looks at the result.
uint32_t U32(const char* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

// Both settings are needed: the path says where common/bkmk.qmf goes, and with SaveEnabled at 0
// load and save report success without touching the file.
void UseSaveFolder(const std::string& folder) {
    std::snprintf(Settings.SavePath, sizeof(Settings.SavePath), "%s", folder.c_str());
    Core.SaveEnabled.store(1);
}

// Runs this test binary again as a fresh process for one child test.
int RunChild(const char* filter, const std::string& folder) {
    // The child's output is added to the failure, as its own failed expectations would otherwise
    // show here only as a nonzero exit code.
    testsupport::ProgramOptions o;
    o.program = std::filesystem::read_symlink("/proc/self/exe").string();
    o.arguments = {std::string("--gtest_filter=") + filter};
    o.environment = {"Q2_RP_FOLDER=" + folder};
    testsupport::ProgramResult r = testsupport::RunProgram(o);
    if (r.exitCode != 0)
        ADD_FAILURE() << r.out << r.err;
    return r.exitCode;
}

// Null in an ordinary run of the whole binary, which is how the child tests know to skip
// themselves.
const char* ChildFolder() {
    return std::getenv("Q2_RP_FOLDER");
}

} // namespace

TEST(ReadProgress, EntriesRiseButNeverFallAndShareFileNames) {
    FreeReadProgress();
    EXPECT_EQ(LookupReadProgress("a/story.s", "main"), 0u);
    EXPECT_EQ(UpdateReadProgress("a/story.s", "main", 120), 1);
    // The result 1 means the pair was accepted, not that the entry rose: 80 is below the stored
    // 120, which stays.
    EXPECT_EQ(UpdateReadProgress("b\\story.s", "main", 80), 1); // same file name: same entry
    EXPECT_EQ(LookupReadProgress("c/story.s", "main"), 120u);
    // Taken as signed, 0x90000000 would be negative and lose against 120.
    EXPECT_EQ(UpdateReadProgress("story.s", "main", 0x90000000u), 1); // unsigned comparison
    EXPECT_EQ(LookupReadProgress("story.s", "main"), 0x90000000u);
    EXPECT_EQ(UpdateReadProgress("story.s", "other", 5), 1);
    EXPECT_EQ(ReadProgressCount(), 2);
    // Block names are matched with their case, so "Main" finds nothing.
    EXPECT_EQ(LookupReadProgress("story.s", "Main"), 0u);
    EXPECT_EQ(LookupReadProgress("story.s", ""), 0u);
    // The block field holds 256 bytes with the terminator, so 255 characters is the longest name
    // that fits.
    EXPECT_EQ(UpdateReadProgress("story.s", std::string(256, 'b').c_str(), 5), 0);
    FreeReadProgress();
    EXPECT_EQ(ReadProgressCount(), 0);
}

// An unnamed block or file can never be looked up: visiting it again and again must not grow
// the table (and with it every bkmk file written afterwards).
TEST(ReadProgress, UnnamedPairsAreNotStored) {
    FreeReadProgress();
    for (int i = 0; i < 3; ++i) {
        // Unnamed pairs still return 1: they are ignored, not an error, unlike a name too long for
        // its field, which returns 0.
        EXPECT_EQ(UpdateReadProgress("a/story.s", "", 40), 1);
        EXPECT_EQ(UpdateReadProgress("", "main", 40), 1);
        EXPECT_EQ(UpdateReadProgress(nullptr, "main", 40), 1);
    }
    EXPECT_EQ(ReadProgressCount(), 0);
    // A file name that does not fit its field is refused like a long block name.
    std::string longName = "dir/" + std::string(260, 'f');
    // The folder part is dropped first; the remaining 260 characters need 261 bytes with the
    // terminator, one more than the file field has.
    EXPECT_EQ(UpdateReadProgress(longName.c_str(), "main", 40), 0);
    EXPECT_EQ(ReadProgressCount(), 0);
    EXPECT_EQ(UpdateReadProgress("a/story.s", "main", 40), 1);
    EXPECT_EQ(ReadProgressCount(), 1);
    FreeReadProgress();
}

TEST(ReadProgress, BookmarkContentLayoutIsCountThenRecordsOf524Bytes) {
    FreeReadProgress();
    UpdateReadProgress("x/one.s", "alpha", 7);
    UpdateReadProgress("two.s", "beta", 0x01020304);
    uint32_t length = 0;
    char* content = BuildReadProgressFile(&length);
    ASSERT_NE(content, nullptr);
    // A record is a 4-byte offset, a 260-byte file name, a 256-byte block name and a 4-byte link,
    // 524 in all; two of them after the count make 1052 bytes.
    ASSERT_EQ(length, 4u + 2 * 524);
    EXPECT_EQ(U32(content), 2u);
    const char* r0 = content + 4;
    const char* r1 = r0 + 524;
    EXPECT_EQ(U32(r0), 7u);
    EXPECT_STREQ(r0 + 4, "one.s");
    EXPECT_STREQ(r0 + 264, "alpha");
    // Only zero or nonzero matters here: a nonzero link says that another record follows.
    EXPECT_NE(U32(r0 + 520), 0u);
    EXPECT_EQ(U32(r1), 0x01020304u);
    EXPECT_STREQ(r1 + 4, "two.s");
    EXPECT_STREQ(r1 + 264, "beta");
    EXPECT_EQ(U32(r1 + 520), 0u); // the last entry's link
    // Names are zero-padded to their fields.
    for (int i = 5; i < 260; ++i)
        ASSERT_EQ(r0[4 + i], 0);

    FreeReadProgress();
    // The table was emptied just before, so the values found below can come only from the content.
    ASSERT_EQ(RestoreReadProgress(content, length), 1);
    EXPECT_EQ(LookupReadProgress("one.s", "alpha"), 7u);
    EXPECT_EQ(LookupReadProgress("two.s", "beta"), 0x01020304u);
    FreeReadProgress();

    // Every shortened content is refused whole.
    for (uint32_t cut = 0; cut < length; cut += 131) {
        // The cuts run 0, 131, 262 and so on up to 1048, which lacks just the last record's link
        // and must still be refused.
        EXPECT_EQ(RestoreReadProgress(content, cut), 0);
        EXPECT_EQ(ReadProgressCount(), 0);
    }
    // A name without its terminator inside the field is refused.
    std::memset(content + 4 + 4, 'n', 260);
    EXPECT_EQ(RestoreReadProgress(content, length), 0);
    EXPECT_EQ(ReadProgressCount(), 0);
    const char empty[4] = {0, 0, 0, 0};
    // A count of zero is valid content, not damage: it restores an empty table.
    EXPECT_EQ(RestoreReadProgress(empty, 4), 1);
    EXPECT_EQ(ReadProgressCount(), 0);
    // The caller owns the built content and gives it back to the heap.
    FreeBlock(content);
}

TEST(ReadProgress, SavedFileIsPackedAndReadBackByAFreshProcess) {
    testsupport::TempFolder folderGuard("scr-bkmk");
    std::string folder = folderGuard.path();
    ASSERT_FALSE(folder.empty());
    UseSaveFolder(folder);
    FreeReadProgress();
    UpdateReadProgress("game/start.s", "main", 300);
    UpdateReadProgress("game/start.s", "ending", 12);
    ASSERT_EQ(SaveReadProgress(), 1);
    std::string packed = testsupport::ReadFile(folder + "/common/bkmk.qmf");
    ASSERT_GE(packed.size(), PackedHeaderSize);
    EXPECT_EQ(packed.substr(0, 4), "QMSF");
    EXPECT_EQ(RunChild("ReadProgressChild.ReadsAndRaises", folder), 0);

    // The child raised "main" and tried to lower "ending".
    FreeReadProgress();
    // The parent's table still held 300 for "main", so it was cleared first; 500 can only come
    // from the child's save.
    ASSERT_EQ(LoadReadProgress(), 1);
    EXPECT_EQ(LookupReadProgress("start.s", "main"), 500u);
    EXPECT_EQ(LookupReadProgress("start.s", "ending"), 12u);
    EXPECT_EQ(LookupReadProgress("start.s", "extra"), 1u);
    FreeReadProgress();
    Core.SaveEnabled.store(0);
}

TEST(ReadProgress, ASaveNeverLowersWhatTheFileHolds) {
    testsupport::TempFolder folderGuard("scr-bkmk-merge");
    std::string folder = folderGuard.path();
    UseSaveFolder(folder);
    FreeReadProgress();
    UpdateReadProgress("start.s", "main", 300);
    ASSERT_EQ(SaveReadProgress(), 1);
    // A fresh process that never loaded the table saves lower and new offsets.
    EXPECT_EQ(RunChild("ReadProgressChild.SavesWithoutLoading", folder), 0);
    FreeReadProgress();
    ASSERT_EQ(LoadReadProgress(), 1);
    // The child saved 10 for "main" without having loaded 300, so the save itself has to merge
    // with the file and keep the larger offset of each pair.
    EXPECT_EQ(LookupReadProgress("start.s", "main"), 300u);
    EXPECT_EQ(LookupReadProgress("start.s", "later"), 9u);
    EXPECT_EQ(ReadProgressCount(), 2);
    FreeReadProgress();
    Core.SaveEnabled.store(0);
}

TEST(ReadProgress, MissingOrDamagedFileLeavesAnEmptyTable) {
    testsupport::TempFolder folderGuard("scr-bkmk-bad");
    std::string folder = folderGuard.path();
    UseSaveFolder(folder);
    // An entry is put in first so that the count of 0 below shows that a failed load empties the
    // table.
    UpdateReadProgress("a.s", "main", 1);
    EXPECT_EQ(LoadReadProgress(), 0);
    EXPECT_EQ(ReadProgressCount(), 0);
    // The length is given because the text holds zero bytes, at the first of which a plain C
    // string would end.
    testsupport::WriteFile(folder + "/common/bkmk.qmf", std::string("\x05\0\0\0short", 9));
    EXPECT_EQ(LoadReadProgress(), 0);
    EXPECT_EQ(ReadProgressCount(), 0);
    // Saving disabled: nothing is read or written.
    Core.SaveEnabled.store(0);
    UpdateReadProgress("a.s", "main", 1);
    // With saving off the load succeeds and leaves the entry in place, where a failed load would
    // have cleared it.
    EXPECT_EQ(LoadReadProgress(), 1);
    EXPECT_EQ(ReadProgressCount(), 1);
    // The damaged file goes first, so a file found afterwards could only have been written by the
    // save.
    std::filesystem::remove_all(folder + "/common");
    EXPECT_EQ(SaveReadProgress(), 1);
    EXPECT_FALSE(std::filesystem::exists(folder + "/common/bkmk.qmf"));
    FreeReadProgress();
}

// Runs only as the child of SavedFileIsPackedAndReadBackByAFreshProcess.
TEST(ReadProgressChild, ReadsAndRaises) {
    if (!ChildFolder())
        GTEST_SKIP() << "child process only";
    UseSaveFolder(ChildFolder());
    ASSERT_EQ(LoadReadProgress(), 1);
    // A new process starts with an empty table, so both entries came from the parent's file.
    ASSERT_EQ(ReadProgressCount(), 2);
    EXPECT_EQ(LookupReadProgress("start.s", "main"), 300u);
    EXPECT_EQ(LookupReadProgress("start.s", "ending"), 12u);
    UpdateReadProgress("start.s", "main", 500);
    // 3 is below the loaded 12, so the save below must write 12 again.
    UpdateReadProgress("start.s", "ending", 3);
    UpdateReadProgress("start.s", "extra", 1);
    ASSERT_EQ(SaveReadProgress(), 1);
}

TEST(ReadProgressChild, SavesWithoutLoading) {
    if (!ChildFolder())
        GTEST_SKIP() << "child process only";
    UseSaveFolder(ChildFolder());
    // No load comes before these updates: the table holds 10 while the file holds 300, the case
    // the parent checks.
    UpdateReadProgress("start.s", "main", 10);
    UpdateReadProgress("start.s", "later", 9);
    ASSERT_EQ(SaveReadProgress(), 1);
}
