// The script-state snapshot: its byte layout, a round trip of a running call chain, saved texts
// against files changed on disk, the read progress it records, and damaged snapshots.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/heap.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "platform/clock.h"
#include "scripting/read_progress.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "scripting/script_snapshot.h"
#include "scripting/script_thread.h"
#include "scripting/script_variable.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

using namespace q2;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low byte first, so 0x11223344 goes out as 44 33 22 11. The expected layouts below
// rely on this order on any host.
void Put32(Bytes* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Adds the characters alone, with neither a length nor a closing zero. The caller has to append
// whatever ends the string, as the layout test does with a zero word after the path.
void PutRaw(Bytes* out, const std::string& s) {
    out->insert(out->end(), s.begin(), s.end());
}

// The reverse of Put32. Each byte is widened to 32 bits unsigned before its shift, so a top byte
// of 0x80 or more does not overflow a signed int. There is no bounds check: at + 3 must lie inside
// the buffer.
uint32_t Get32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}

// Overwrites four existing bytes in place and never grows the buffer, so the offsets of everything
// behind them stay valid.
void Set32(Bytes* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Offset of the first occurrence of `what` in the buffer.
size_t FindIn(const Bytes& b, const std::string& what) {
    // A miss gives npos. The damage cases index with the result directly, so a text they look for
    // must really occur in the snapshot.
    auto it = std::search(b.begin(), b.end(), what.begin(), what.end());
    return it == b.end() ? std::string::npos : static_cast<size_t>(it - b.begin());
}

// The head of the chain is a global object rather than a pointer, so emptiness takes two checks:
// the head is not in use and nothing is linked behind it.
bool ChainIsEmpty() {
    return !MainScriptContext.InUse && !MainScriptContext.NextContext;
}

// Restores with the snapshot's length word set to the length given.
int RestoreWithLength(Bytes b, size_t n) {
    // The buffer comes in by value, so cutting it leaves the caller's snapshot whole. The length
    // word fills bytes 8 to 11, hence no patch below 12 bytes. With the word corrected, a mere
    // mismatch between length word and buffer size can no longer be the reason for a refusal.
    b.resize(n);
    if (n >= 12)
        Set32(&b, 8, static_cast<uint32_t>(n));
    return RestoreScriptSnapshot(b.data(), static_cast<uint32_t>(n));
}

// Gives each test a folder of its own and resets the engine's global state around it, since
// contexts, variables, settings and read progress all outlive a single test. Test bodies begin
// with an empty context chain and the engine in StateLoading.
class SnapshotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = folderGuard_.Make("scr-snapshot");
        ASSERT_FALSE(folder_.empty());
        SetPath();
        ASSERT_EQ(InitThreadsAndLocks(), 1);
        ASSERT_EQ(InitEngineEvents(), 1);
        ClearLocalVariables();
        ClearGlobalVariables();
        // Saving stays off by default, so a test needs no save folder. The read progress tests set
        // SavePath first and then switch it on.
        Core.SaveEnabled.store(0);
        FreeReadProgress();
        SetEngineState(StateStart);
        // The script runtime is started once and stopped again, as before a load.
        Write("start.s", "chapter main\n{\n}\n");
        std::snprintf(Settings.StartScriptPath, sizeof Settings.StartScriptPath, "start.s");
        ASSERT_EQ(StartMainScript(), 1);
        StopAllScripts();
        ASSERT_TRUE(ChainIsEmpty());
        SetEngineState(StateLoading);
    }
    // Scripts are stopped before the threads in general. The settings and flags that tests change
    // are then put back, so the next test does not inherit this folder or an enabled save.
    void TearDown() override {
        StopAllScripts();
        StopAllThreads();
        Settings.CurrentPath[0] = 0;
        Core.SaveEnabled.store(0);
        FreeReadProgress();
    }
    // The value ends in a slash, whereas folder_ does not; Path and Write add their own.
    void SetPath() {
        std::snprintf(Settings.CurrentPath, sizeof(Settings.CurrentPath), "%s/", folder_.c_str());
    }
    void Write(const std::string& name, const std::string& text) {
        testsupport::WriteFile(folder_ + "/" + name, text);
    }
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    // Copies the built block into a vector and frees it at once, so the bytes outlive
    // StopAllScripts and can be damaged freely. A failed build comes back as an empty vector,
    // which is why callers check for empty before they go on.
    Bytes Build() {
        uint32_t size = 0;
        uint8_t* data = BuildScriptSnapshot(&size);
        if (!data)
            return {};
        Bytes out(data, data + size);
        FreeBlock(data);
        return out;
    }
    std::string folder_;
    testsupport::TempFolder folderGuard_;
};

// The first block is embedded in the context, so the walk starts at its address and is never
// empty. The first match in chain order wins; null means no block has that name.
ScriptBlock* BlockNamed(ScriptContext* c, const char* name) {
    for (ScriptBlock* b = &c->FirstBlock; b; b = b->NextBlock)
        if (std::strcmp(b->BlockName, name) == 0)
            return b;
    return nullptr;
}

// Offset of a position in the context's file of slot 0.
long Off(const ScriptContext* c, const char* pos, int slot = 0) {
    // A null position becomes -1, which keeps "not set" apart from offset 0, the first byte of the
    // file. The position must point into the buffer of the given slot, or the difference means
    // nothing.
    return pos ? static_cast<long>(pos - c->Files[slot].DataBuffer) : -1;
}

// Gives the fields recognisable values, then writes the expected bytes out by hand and compares
// the whole buffer. A change to the order, width or padding of the format shows up here.
TEST_F(SnapshotTest, SmallSnapshotHasTheExactByteLayout) {
    const std::string text = "chapter main\n{\n\tx = 1;\n\ty = 2;\n}\n";
    Write("g.s", text);
    ScriptContext* c = LoadScriptContext("g.s", "main", nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c, &MainScriptContext);
    ScriptBlock* b = &c->FirstBlock;
    ASSERT_STREQ(b->BlockName, "main");
    ASSERT_EQ(b->NextBlock, nullptr);
    // Links are stored as identities, so fixed values here make the link words predictable: the
    // entry block word of the context must equal the identity given to the block below.
    c->Identity = 0x11223344;
    c->Id = 5;
    c->Running = 1;
    b->Identity = 0x55667788;
    b->State = BlockRunning;
    b->Reserved0 = 3;
    std::strcpy(b->ObjectFolder, "obj");
    std::strcpy(b->ParamValues[1], "ab");
    // The body begins right after the brace. Newline, tab, the six characters of "x = 1;" and a
    // newline take offsets 0 to 8, the next tab is 9, so 10 is the "y".
    b->ResumePos = b->BodyStart + 10; // "y = 2;"
    b->WhileEnd = b->BodyStart + 4;   // no condition: not stored
    b->SelectStart = b->BodyStart + 1;
    b->SelectEnd = b->BodyStart + 8;

    Bytes got = Build();
    ASSERT_FALSE(got.empty());

    // The path as its file object holds it.
    const std::string path = c->Files[0].Path;
    ASSERT_NE(path.find("g.s"), std::string::npos);
    // The header is four words: magic, marker, total length, context count. The content therefore
    // starts at byte 16, which the tests further down count from.
    Bytes want = {'Q', 'M', 'S', 'S', 0xC5, 0x5B, 0xF2, 0xF1};
    // Entry 1: present, the path, four zero bytes, the text's length and bytes.
    Bytes files;
    Put32(&files, 1);
    PutRaw(&files, path);
    Put32(&files, 0);
    Put32(&files, static_cast<uint32_t>(text.size()));
    PutRaw(&files, text);
    // Every unused file slot still takes one zero word as its presence mark, so the table's size
    // depends on ContextFileSlots.
    files.resize(files.size() + 4 * (ContextFileSlots - 1), 0);
    const Bytes context = {
        0x44, 0x33, 0x22, 0x11, // identity
        5,    0,    0,    0,    // Id
        1,    0,    0,    0,    // InUse
        1,    0,    0,    0,    // Running
        0x88, 0x77, 0x66, 0x55, // entry block
        0,    0,    0,    0,    // called context
        0,    0,    0,    0,    // caller context
    };
    // clang-format off
    Bytes block = {'m', 'a', 'i', 'n', 0, 0, 0, 0, // name
                   'o', 'b', 'j', 0, 0, 0, 0,      // object folder
                   0x88, 0x77, 0x66, 0x55,         // identity
                   1, 0, 0, 0,                     // InUse
                   1, 0, 0, 0,                     // State
                   1, 0, 0, 0,                     // DeleteObjectsAtEnd
                   3, 0, 0, 0,                     // reserved word
                   1, 0, 0, 0,                     // RunMode
                   0xFF, 0xFF, 0xFF, 0xFF,         // ProcessThread: none
                   0, 0, 0, 0,                     // parameter 0 empty
                   1, 0, 0, 0, 'a', 'b', 0, 0, 0, 0};
    // An empty parameter is a single zero word. A filled one is a 1, the characters and four zero
    // bytes, as parameter 1 shows.
    block.resize(block.size() + 4 * 14, 0); // parameters 2..15 empty
    // Positions are offsets from the block's body start, not from the start of the file. An unset
    // one is written as 0, and so is the while end, although it was set to 4 above, because the
    // block has no while condition.
    const Bytes positions = {10, 0, 0, 0, // resume
                             0, 0, 0, 0,  // while condition
                             0, 0, 0, 0,  // while end
                             0, 0, 0, 0,  // reserved
                             0, 0, 0, 0,  // reserved
                             1, 0, 0, 0,  // select start
                             8, 0, 0, 0,  // select end
                             0, 0, 0, 0,  // callee
                             0, 0, 0, 0}; // caller
    // clang-format on
    block.insert(block.end(), positions.begin(), positions.end());
    const size_t content = files.size() + context.size() + block.size();
    // 1,024 per context and block plus the texts and the header, grown to what the content needs.
    const size_t formula = 1024 * 2 + text.size() + 16;
    // The text has 33 bytes, so the formula gives 2048 + 33 + 16 = 2097. The larger of the two
    // sizes is taken, and whatever the content leaves over is zero padding.
    const size_t length = std::max(formula, 16 + content);
    // The length word counts the whole buffer, header and padding included, not just the content.
    Put32(&want, static_cast<uint32_t>(length));
    Put32(&want, 1);
    want.insert(want.end(), files.begin(), files.end());
    want.insert(want.end(), context.begin(), context.end());
    want.insert(want.end(), block.begin(), block.end());
    want.resize(length, 0);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    // The comparison above only says that the buffers differ; this loop names the first differing
    // offset, which can be looked up in the layout.
    for (size_t i = 0; i < got.size() && i < want.size(); ++i)
        if (got[i] != want[i]) {
            ADD_FAILURE() << "first difference at byte " << i;
            break;
        }
}

const char* const kCaller = "chapter main\n{\n\t$a = 1;\n\tcall;\n}\n";
const char* const kInclude = "function helper()\n{\n\t$h = 1;\n}\n";
// The chapter calls the scene, which calls the function inside its while.
std::string StoryText(const std::string& include) {
    // The include is named by its full path, so the folder must be known first. The long wait
    // keeps the function from returning while a test looks at variables. The last line is
    // commented out; overwriting its two slashes turns it into a real block without changing the
    // text's length.
    return "#include \"file:" + include +
           "\"\n"
           "chapter story\n{\n\t$s = 1;\n\ttalk;\n\t$marker = 0;\n}\n"
           "scene talk\n{\n\t$i = 0;\n\twhile ($i < 5)\n\t{\n\t\t$i = $i + 1;\n"
           "\t\tgreet(\"ann\", 3);\n\t}\n}\n"
           "function greet(\"$who\", $n)\n{\n\t$before = 1;\n\t$after = 7;\n\twait 100000;\n}\n"
           "cut proc\n{\n\twait 1;\n}\n"
           "//cut extra {}\n";
}

// Collected before the scripts are stopped, because a restore hands out new context ids and the
// old ones are then needed to look the contexts up.
struct Saved {
    int32_t callerId = 0;
    int32_t storyId = 0;
    std::string callerPath; // the paths as the file objects hold them
    std::string storyPath;
};

class RoundTripTest : public SnapshotTest {
  protected:
    void SetUp() override {
        SnapshotTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only. Without this check
        // the lines below would write files although no folder was made.
        if (HasFatalFailure())
            return;
        story_ = StoryText(Path("inc.s"));
        Write("a.s", kCaller);
        Write("inc.s", kInclude);
        Write("b.s", story_);
    }
    // Two contexts: the start chapter has called the story chapter, whose chapter called the
    // scene, which is on its third pass of the while, calling the function.
    Saved MakeChain() {
        // No script runs here: the links, positions and states of a call in progress are set by
        // hand. EXPECT is used because ASSERT cannot return from a function with a result, so a
        // failed load returns the default ids and empty paths.
        Saved saved;
        ScriptContext* a = LoadScriptContext("a.s", "main", nullptr);
        ScriptContext* b = LoadScriptContext("b.s", "story", a);
        EXPECT_NE(a, nullptr);
        EXPECT_NE(b, nullptr);
        if (!a || !b)
            return saved;
        a->CalledContext = b;
        // Only the innermost context is marked running. A snapshot in which no context runs is
        // refused by the restore, so one of the two must be.
        a->Running = 0;
        b->Running = 1;
        ScriptBlock* main = BlockNamed(a, "main");
        main->ResumePos = main->BodyStart + std::strlen("\n\t$a = 1;\n\t");
        ScriptBlock* story = BlockNamed(b, "story");
        ScriptBlock* talk = BlockNamed(b, "talk");
        ScriptBlock* greet = BlockNamed(b, "greet");
        ScriptBlock* proc = BlockNamed(b, "proc");
        ScriptBlock* helper = BlockNamed(b, "helper");
        // The loaded buffer holds story_ byte for byte, so an offset found in the string can be
        // added to the buffer's start as it is.
        const char* text = b->Files[0].DataBuffer;
        story->ResumePos = text + story_.find("$marker");
        story->SelectStart = text + story_.find("talk;");
        story->SelectEnd = text + story_.find("\n}", story_.find("talk;"));
        story->Callee = talk;
        talk->Caller = story;
        talk->Callee = greet;
        talk->ResumePos = text + story_.find("greet(\"ann\"");
        talk->WhileCondition = text + story_.find("($i < 5)");
        // The search starts at the call of greet, so it finds the brace that closes the while and
        // not an earlier one.
        talk->WhileEnd = text + story_.find("\t}\n}", story_.find("greet(\"ann\""));
        std::strcpy(talk->ObjectFolder, "talk");
        talk->DeleteObjectsAtEnd = 0;
        greet->Caller = talk;
        std::strcpy(greet->ParamValues[0], "ann");
        std::strcpy(greet->ParamValues[1], "3");
        greet->ResumePos = text + story_.find("$after");
        greet->State = BlockRunning;
        proc->RunMode = RunModeProcess;
        proc->State = BlockPaused;
        // A made-up handle; the restored block must not carry it over.
        proc->ProcessThread = 77;
        proc->WhileEnd = proc->BodyStart + 2;  // without a condition: dropped
        proc->ResumePos = proc->BodyStart - 3; // before its body
        helper->ResumePos = nullptr;
        // An entry block other than the chapter lets the test tell a restored link from one that
        // merely points at the called chapter.
        b->EntryBlock = greet;
        saved.callerId = a->Id;
        saved.storyId = b->Id;
        saved.callerPath = a->Files[0].Path;
        saved.storyPath = b->Files[0].Path;
        return saved;
    }
    std::string story_;
};

TEST_F(RoundTripTest, ChainComesBackWithPositionsParametersLinksAndNewIds) {
    const Saved saved = MakeChain();
    ASSERT_NE(saved.storyId, saved.callerId);
    Bytes snap = Build();
    ASSERT_FALSE(snap.empty());
    // Emptying the chain first means that anything found after the restore came from the
    // snapshot's bytes.
    StopAllScripts();
    ASSERT_TRUE(ChainIsEmpty());

    ASSERT_EQ(RestoreScriptSnapshot(snap.data(), static_cast<uint32_t>(snap.size())), 1);
    EXPECT_EQ(Settings.CurrentPath[0], 0);
    ScriptContext* a = FindContextBySavedId(saved.callerId);
    ScriptContext* b = FindContextBySavedId(saved.storyId);
    ASSERT_EQ(a, &MainScriptContext);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->NextContext, b);
    EXPECT_EQ(b->NextContext, nullptr);
    // New ContextIds, each found again by its own id.
    EXPECT_NE(a->Id, saved.callerId);
    EXPECT_NE(b->Id, saved.storyId);
    EXPECT_NE(a->Id, b->Id);
    EXPECT_EQ(FindContextById(a->Id), a);
    EXPECT_EQ(FindContextById(b->Id), b);
    EXPECT_EQ(a->CalledContext, b);
    EXPECT_EQ(b->CallerContext, a);
    EXPECT_EQ(a->CallerContext, nullptr);
    EXPECT_EQ(b->CalledContext, nullptr);
    EXPECT_EQ(a->Running.load(), 0);
    EXPECT_EQ(b->Running.load(), 1);

    // Blocks are looked up by name again, since the pointers held before the stop belong to the
    // old chain.
    ScriptBlock* main = BlockNamed(a, "main");
    ScriptBlock* story = BlockNamed(b, "story");
    ScriptBlock* talk = BlockNamed(b, "talk");
    ScriptBlock* greet = BlockNamed(b, "greet");
    ScriptBlock* proc = BlockNamed(b, "proc");
    ScriptBlock* helper = BlockNamed(b, "helper");
    ASSERT_TRUE(main && story && talk && greet && proc && helper);
    EXPECT_EQ(a->EntryBlock, main);
    EXPECT_EQ(b->EntryBlock, greet);
    EXPECT_EQ(Off(a, main->ResumePos), static_cast<long>(std::string(kCaller).find("call;")));

    // One row for each position in the story file; -1 expects a null pointer, as Off returns for
    // it.
    struct Row {
        const char* what;
        const char* pos;
        long want;
    };
    const size_t greetCall = story_.find("greet(\"ann\"");
    const Row rows[] = {
        {"story resume", story->ResumePos, static_cast<long>(story_.find("$marker"))},
        {"story select start", story->SelectStart, static_cast<long>(story_.find("talk;"))},
        {"story select end", story->SelectEnd,
         static_cast<long>(story_.find("\n}", story_.find("talk;")))},
        {"talk resume", talk->ResumePos, static_cast<long>(greetCall)},
        {"talk while", talk->WhileCondition, static_cast<long>(story_.find("($i < 5)"))},
        {"talk while end", talk->WhileEnd, static_cast<long>(story_.find("\t}\n}", greetCall))},
        {"greet resume", greet->ResumePos, static_cast<long>(story_.find("$after"))},
        {"proc while end", proc->WhileEnd, -1},
        {"talk select", talk->SelectStart, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Off(b, row.pos), row.want);
    }
    // Saved without a resume position, or with one before the body: back at the body start.
    EXPECT_EQ(helper->ResumePos, helper->BodyStart);
    // Without this the line above would also pass with both pointers null.
    EXPECT_NE(helper->BodyStart, nullptr);
    EXPECT_EQ(proc->ResumePos, proc->BodyStart);
    EXPECT_EQ(story->Callee, talk);
    EXPECT_EQ(talk->Caller, story);
    EXPECT_EQ(talk->Callee, greet);
    EXPECT_EQ(greet->Caller, talk);
    EXPECT_EQ(greet->Callee, nullptr);
    EXPECT_EQ(story->Caller, nullptr);
    EXPECT_STREQ(greet->ParamValues[0], "ann");
    EXPECT_STREQ(greet->ParamValues[1], "3");
    // The block record holds parameter values but no names, so the name has to come from parsing
    // the saved text again. The quotes around it in the script are not part of it.
    EXPECT_STREQ(greet->ParamNames[0], "$who");
    EXPECT_STREQ(talk->ObjectFolder, "talk");
    EXPECT_EQ(talk->DeleteObjectsAtEnd, 0);
    EXPECT_EQ(story->DeleteObjectsAtEnd, 1);
    EXPECT_EQ(greet->State.load(), BlockRunning);
    EXPECT_EQ(proc->State.load(), BlockPaused);
    EXPECT_EQ(proc->RunMode, RunModeProcess);
    // The saving process's thread handle means nothing here.
    EXPECT_EQ(proc->ProcessThread, plat::kNoHandle);
    // Blocks found again by the identities the scene snapshot stores.
    EXPECT_NE(greet->SavedAddress, 0);
    EXPECT_EQ(FindBlockBySavedAddress(greet->SavedAddress), greet);
    EXPECT_EQ(FindBlockBySavedAddress(proc->SavedAddress), proc);

    // The main script thread waits suspended, then goes on in the function after its saved
    // statement.
    const plat::Handle thread = MainScriptContext.Thread;
    ASSERT_NE(thread, plat::kNoHandle);
    EXPECT_EQ(GetThreadState(thread, nullptr), ThreadSuspended);
    // Checked before the thread goes on, so the 7 seen later can only have been set by the resumed
    // function.
    EXPECT_EQ(FindVariable("$after"), nullptr);
    SetEngineState(StateRunning);
    ASSERT_EQ(ResumeEngineThread(thread, nullptr), 1);
    double after = 0;
    // Polls every 5 ms for up to 2000 rounds, about ten seconds. The value is compared only once
    // the variable exists.
    for (int waited = 0; waited < 10000 && !(GetVariableNumber("$after", &after) && after == 7);
         waited += 5)
        plat::SleepMs(5);
    EXPECT_EQ(after, 7);
    // $before stands ahead of the saved position in greet, and $s opens the story chapter. Both
    // missing shows that neither block was run again from its start.
    EXPECT_EQ(FindVariable("$before"), nullptr);
    EXPECT_EQ(FindVariable("$s"), nullptr);
}

TEST_F(RoundTripTest, SavedTextIsRestoredWhileIncludedFilesAreReadAnew) {
    const Saved saved = MakeChain();
    Bytes snap = Build();
    ASSERT_FALSE(snap.empty());
    StopAllScripts();
    // Both files change on disk; the included one keeps its blocks.
    const std::string newInclude = "function helper()\n{\n\t$h = 2;\n}\n";
    // This version on disk has no talk, greet or proc and no include, so a restore that read it
    // instead of the saved text would not find the saved blocks.
    Write("b.s", "chapter story\n{\n}\n");
    Write("inc.s", newInclude);
    ASSERT_EQ(RestoreScriptSnapshot(snap.data(), static_cast<uint32_t>(snap.size())), 1);
    ScriptContext* b = MainScriptContext.NextContext;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Files[0].Path, saved.storyPath);
    EXPECT_EQ(std::string(b->Files[0].DataBuffer, b->Files[0].DataSize), story_);
    ScriptBlock* helper = BlockNamed(b, "helper");
    ASSERT_NE(helper, nullptr);
    // The block itself tells which file slot it was parsed from, so the test need not assume a
    // slot number for the include.
    const FileObject& inc = b->Files[helper->FileIndex];
    EXPECT_EQ(b->IncludedFlags[helper->FileIndex], 1);
    EXPECT_EQ(std::string(inc.DataBuffer, inc.DataSize), newInclude);
}

// Building a snapshot also writes the read progress when saving is on. The test builds once,
// forgets the progress in memory and loads it again from the file.
TEST_F(RoundTripTest, BuildRecordsReadProgressOfChaptersScenesAndCuts) {
    const std::string saves = folder_ + "/save";
    std::snprintf(Settings.SavePath, sizeof Settings.SavePath, "%s", saves.c_str());
    Core.SaveEnabled.store(1);
    MakeChain();
    ASSERT_FALSE(Build().empty());
    ScriptContext* b = MainScriptContext.NextContext;
    ScriptBlock* talk = BlockNamed(b, "talk");
    // The script was loaded as plain "b.s", yet its progress is looked up under the full path.
    const std::string path = Path("b.s");
    // Progress is counted from the body start, the same base as the snapshot's positions.
    const uint32_t talkOffset = static_cast<uint32_t>(talk->ResumePos - talk->BodyStart);
    FreeReadProgress();
    // Written to the common file: read back from it.
    ASSERT_EQ(LoadReadProgress(), 1);
    EXPECT_EQ(LookupReadProgress(path.c_str(), "talk"), talkOffset);
    EXPECT_GT(LookupReadProgress(path.c_str(), "story"), 0u);
    // Functions keep no read progress.
    EXPECT_EQ(LookupReadProgress(path.c_str(), "greet"), 0u);
}

TEST_F(RoundTripTest, BuildFailsWhenTheReadProgressCannotBeWritten) {
    // The save folder lies under a plain file, so nothing can be written there.
    Write("plain", "x");
    const std::string saves = folder_ + "/plain/save";
    std::snprintf(Settings.SavePath, sizeof Settings.SavePath, "%s", saves.c_str());
    Core.SaveEnabled.store(1);
    MakeChain();
    // Starts at a nonzero value, so the 0 expected below proves that the failed build wrote it.
    uint32_t size = 123;
    EXPECT_EQ(BuildScriptSnapshot(&size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(RoundTripTest, EveryTruncationFailsCleanlyAndStopsAllScripts) {
    const std::string text = "chapter main\n{\n\tx;\n}\nscene s {\n}\n";
    Write("t.s", text);
    ASSERT_NE(LoadScriptContext("t.s", "main", nullptr), nullptr);
    // Needed for the final restore: without a running context the whole snapshot would be refused
    // and the truncations would prove nothing.
    MainScriptContext.Running = 1;
    const size_t pathLength = std::strlen(MainScriptContext.Files[0].Path);
    Bytes snap = Build();
    ASSERT_FALSE(snap.empty());
    StopAllScripts();
    // Where the content ends and any zero padding begins: header, the one file entry, the free
    // entries, the context record and two block records (names "main" and "s").
    const size_t record = 4 + 28 + 4 * MaxBlockParams + 28 + 8;
    const size_t end = 16 + 4 + pathLength + 4 + 4 + text.size() + 4 * (ContextFileSlots - 1) + 28 +
                       (4 + 4 + record) + (1 + 4 + record);
    ASSERT_GE(snap.size(), end);
    // The first restore keeps the old length word, so it disagrees with the cut buffer. The second
    // corrects the word and must fail because content is missing. From end on only zero padding is
    // lost, so nothing is asked of the second form there.
    for (size_t n = 0; n < snap.size(); ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(RestoreScriptSnapshot(snap.data(), static_cast<uint32_t>(n)), 0);
        ASSERT_TRUE(ChainIsEmpty());
        if (n < end) {
            ASSERT_EQ(RestoreWithLength(snap, n), 0);
            ASSERT_TRUE(ChainIsEmpty());
        }
    }
    ASSERT_EQ(RestoreScriptSnapshot(snap.data(), static_cast<uint32_t>(snap.size())), 1);
}

// Works out where single fields lie, then damages one thing per case in a fresh copy. Each damaged
// copy must be refused and must leave no context behind from a partly finished restore.
TEST_F(RoundTripTest, HostileSnapshotsFailCleanlyAndStopAllScripts) {
    const Saved saved = MakeChain();
    const Bytes snap = Build();
    ASSERT_FALSE(snap.empty());
    StopAllScripts();
    const size_t firstEntry = 16;
    const size_t pathAt = firstEntry + 4;
    const std::string pathA = saved.callerPath;
    const size_t lengthAt = pathAt + pathA.size() + 4;
    // These two checks tie the computed offsets to the real bytes. If the layout moved, the cases
    // below would otherwise damage the wrong field and still be refused.
    ASSERT_EQ(Get32(snap, firstEntry), 1u);
    ASSERT_EQ(Get32(snap, lengthAt), std::strlen(kCaller));
    // The block record of "main" follows the first context's table and record.
    const size_t mainRecord = lengthAt + 4 + std::strlen(kCaller) + 4 * (ContextFileSlots - 1) + 28;
    ASSERT_EQ(std::string(snap.begin() + mainRecord, snap.begin() + mainRecord + 4), "main");
    // Skips "main" with its four zero bytes (8), the empty object folder (4), then identity and
    // InUse (8).
    const size_t mainState = mainRecord + 8 + 4 + 8;
    // Past the name, the folder and the seven words come sixteen empty parameters of one word
    // each; the first position word is the resume offset.
    const size_t mainPositions = mainRecord + 8 + 4 + 28 + 4 * 16;

    struct Case {
        const char* what;
        std::function<void(Bytes*)> damage;
    };
    const Case cases[] = {
        {"wrong magic", [](Bytes* b) { (*b)[0] = 'X'; }},
        {"wrong marker", [](Bytes* b) { Set32(b, 4, 0x12345678); }},
        {"length word past the buffer", [](Bytes* b) { Set32(b, 8, Get32(*b, 8) + 1); }},
        {"huge context count", [](Bytes* b) { Set32(b, 12, 0xFFFFFFFFu); }},
        {"no contexts", [](Bytes* b) { Set32(b, 12, 0); }},
        {"one context more than stored", [](Bytes* b) { Set32(b, 12, 3); }},
        {"presence word 2", [](Bytes* b) { Set32(b, firstEntry, 2); }},
        {"text length past the end", [=](Bytes* b) { Set32(b, lengthAt, 0xFFFFFFF0u); }},
        {"text length one short",
         [=](Bytes* b) { Set32(b, lengthAt, static_cast<uint32_t>(std::strlen(kCaller) - 1)); }},
        {"unterminated path",
         [=](Bytes* b) {
             // 300 bytes without a zero overwrite the path and what follows it, so no end of the
             // string turns up in that stretch.
             for (size_t i = pathAt; i < pathAt + 300; ++i)
                 (*b)[i] = 'p';
         }},
        {"path without its four zero bytes",
         [=](Bytes* b) { (*b)[pathAt + pathA.size() + 2] = 1; }},
        {"unknown block state", [=](Bytes* b) { Set32(b, mainState, 99); }},
        {"resume offset past the text", [=](Bytes* b) { Set32(b, mainPositions, 100000); }},
        {"resume offset one past the text's end",
         [=](Bytes* b) {
             const std::string text = kCaller;
             // The text has 33 bytes and its brace is at 13, so the body starts at 14. The offset
             // becomes 33 - 13 = 20, which lands on 34, one past the end at 33; 19 would still
             // reach the end exactly.
             Set32(b, mainPositions, static_cast<uint32_t>(text.size() - text.find('{')));
         }},
        {"block renamed in the record", [=](Bytes* b) { (*b)[mainRecord] = 'M'; }},
        {"block renamed in the saved text",
         [](Bytes* b) { (*b)[FindIn(*b, "scene talk") + 9] = 'x'; }},
        {"block removed from the saved text", [](Bytes* b) { (*b)[FindIn(*b, "cut proc")] = 'x'; }},
        {"block added to the saved text",
         [](Bytes* b) {
             // Both slashes are overwritten in place, so the text's length word stays right and
             // only the number of blocks differs from the records.
             size_t at = FindIn(*b, "//cut extra");
             (*b)[at] = ' ';
             (*b)[at + 1] = '\n';
         }},
        {"stray bytes after the content",
         [](Bytes* b) {
             // The length word is raised along with the buffer, so the sizes agree. What must be
             // refused is the nonzero data in the tail, where only zero padding belongs.
             b->insert(b->end(), {1, 1, 1, 1});
             Set32(b, 8, static_cast<uint32_t>(b->size()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = snap;
        c.damage(&b);
        EXPECT_EQ(RestoreScriptSnapshot(b.data(), static_cast<uint32_t>(b.size())), 0);
        EXPECT_TRUE(ChainIsEmpty());
    }
    EXPECT_EQ(RestoreScriptSnapshot(nullptr, 0), 0);
    // The undamaged snapshot still restores.
    EXPECT_EQ(RestoreScriptSnapshot(snap.data(), static_cast<uint32_t>(snap.size())), 1);
}

// A called context, a callee and a caller that name their own record would make a chain that never
// ends. The restore must clear them and still succeed.
TEST_F(RoundTripTest, LinksOfARecordToItselfAreDropped) {
    MakeChain();
    ScriptContext* b = MainScriptContext.NextContext;
    b->CalledContext = b;
    ScriptBlock* proc = BlockNamed(b, "proc");
    proc->Callee = proc;
    proc->Caller = proc;
    const Bytes snap = Build();
    ASSERT_FALSE(snap.empty());
    StopAllScripts();
    ASSERT_EQ(RestoreScriptSnapshot(snap.data(), static_cast<uint32_t>(snap.size())), 1);
    b = MainScriptContext.NextContext;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->CalledContext, nullptr);
    // Dropping the self link leaves the genuine link between the two contexts intact in both
    // directions.
    EXPECT_EQ(b->CallerContext, &MainScriptContext);
    EXPECT_EQ(MainScriptContext.CalledContext, b);
    proc = BlockNamed(b, "proc");
    EXPECT_EQ(proc->Callee, nullptr);
    EXPECT_EQ(proc->Caller, nullptr);
}

TEST_F(SnapshotTest, NothingIsBuiltWithoutAContext) {
    uint32_t size = 1;
    EXPECT_EQ(BuildScriptSnapshot(&size), nullptr);
    EXPECT_EQ(size, 0u);
}

// The build itself accepts such a chain; it is the restore that refuses it. MakeChain leaves only
// the second context running, so clearing that one flag is enough.
TEST_F(RoundTripTest, SnapshotWithoutARunningContextFails) {
    MakeChain();
    MainScriptContext.NextContext->Running = 0;
    const Bytes snap = Build();
    ASSERT_FALSE(snap.empty());
    StopAllScripts();
    EXPECT_EQ(RestoreScriptSnapshot(snap.data(), static_cast<uint32_t>(snap.size())), 0);
    EXPECT_TRUE(ChainIsEmpty());
}

} // namespace
