// Variable store: lookup and limits, the QMSG and QMSL files, the common file across processes,
// the defaults and the image-seen flags.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "core/heap.h"
#include "core/packed_container.h"
#include "core/system_settings.h"
#include "scripting/script_variable.h"
#include "scripting/variable_files.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

using namespace q2;

namespace {

// Copies the four bytes instead of casting the pointer, because the records put words at odd
// offsets such as 5 and 17. The result is in the byte order of the host.
uint32_t U32(const char* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

// Writes the entry's fields directly instead of calling the setters, so a test can pick any mix of
// type, number and text. The guard is held until the function ends and covers all three writes. A
// failed ASSERT_NE leaves this helper only; the calling test runs on.
void Put(const char* name, uint8_t type, double number, const char* text) {
    ScriptVariable* v = FindOrCreateVariable(name);
    ASSERT_NE(v, nullptr);
    VariableLockGuard guard;
    v->Type = type;
    v->Number = number;
    std::snprintf(v->Text, sizeof(v->Text), "%s", text);
}

// Counts over the half-open range from first to first + count, so a caller can check the globals
// or the locals alone.
int UsedEntries(int first, int count) {
    ScriptVariable* table = GetVariableTable();
    int n = 0;
    for (int i = first; i < first + count; ++i)
        n += table[i].InUse ? 1 : 0;
    return n;
}

// Points the process-wide settings at the folder and turns saving on. Both outlive the test, so a
// test that calls this should store 0 in SaveEnabled before it ends.
void UseSaveFolder(const std::string& folder) {
    std::snprintf(Settings.SavePath, sizeof(Settings.SavePath), "%s", folder.c_str());
    Core.SaveEnabled.store(1);
}

// Null unless the parent test put the variable into the child's environment; that null is what
// makes the child test skip itself in an ordinary run.
const char* ChildFolder() {
    return std::getenv("Q2_VAL_FOLDER");
}

} // namespace

TEST(VariableStore, LookupCreatesByPrefixAndExactName) {
    ClearGlobalVariables();
    ClearLocalVariables();
    // The first character picks the range, # for globals and $ for locals. A name with neither, an
    // empty name and a null pointer create nothing.
    EXPECT_EQ(FindOrCreateVariable("x"), nullptr);
    EXPECT_EQ(FindOrCreateVariable(""), nullptr);
    EXPECT_EQ(FindOrCreateVariable(nullptr), nullptr);
    // FindVariable does not create: a well-formed name still gives null until FindOrCreateVariable
    // has made the entry.
    EXPECT_EQ(FindVariable("#a"), nullptr);
    ScriptVariable* a = FindOrCreateVariable("#a");
    ASSERT_NE(a, nullptr);
    // After a clear, the first new global takes index 0. The image-seen test relies on this when
    // it looks at table[0] alone.
    EXPECT_EQ(a - GetVariableTable(), 0);
    EXPECT_EQ(a->Type, VariableUntyped);
    EXPECT_EQ(FindOrCreateVariable("#a"), a);
    EXPECT_EQ(FindVariable("#A"), nullptr); // names are case-sensitive
    ScriptVariable* local = FindOrCreateVariable("$a");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local - GetVariableTable(), FirstLocalVariable);
    // 127 bytes fit; a longer name is cut there and names the same variable.
    std::string longest = "#" + std::string(126, 'n');
    ScriptVariable* kept = FindOrCreateVariable(longest.c_str());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(std::string(kept->VarName), longest);
    // The name is cut before it is compared, so the 128-byte name finds the 127-byte entry instead
    // of making a second one.
    EXPECT_EQ(FindOrCreateVariable((longest + "x").c_str()), kept);
    EXPECT_EQ(FindVariable((longest + std::string(400, 'y')).c_str()), kept);
    ScriptVariable* cut = FindOrCreateVariable(("$" + std::string(200, 'c')).c_str());
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(std::string(cut->VarName), "$" + std::string(126, 'c'));
    EXPECT_EQ(FindVariable(("$" + std::string(126, 'c') + "d").c_str()), cut);
    ClearGlobalVariables();
    EXPECT_EQ(FindVariable("#a"), nullptr);
    EXPECT_NE(FindVariable("$a"), nullptr); // the locals are a range of their own
    ClearLocalVariables();
}

// Fills the global range from #g0 up to GlobalVariableCount - 1. Once it is full, a new name gets
// null and the setter reports 0, while existing names are still found and the locals keep their
// own room.
TEST(VariableStore, The2049thGlobalIsRefused) {
    ClearGlobalVariables();
    char name[32];
    for (int i = 0; i < GlobalVariableCount; ++i) {
        std::snprintf(name, sizeof(name), "#g%d", i);
        ASSERT_NE(FindOrCreateVariable(name), nullptr) << name;
    }
    EXPECT_EQ(FindOrCreateVariable("#one_too_many"), nullptr);
    EXPECT_EQ(SetNumberVariable("#one_too_many", 1), 0);
    EXPECT_NE(FindOrCreateVariable("#g2047"), nullptr);
    EXPECT_NE(FindOrCreateVariable("$still_room"), nullptr);
    ClearGlobalVariables();
    ClearLocalVariables();
}

TEST(VariableStore, TextsAreCutAtWholeCharacters) {
    ClearLocalVariables();
    // 510 bytes and a double-byte character: the character does not fit in 511.
    std::string text = std::string(510, 'a') + "\x83\x41";
    // The setter reports success although the text is shortened. 510 + 2 bytes is one more than
    // the 511 that fit, so the whole character goes and 510 bytes stay; keeping 511 would leave a
    // lone lead byte.
    ASSERT_EQ(SetTextVariable("$t", text.c_str()), 1);
    char out[VariableTextSize];
    ASSERT_EQ(GetVariableText("$t", out, sizeof(out)), 1);
    EXPECT_EQ(std::string(out), std::string(510, 'a'));
    // A lead byte left at the end without its trail byte is dropped.
    ASSERT_EQ(SetTextVariable("$t", "ab\x83"), 1);
    GetVariableText("$t", out, sizeof(out));
    EXPECT_STREQ(out, "ab");
    ClearLocalVariables();
}

// Pins the byte layout that saved files depend on: a 16-byte header, then one 1024-byte record per
// variable, zero-filled to its end. A change in the builder that breaks this test also makes
// existing save files unreadable in the new layout.
TEST(VariableFiles, GlobalFileLayoutFieldByField) {
    ClearGlobalVariables();
    Put("#num", VariableNumber, 1.5, "");
    Put("#txt", VariableText, 0, "hello");
    FindOrCreateVariable("#new");
    uint32_t length = 0;
    char* file = BuildGlobalVariablesFile(&length);
    ASSERT_NE(file, nullptr);
    // The untyped #new counts too: 3 * 1024 + 16 = 3088 bytes.
    ASSERT_EQ(length, 3u * 1024 + 16);
    EXPECT_EQ(std::memcmp(file, "QMSG", 4), 0);
    EXPECT_EQ(U32(file + 4), SaveFileMarker);
    EXPECT_EQ(U32(file + 8), length);
    EXPECT_EQ(U32(file + 12), 3u);
    const char* r = file + 16;
    EXPECT_EQ(r[0], VariableNumber);
    EXPECT_EQ(std::memcmp(r + 1, "#num", 4), 0);
    // The name has no length field; four zero bytes end it. With the 4-byte name #num they sit at
    // 5 to 8, the number at 9 to 16 and the text from 17, so a longer name moves all that follows
    // it.
    EXPECT_EQ(U32(r + 5), 0u);
    double number = 0;
    std::memcpy(&number, r + 9, 8);
    EXPECT_EQ(number, 1.5);
    EXPECT_EQ(U32(r + 17), 0u); // empty text, then its four zero bytes
    for (int i = 21; i < 1024; ++i)
        ASSERT_EQ(r[i], 0) << i;
    r += 1024;
    EXPECT_EQ(r[0], VariableText);
    EXPECT_EQ(std::memcmp(r + 1, "#txt", 4), 0);
    // The five text bytes take 17 to 21, which puts the closing zero bytes at 22.
    EXPECT_EQ(std::memcmp(r + 17, "hello", 5), 0);
    EXPECT_EQ(U32(r + 22), 0u);
    r += 1024;
    EXPECT_EQ(r[0], VariableUntyped);
    // The builder hands its block to the caller, who must release it with FreeBlock.
    FreeBlock(file);

    ClearLocalVariables();
    Put("$l", VariableNumber, 2, "");
    char* local = BuildLocalVariablesFile(&length);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(std::memcmp(local, "QMSL", 4), 0);
    EXPECT_EQ(U32(local + 12), 1u);
    FreeBlock(local);
    ClearGlobalVariables();
    ClearLocalVariables();
}

TEST(VariableFiles, RestoreRoundTripsAndRefusesDamagedFiles) {
    ClearLocalVariables();
    Put("$a", VariableNumber, -3.25, "");
    // The second byte of this double-byte character is a backslash, which must come back
    // unchanged.
    Put("$b", VariableText, 0, "text \x83\x5C");
    uint32_t length = 0;
    char* file = BuildLocalVariablesFile(&length);
    ASSERT_NE(file, nullptr);
    ClearLocalVariables();
    Put("$keep", VariableNumber, 9, "");
    ASSERT_EQ(RestoreLocalVariables(file, length), 1);
    EXPECT_EQ(FindVariable("$keep"), nullptr); // the range was cleared first
    double n = 0;
    ASSERT_EQ(GetVariableNumber("$a", &n), 1);
    EXPECT_EQ(n, -3.25);
    char text[64];
    ASSERT_EQ(GetVariableText("$b", text, sizeof(text)), 1);
    EXPECT_STREQ(text, "text \x83\x5C");

    // Every truncation fails cleanly and leaves the locals as they were.
    for (uint32_t cut = 0; cut < length; ++cut) {
        // The return value and the surviving $b together show that a refused file is turned down
        // before the range is cleared.
        ASSERT_EQ(RestoreLocalVariables(file, cut), 0) << cut;
        ASSERT_NE(FindVariable("$b"), nullptr) << cut;
    }
    // Heap copies of exactly the cut length, so a read past the end is caught.
    for (uint32_t cut = 0; cut < length; cut += 97) {
        // malloc(0) may return null, so a cut of 0 still asks for one byte.
        char* copy = static_cast<char*>(std::malloc(cut ? cut : 1));
        std::memcpy(copy, file, cut);
        EXPECT_EQ(RestoreLocalVariables(copy, cut), 0);
        std::free(copy);
    }
    // Each row spoils one thing in an otherwise good file. The offset and byte of "zero first
    // word" and "unterminated name" are not used, because those two rows need more than one byte
    // changed.
    const struct {
        const char* what;
        size_t offset;
        char byte;
    } damage[] = {
        {"zero first word", 0, 0}, {"marker", 5, 0x11},         {"size field", 8, 0x20},
        {"count field", 12, 7},    {"unterminated name", 0, 0}, {"record type", 16, 9},
    };
    for (const auto& d : damage) {
        SCOPED_TRACE(d.what);
        std::string bad(file, length);
        // The row's text selects the damage, so renaming one of the two special rows means
        // changing its string here too; otherwise it falls through to the single-byte write at
        // offset 0.
        if (std::strcmp(d.what, "zero first word") == 0)
            std::memset(&bad[0], 0, 4);
        else if (std::strcmp(d.what, "unterminated name") == 0)
            std::memset(&bad[17], 'n', 1000);
        else
            bad[d.offset] = d.byte;
        EXPECT_EQ(RestoreLocalVariables(bad.data(), static_cast<uint32_t>(bad.size())), 0);
        EXPECT_NE(FindVariable("$b"), nullptr);
    }
    EXPECT_EQ(RestoreLocalVariables(nullptr, 100), 0);

    // A file without records clears the range.
    char empty[16] = {'Q', 'M', 'S', 'L'};
    // Only the marker and the size are filled in; the initializer left the count word at zero, so
    // the 16 bytes are a header with no records.
    uint32_t marker = SaveFileMarker;
    uint32_t size = 16;
    std::memcpy(empty + 4, &marker, 4);
    std::memcpy(empty + 8, &size, 4);
    ASSERT_EQ(RestoreLocalVariables(empty, 16), 1);
    EXPECT_EQ(UsedEntries(FirstLocalVariable, LocalVariableCount), 0);
    FreeBlock(file);
}

// A round trip through two processes: this one saves 42, a child running the same binary reads it
// and saves 43, and this one loads the file again. Values left in memory therefore cannot make the
// test pass.
TEST(VariableFiles, CommonFileWrittenByOneProcessIsReadByAFreshOne) {
    testsupport::TempFolder folderGuard("scr-val");
    std::string folder = folderGuard.path();
    ASSERT_FALSE(folder.empty());
    UseSaveFolder(folder);
    ClearGlobalVariables();
    Put("#score", VariableNumber, 42, "");
    Put("#name", VariableText, 0, "\x83\x5C\x95\x5C");
    Put("#SYSTEM_text_speed", VariableNumber, 250, "");
    ASSERT_EQ(SaveCommonValues(), 1);
    std::string packed = testsupport::ReadFile(folder + "/common/val.qmf");
    // On disk the file begins with QMSF, not with the QMSG that BuildGlobalVariablesFile puts
    // first.
    EXPECT_EQ(packed.substr(0, 4), "QMSF");

    testsupport::ProgramOptions o;
    // The link is resolved here, in the parent, because /proc/self means whichever process reads
    // it.
    o.program = std::filesystem::read_symlink("/proc/self/exe").string();
    // Must match the suite and test name of the child test further down; rename them together.
    o.arguments = {"--gtest_filter=VariableFilesChild.ReadsAndWrites"};
    o.environment = {"Q2_VAL_FOLDER=" + folder};
    testsupport::ProgramResult r = testsupport::RunProgram(o);
    // A failed check in the child gives a non-zero exit code. A skipped child would still exit
    // with 0, but then the score below would be 42 instead of 43.
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    ClearGlobalVariables();
    Put("$local", VariableNumber, 5, "");
    ASSERT_EQ(InitVariables(), 1);
    double n = 0;
    ASSERT_EQ(GetVariableNumber("#score", &n), 1);
    EXPECT_EQ(n, 43);
    EXPECT_EQ(GetVariableNumber("$local", &n), 1); // the locals survive a start
    // The variable counts in thousandths of the engine's value: 250 becomes 0.25.
    EXPECT_EQ(Core.TextSpeed.load(), 0.25f);       // a restored setting wins over the engine's
    Core.SaveEnabled.store(0);
    ClearGlobalVariables();
    ClearLocalVariables();
}

// A variable file of the given records (name, number), laid out as the store writes it.
std::string FileOf(const char* magic, const std::vector<std::pair<std::string, double>>& records) {
    // Starting from zero bytes supplies the terminators after name and text as well as the
    // padding, so just the non-zero fields are written below.
    std::string file(16 + records.size() * 1024, '\0');
    std::memcpy(&file[0], magic, 4);
    uint32_t words[3] = {SaveFileMarker, static_cast<uint32_t>(file.size()),
                         static_cast<uint32_t>(records.size())};
    std::memcpy(&file[4], words, 12);
    for (size_t i = 0; i < records.size(); ++i) {
        char* r = &file[16 + i * 1024];
        r[0] = VariableNumber;
        std::memcpy(r + 1, records[i].first.data(), records[i].first.size());
        // One type byte, the name and its four zero bytes come before the number. For the 18-byte
        // $abcdefgtext_speed that is offset 23.
        std::memcpy(r + 5 + records[i].first.size(), &records[i].second, 8);
    }
    return file;
}

TEST(VariableFiles, OnlySystemNamesOfTheRangeReachTheBridgeAndTheCommonFileStays) {
    testsupport::TempFolder folderGuard("scr-val-bridge");
    std::string folder = folderGuard.path();
    UseSaveFolder(folder);
    Core.TextSpeed.store(0.5f);
    // Names whose ninth character on reads "text_speed" but that are no SYSTEM_ names of the
    // locals: a restore must not apply them.
    std::string locals = FileOf("QMSL", {{"$abcdefgtext_speed", 100}, {"#SYSTEM_text_speed", 200}});
    // The file is accepted although neither record may reach the engine: the first has eight other
    // characters where #SYSTEM_ would stand, the second is a global name in a file of locals.
    // Applied, they would set the speed to 0.1 or 0.2.
    ASSERT_EQ(RestoreLocalVariables(locals.data(), static_cast<uint32_t>(locals.size())), 1);
    EXPECT_EQ(Core.TextSpeed.load(), 0.5f);
    EXPECT_FALSE(std::filesystem::exists(folder + "/common/val.qmf"));

    // Restoring the common file at start-up does not write it back.
    ClearGlobalVariables();
    Put("#SYSTEM_text_speed", VariableNumber, 700, "");
    Put("#SYSTEM_skip_absolute", VariableNumber, 1, "");
    ASSERT_EQ(SaveCommonValues(), 1);
    std::string before = testsupport::ReadFile(folder + "/common/val.qmf");
    // The time stamp shows a rewrite that the byte comparison would miss, since writing the same
    // values again leaves the contents equal.
    auto stamp = std::filesystem::last_write_time(folder + "/common/val.qmf");
    ASSERT_EQ(InitVariables(), 1);
    EXPECT_EQ(testsupport::ReadFile(folder + "/common/val.qmf"), before);
    EXPECT_EQ(std::filesystem::last_write_time(folder + "/common/val.qmf"), stamp);
    EXPECT_EQ(Core.TextSpeed.load(), 0.7f);
    // InitVariables passed the restored settings on to Core, which later tests in this process
    // share, so they are put back.
    Core.TextSpeed.store(0.5f);
    Core.SkipAbsolute.store(0);
    Core.SaveEnabled.store(0);
    ClearGlobalVariables();
    ClearLocalVariables();
}

// Second half of the common file test. It saves last, so a failed check leaves the parent's file
// as it was.
TEST(VariableFilesChild, ReadsAndWrites) {
    if (!ChildFolder())
        GTEST_SKIP() << "child process only";
    UseSaveFolder(ChildFolder());
    ASSERT_EQ(InitVariables(), 1);
    double n = 0;
    ASSERT_EQ(GetVariableNumber("#score", &n), 1);
    EXPECT_EQ(n, 42);
    char text[32];
    ASSERT_EQ(GetVariableText("#name", text, sizeof(text)), 1);
    EXPECT_STREQ(text, "\x83\x5C\x95\x5C");
    ASSERT_EQ(SetNumberVariable("#score", 43), 1);
    ASSERT_EQ(SaveCommonValues(), 1);
}

TEST(VariableDefaults, MissingSettingsAreCreatedAndExistingOnesTakenIn) {
    ClearGlobalVariables();
    Core.SaveEnabled.store(0);
    Core.TextSpeed.store(0.5f);
    Core.AutoWaitPerCharacter.store(100);
    Core.KeepSkip.store(0);
    std::snprintf(Settings.SavePath, sizeof(Settings.SavePath), "%s", "/saves/here");
    Put("#SYSTEM_keep_skip", VariableNumber, 1.9, "");
    Put("#SYSTEM_save_path", VariableText, 0, "stale");
    // The clear drops both variables put above, so the engine's values fill the gaps: 0.5 gives a
    // text speed of 500, and KeepSkip stays 0 instead of taking 1.9.
    ASSERT_EQ(InitVariables(), 1); // clears the globals first
    double n = 0;
    ASSERT_EQ(GetVariableNumber("#SYSTEM_text_speed", &n), 1);
    EXPECT_EQ(n, 500);
    ASSERT_EQ(GetVariableNumber("#SYSTEM_auto_wait_per_character", &n), 1);
    EXPECT_EQ(n, 100);
    EXPECT_EQ(Core.KeepSkip.load(), 0);

    Put("#SYSTEM_keep_skip", VariableNumber, 1.9, "");
    Put("#SYSTEM_auto_wait_per_character", VariableNumber, 30, "");
    // Called without a clear, so this time the variables exist and their values go into Core.
    ApplySystemDefaults();
    EXPECT_EQ(Core.KeepSkip.load(), 1); // truncated
    EXPECT_EQ(Core.AutoWaitPerCharacter.load(), 30);
    char text[VariableTextSize];
    ASSERT_EQ(GetVariableText("#SYSTEM_save_path", text, sizeof(text)), 1);
    EXPECT_STREQ(text, "/saves/here");
    ASSERT_EQ(GetVariableText("#SYSTEM_version", text, sizeof(text)), 1);
    EXPECT_STREQ(text, "1.02");
    ASSERT_EQ(GetVariableNumber("#SYSTEM_max_texture_size", &n), 1);
    EXPECT_EQ(n, 256);
    Core.AutoWaitPerCharacter.store(100);
    Core.KeepSkip.store(0);
    Settings.SavePath[0] = 0;
    ClearGlobalVariables();
}

TEST(VariableDefaults, MaxTextureSizeFollowsSizeWordAndVideoMemory) {
    // The first number caps the size and the second must exceed a limit for each step: above 6 for
    // 512, above 24 for 1024, above 96 for 2048. So 4096 with 96 gives 1024, and with 97 gives
    // 2048.
    const struct {
        uint32_t m, v;
        int size;
    } cases[] = {{0, 0, 256},     {256, 999, 256},  {512, 6, 256},    {512, 7, 512},
                 {1024, 24, 512}, {1024, 25, 1024}, {4096, 96, 1024}, {4096, 97, 2048}};
    for (const auto& k : cases)
        EXPECT_EQ(MaxTextureSizeFor(k.m, k.v), k.size) << k.m << " " << k.v;
}

TEST(VariableDefaults, ImageSeenFlagsFollowThePictureName) {
    // The folder is dropped and the base name must begin with lower-case ev or bg. The endings
    // png, jpg and bmp go in either case; with another ending just the last character is lost, so
    // ev04x flags #ev04 and ev07.gif flags #ev07.gi.
    const struct {
        const char* path;
        const char* flag; // null: nothing set
    } cases[] = {
        {"cg/ev01.png", "#ev01"}, {"bg02.JPG", "#bg02"},      {"cg/sub/bg03.Bmp", "#bg03"},
        {"cg/ev04x", "#ev04"},    {"cg/EV05.png", nullptr},   {"cg/ch06.png", nullptr},
        {"ev.p", nullptr},        {"a/ev07.gif", "#ev07.gi"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.path);
        ClearGlobalVariables();
        MarkImageSeen(k.path);
        ScriptVariable* table = GetVariableTable();
        if (!k.flag) {
            // The globals were just cleared, so a flag set by mistake would sit in the first
            // entry.
            EXPECT_EQ(table[0].InUse, 0);
            continue;
        }
        ScriptVariable copy;
        ASSERT_EQ(ReadVariable(k.flag, &copy), 1);
        EXPECT_EQ(copy.Type, VariableNumber);
        EXPECT_EQ(copy.Number, 1);
    }
    // A base name too long for a variable name flags the variable its cut names.
    ClearGlobalVariables();
    MarkImageSeen(("cg/ev" + std::string(200, '9') + ".png").c_str());
    ScriptVariable cut;
    // # and ev take three of the 127 bytes, which leaves 124 of the 200 nines.
    ASSERT_EQ(ReadVariable(("#ev" + std::string(124, '9')).c_str(), &cut), 1);
    EXPECT_EQ(cut.Number, 1);
    EXPECT_EQ(std::string(cut.VarName), "#ev" + std::string(124, '9'));
    ClearGlobalVariables();
    Put("#ev08", VariableText, 0, "seen");
    // An existing text variable is taken over: it becomes a number and its old text "seen" is
    // replaced.
    MarkImageSeen("ev08.png");
    ScriptVariable copy;
    ASSERT_EQ(ReadVariable("#ev08", &copy), 1);
    EXPECT_EQ(copy.Type, VariableNumber);
    EXPECT_STREQ(copy.Text, "TRUE");
    ClearGlobalVariables();
}
