// The backlog's buffer: the append rules (wraps, forbidden line starts and ends, voice blocks, the
// buffer's end), start-up from System.ini, emptying, the expression functions that read it, and
// the save record written and read back, hostile records included.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/heap.h"
#include "platform/sync.h"
#include "scripting/expression.h"
#include "scripting/script_context.h"
#include "scripting/script_variable.h"
#include "scripting/statement_dispatcher.h"
#include "sound/sound_channel.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "text/backlog.h"
#include "text/backlog_record.h"
#include "text/voice_tag.h"

using namespace q2;

namespace {

// Shift-JIS codes: 、 。 」 may not open a line, 「 may not end one; あ is an ordinary character.
constexpr int32_t Comma = 0x8141;
constexpr int32_t Stop = 0x8142;
constexpr int32_t OpenQuote = 0x8175;
constexpr int32_t CloseQuote = 0x8176;
constexpr int32_t Kana = 0x82A0;

// The append tests pass this and end_forbidden to AppendBacklogCodes, so the breaks they expect
// depend on these few codes alone. A nonzero result forbids the code at that place.
int start_forbidden(int32_t code) {
    return code == Comma || code == Stop || code == CloseQuote;
}
int end_forbidden(int32_t code) {
    return code == OpenQuote;
}

using Codes = std::vector<uint16_t>;

Codes repeat(int32_t code, int count) {
    // Parentheses choose the constructor that takes a count and a value; braces would be read as a
    // list of two codes.
    return Codes(count, static_cast<uint16_t>(code));
}

// The left operand is taken by value, so the caller's sequence stays as it was and the appended
// copy is returned. Expected buffers are built by chaining this in write order.
Codes operator+(Codes a, const Codes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Codes bytes_of(const std::string& text) {
    Codes out;
    // Each byte becomes one code. Reading it as unsigned char keeps bytes from 0x80 up at 0x80 to
    // 0xFF; a signed char would be sign-extended to 0xFFxx in the 16-bit code.
    for (unsigned char c : text)
        out.push_back(c);
    return out;
}

// Builds the codes one voice takes in the buffer: 16 opens and closes the block, and a 17 stands
// before the class and before the path. That is four codes besides the text, so class "V" with
// path "x.ogg" takes 4 + 1 + 5 = 10. An empty class or path still keeps its 17.
Codes voice_block(const std::string& klass, const std::string& path) {
    return Codes{16, 17} + bytes_of(klass) + Codes{17} + bytes_of(path) + Codes{16};
}

// One append: a voice (class and path, the path empty for a voice without a channel) and/or a
// character code.
struct Step {
    // 0 when the step carries a voice alone.
    int32_t code;
    // Null means that no voice tag is passed at all; an empty string would still pass one.
    const char* voiceClass = nullptr;
    const char* voicePath = nullptr;
};

std::vector<Step> chars(int32_t code, int count) {
    return std::vector<Step>(count, Step{code});
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The log comes from AllocBlock, so it has to go back through FreeBlock; the default deleter of
// unique_ptr would use delete on it.
struct BacklogDeleter {
    void operator()(Backlog* log) const { FreeBlock(log); }
};
using BacklogPtr = std::unique_ptr<Backlog, BacklogDeleter>;

// Makes a log without InitBacklog, so the append rules can be tested with no System.ini and no
// TheBacklog. No constructor runs and only WritePosition is set here; the tests' expected line
// counts and columns need the other fields to start at 0.
BacklogPtr new_backlog() {
    BacklogPtr log(static_cast<Backlog*>(AllocBlock(sizeof(Backlog))));
    log->WritePosition = log->Codes;
    return log;
}

// Turns a step into the arguments of AppendBacklogCodes and returns its result, 1 for written and
// 0 for refused. The tag gets a channel only when the step has a path that is not empty, which is
// how the cases reach the voice without a channel.
int append(Backlog* log, const Step& step) {
    VoiceTag tag{};
    SoundChannel* channel = nullptr;
    if (step.voiceClass) {
        std::snprintf(tag.Class, sizeof tag.Class, "%s", step.voiceClass);
        if (step.voicePath && *step.voicePath) {
            channel = static_cast<SoundChannel*>(AllocBlock(sizeof(SoundChannel)));
            std::snprintf(channel->Path, sizeof channel->Path, "%s", step.voicePath);
            tag.Voice = channel;
        }
    }
    const int result = AppendBacklogCodes(log, step.code, step.voiceClass ? &tag : nullptr,
                                          start_forbidden, end_forbidden);
    // The channel can go right after the call, because the log holds the path as codes of its own;
    // the tests read those codes later.
    FreeBlock(channel);
    return result;
}

// Copies the codes from the buffer's start up to the count in use, so a comparison also catches
// codes too many or too few.
Codes written(const Backlog* log) {
    return Codes(log->Codes, log->Codes + BacklogCodeCount(log));
}

// Runs each case on a fresh log and compares the codes, the line count and the column. A line
// takes 20 characters, and voice blocks count for none of them.
TEST(BacklogAppend, CodesLineCountAndColumnFollowTheLineRules) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        Codes codes;
        int32_t lineCount;
        // Characters on the line still being filled; back to 0 once the 20th is written and its
        // break follows.
        int32_t column;
    };
    // In the expected codes 13 is the break after a full line, 10 a line end the caller gave, and
    // 9 the soft break beside a character that was moved. After 19 'A', an OpenQuote would be the
    // 20th, so 9 goes in first: LineCount becomes 1 and Column stays 0. After 20 'A' and their 13,
    // a Comma takes the place of the 13 and a 9 follows it, so LineCount stays 1.
    const Case cases[] = {
        {"19 characters stay on one open line", chars('A', 19), repeat('A', 19), 0, 19},
        {"the 20th character is followed by a wrap break", chars(Kana, 20),
         repeat(Kana, 20) + Codes{13}, 1, 0},
        {"the 21st character opens the second line", chars('A', 21),
         repeat('A', 20) + Codes{13, 'A'}, 1, 1},
        {"a line-end-forbidden 20th character moves behind a soft break",
         chars('A', 19) + chars(OpenQuote, 1), repeat('A', 19) + Codes{9, OpenQuote}, 1, 0},
        {"a line-end-forbidden character before the 20th place stays",
         chars(OpenQuote, 1) + chars('A', 1), Codes{OpenQuote, 'A'}, 0, 2},
        {"a line-start-forbidden character after a wrap joins the full line",
         chars('A', 20) + chars(Comma, 1), repeat('A', 20) + Codes{Comma, 9}, 1, 0},
        {"a line-start-forbidden character after a line end joins the ended line",
         {{'A'}, {10}, {Stop}},
         Codes{'A', Stop, 9},
         1,
         0},
        {"a line-start-forbidden first character is written as it is",
         {{CloseQuote}, {'A'}},
         Codes{CloseQuote, 'A'},
         0,
         2},
        {"a line-start-forbidden character after a soft break is not pulled back",
         chars('A', 19) + chars(OpenQuote, 1) + chars(Comma, 1),
         repeat('A', 19) + Codes{9, OpenQuote, Comma}, 1, 1},
        {"a line end right after a wrap replaces it", chars('A', 20) + chars(10, 1),
         repeat('A', 20) + Codes{10}, 1, 0},
        {"a line end right after a soft break replaces it",
         {{'A'}, {10}, {Comma}, {10}},
         Codes{'A', Comma, 10},
         1,
         0},
        {"two line ends give an empty line", {{'A'}, {10}, {10}}, Codes{'A', 10, 10}, 2, 0},
        {"the moved character does not count: the next line takes 20 more",
         chars('A', 19) + chars(OpenQuote, 1) + chars('B', 20),
         repeat('A', 19) + Codes{9, OpenQuote} + repeat('B', 20) + Codes{13}, 2, 0},
        {"a voice block comes before the character and takes no column",
         {{'A', "VOICE", "voice/v01.ogg"}},
         voice_block("VOICE", "voice/v01.ogg") + Codes{'A'},
         0,
         1},
        {"a voice alone writes only its block",
         {{0, "SE", "se/a.wav"}, {10}},
         voice_block("SE", "se/a.wav") + Codes{10},
         1,
         0},
        {"a voice without a channel has an empty path",
         {{0, "VOICE", nullptr}},
         Codes{16, 17} + bytes_of("VOICE") + Codes{17, 16},
         0,
         0},
        {"a voice block does not end the line being filled",
         chars('A', 19) + std::vector<Step>{{'B', "V", "x.ogg"}},
         repeat('A', 19) + voice_block("V", "x.ogg") + Codes{'B', 13}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BacklogPtr log = new_backlog();
        // ASSERT_EQ leaves the whole test function, so a refused append also skips the cases after
        // this one.
        for (const Step& step : c.steps)
            ASSERT_EQ(append(log.get(), step), 1);
        EXPECT_EQ(written(log.get()), c.codes);
        EXPECT_EQ(log->LineCount, c.lineCount);
        EXPECT_EQ(log->Column, c.column);
        EXPECT_EQ(log->Changed, 1);
    }
}

TEST(BacklogAppend, AnAppendThatDoesNotFitWholeIsRefusedAtTheBufferEnd) {
    BacklogPtr log = new_backlog();
    // A known pattern here shows a write past the last code; it is compared again at the end of
    // the test.
    log->CursorPending = 0x5A5A; // the field right behind the buffer
    // Moves the end of the text by hand so that three codes are free. The codes before it stay 0,
    // and the count still has to come out as the capacity less 3.
    log->WritePosition = log->Codes + BacklogCapacity - 3;
    // A voice block of 4 + 1 + 5 codes does not fit into 3: nothing of it is written.
    EXPECT_EQ(append(log.get(), {0, "V", "a.ogg"}), 0);
    EXPECT_EQ(BacklogCodeCount(log.get()), static_cast<size_t>(BacklogCapacity - 3));
    // The first free code is still 0, so the refused block did not leave even its opening 16
    // behind.
    EXPECT_EQ(log->Codes[BacklogCapacity - 3], 0);
    // A character needs room for itself and a possible wrap break.
    EXPECT_EQ(append(log.get(), {'A'}), 1);
    // 'A' took one of the three free codes and left two, just enough for 'B' and a possible wrap;
    // after 'B' one is left.
    EXPECT_EQ(append(log.get(), {'B'}), 1);
    EXPECT_EQ(append(log.get(), {'C'}), 0); // one code left: no room for a wrap behind it
    EXPECT_EQ(BacklogCodeCount(log.get()), static_cast<size_t>(BacklogCapacity - 1));
    EXPECT_EQ(log->Codes[BacklogCapacity - 1], 0);
    // Puts the next character in the 20th place, and the line below frees two codes, so that the
    // wrap is really written and not just allowed for.
    log->Column = 19;
    log->WritePosition = log->Codes + BacklogCapacity - 2;
    EXPECT_EQ(append(log.get(), {'C'}), 1); // the 20th character and its wrap fill the buffer
    EXPECT_EQ(log->WritePosition, log->Codes + BacklogCapacity);
    EXPECT_EQ(log->Codes[BacklogCapacity - 1], 13);
    // A line end normally takes the place of a wrap right before it, yet with the buffer full it
    // is refused too and the 13 stays.
    EXPECT_EQ(append(log.get(), {10}), 0);
    EXPECT_EQ(log->CursorPending, 0x5A5A);
}

// For tests that go through InitBacklog and the global TheBacklog. Each test runs in a folder of
// its own, because System.ini is written and read by a path relative to the current folder; a test
// calls WriteIni before InitBacklog.
class BacklogFolder : public testing::Test {
  protected:
    void SetUp() override {
        // Has to be read before the current folder changes, as TearDown returns to it.
        previous_ = std::filesystem::current_path();
        folder_ = folderGuard_.Make("backlog");
        std::filesystem::current_path(folder_);
        std::filesystem::create_directories("system");
        // Set for each test, since appends are refused in the system screen state and some tests
        // leave the engine in it.
        Core.EngineState = StateRunning;
    }
    // Frees the log even when an ASSERT ended the test early; FreeBacklog just returns 0 when
    // there is none. The current folder is changed back here, before folderGuard_ is destroyed
    // with the fixture.
    void TearDown() override {
        FreeBacklog();
        std::filesystem::current_path(previous_);
    }
    static void WriteIni(const std::string& text) {
        testsupport::WriteFile("system/System.ini", text);
    }
    std::filesystem::path previous_;
    std::string folder_;
    testsupport::TempFolder folderGuard_;
};

// "[バックログ]" in Shift-JIS.
const std::string BacklogSection = "[\x83\x6F\x83\x62\x83\x4E\x83\x8D\x83\x4F]\r\n";

// Without System.ini start-up fails and leaves TheBacklog null, and freeing then reports 0. With
// the file there, the log starts empty and ready.
TEST_F(BacklogFolder, StartUpNeedsSystemIniAndReadsTheScript) {
    EXPECT_EQ(InitBacklog(), 0);
    EXPECT_EQ(TheBacklog, nullptr);
    EXPECT_EQ(FreeBacklog(), 0);
    // The section before it has a script key as well, so the path is right only if the key is
    // looked up in the backlog's own section.
    WriteIni("[other]\r\nscript=no.txt\r\n" + BacklogSection + "script=system/backlog.txt\r\n");
    ASSERT_EQ(InitBacklog(), 1);
    ASSERT_NE(TheBacklog, nullptr);
    EXPECT_EQ(TheBacklog->Ready, 1);
    EXPECT_STREQ(TheBacklog->ScriptPath, "system/backlog.txt");
    EXPECT_EQ(TheBacklog->LastDragX, BacklogNoDrag);
    EXPECT_EQ(BacklogCodeCount(TheBacklog), 0u);
    EXPECT_EQ(FreeBacklog(), 1);
    EXPECT_EQ(TheBacklog, nullptr);
}

TEST_F(BacklogFolder, NothingIsAppendedWhileASystemScreenRuns) {
    WriteIni(BacklogSection);
    ASSERT_EQ(InitBacklog(), 1);
    Core.EngineState = StateSystemScreen;
    EXPECT_EQ(AppendBacklog('A', nullptr), 0);
    EXPECT_EQ(BacklogCodeCount(TheBacklog), 0u);
    // A refused append does not mark the log as changed either.
    EXPECT_EQ(TheBacklog->Changed, 0);
    Core.EngineState = StateRunning;
    EXPECT_EQ(AppendBacklog('A', nullptr), 1);
    EXPECT_EQ(AppendBacklog(10, nullptr), 1);
    EXPECT_EQ(written(TheBacklog), (Codes{'A', 10}));
}

TEST_F(BacklogFolder, ResetEmptiesTheBufferAndTheView) {
    WriteIni(BacklogSection);
    ASSERT_EQ(InitBacklog(), 1);
    for (int i = 0; i < 45; ++i)
        ASSERT_EQ(AppendBacklog('A', nullptr), 1);
    // These fields are given values other than their start values by hand, so the checks after the
    // reset can tell that it cleared them.
    TheBacklog->Visible = 1;
    TheBacklog->ScrollOffset = -1;
    TheBacklog->RowHasVoice[3] = 1;
    ASSERT_EQ(ResetBacklog(), 1);
    EXPECT_EQ(BacklogCodeCount(TheBacklog), 0u);
    // The 45 characters and their two wraps took 47 codes, so 50 covers all that was written. The
    // codes themselves must be 0 again; moving WritePosition back would not be enough.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(TheBacklog->Codes[i], 0) << i;
    EXPECT_EQ(TheBacklog->LineCount, 0);
    EXPECT_EQ(TheBacklog->Column, 0);
    EXPECT_EQ(TheBacklog->ScrollOffset, 0);
    EXPECT_EQ(TheBacklog->Visible, 0);
    EXPECT_EQ(TheBacklog->Changed, 0);
    EXPECT_EQ(TheBacklog->RowHasVoice[3], 0);
}

TEST_F(BacklogFolder, ExpressionsReadTheLinesHeldAndTheScrollOffset) {
    WriteIni(BacklogSection);
    ASSERT_EQ(InitBacklog(), 1);
    for (int i = 0; i < 45; ++i) // two wraps, five characters on the third line
        ASSERT_EQ(AppendBacklog('A', nullptr), 1);
    // Ends the third line, so LineCount is 3 with nothing open behind it and BacklogRow gives 3.
    // The 'B' appended later opens a fourth line, which counts although LineCount is still 3.
    ASSERT_EQ(AppendBacklog(10, nullptr), 1);
    TheBacklog->ScrollOffset = -2;
    // Keeps values of $rows and $line from an earlier test from passing for results of this one.
    ClearGlobalVariables();
    double rows = 0;
    double line = 0;
    EvaluateExpression(nullptr, nullptr, "$rows=BacklogRow(0)");
    EvaluateExpression(nullptr, nullptr, "$line=BacklogLine(0)");
    ASSERT_EQ(GetVariableNumber("$rows", &rows), 1);
    ASSERT_EQ(GetVariableNumber("$line", &line), 1);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(line, -2);
    // A line begun after the last line end is held too, before its own end comes.
    ASSERT_EQ(AppendBacklog('B', nullptr), 1);
    EvaluateExpression(nullptr, nullptr, "$rows=BacklogRow(0)");
    ASSERT_EQ(GetVariableNumber("$rows", &rows), 1);
    EXPECT_EQ(rows, 4);
}

// Runs one statement through the dispatcher in a bare running block.
void RunStatement(const std::string& text) {
    ScriptBlock block;
    ScriptContext context;
    // Every field not set below is 0 for the dispatcher. The cast to void* lets memset take a type
    // the compiler may not count as trivial.
    std::memset(static_cast<void*>(&block), 0, sizeof block);
    std::memset(static_cast<void*>(&context), 0, sizeof context);
    block.InUse = 1;
    block.State = BlockRunning;
    block.RunMode = RunModeNormal;
    block.Kind = BlockKindChapter;
    block.ProcessThread = -1;
    block.Event = plat::CreateEvent(0);
    context.Running = 1;
    const char* cursor = text.c_str();
    // EXPECT_EQ rather than ASSERT_EQ, so that the event is closed below even when the statement
    // fails.
    EXPECT_EQ(DispatchKeywordOnly(&block, &context, &cursor), 1) << text;
    plat::CloseHandle(block.Event);
}

TEST_F(BacklogFolder, SetBacklogWritesTheVoiceThenTheLineAndClearBacklogEmptiesIt) {
    WriteIni(BacklogSection);
    ASSERT_EQ(InitBacklog(), 1);
    struct Case {
        const char* what;
        std::string statement;
        Codes codes;
    };
    const std::string kana = "\x82\xA0"; // a double-byte character is one code
    // The voice block comes first, then the text with a line end of 10. An empty text adds neither
    // codes nor that 10, and the word "null" as the voice means no voice, so its class is dropped
    // too.
    const Case cases[] = {
        {"text with a voice and its class",
         "SetBacklog(\"A" + kana + "\", \"v/01.ogg\", \"VOICE\");",
         voice_block("VOICE", "v/01.ogg") + Codes{'A', 0x82A0, 10}},
        {"a NULL voice adds the text alone", "SetBacklog(\"AB\", \"null\", \"VOICE\");",
         Codes{'A', 'B', 10}},
        {"an empty text adds the voice alone", "SetBacklog(\"\", \"v.ogg\", \"\");",
         voice_block("", "v.ogg")},
        {"a voice without its class", "SetBacklog(\"C\", \"v.ogg\");",
         voice_block("", "v.ogg") + Codes{'C', 10}},
        {"a long class is cut to 63 bytes",
         "SetBacklog(\"\", \"v.ogg\", \"" + std::string(70, 'c') + "\");",
         voice_block(std::string(63, 'c'), "v.ogg")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the log between cases, as they all share TheBacklog.
        ResetBacklog();
        RunStatement(c.statement);
        EXPECT_EQ(written(TheBacklog), c.codes);
    }
    RunStatement("ClearBacklog();");
    EXPECT_EQ(BacklogCodeCount(TheBacklog), 0u);
    // The state is checked for statements as well: neither the voice nor the text may get through.
    Core.EngineState = StateSystemScreen;
    RunStatement("SetBacklog(\"A\", \"v.ogg\", \"V\");");
    EXPECT_EQ(BacklogCodeCount(TheBacklog), 0u);
}

// Little-endian record bytes.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    // The lowest byte goes first, so 24 becomes 24, 0, 0, 0 whatever the byte order of the
    // machine.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Builds the bytes of a save record: a header of 20 bytes (four letters and four 32-bit words),
// then two bytes for each code. The length in an intact record counts the header too. All header
// values are written as given, never worked out from the codes, so a test can make them disagree.
std::vector<uint8_t> record_of(uint32_t length, uint32_t column, uint32_t lineCount,
                               const Codes& codes) {
    std::vector<uint8_t> out{'Q', 'M', 'S', 'B'};
    put_u32(out, 0xF1F25BC5u);
    put_u32(out, length);
    put_u32(out, column);
    put_u32(out, lineCount);
    for (uint16_t c : codes) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

// Saves a log with a voice, a wrap, a line end and an open line, compares the record byte for
// byte, then restores it over other text.
TEST_F(BacklogFolder, SavedRecordRestoresTheSameCodesColumnAndLineCount) {
    WriteIni(BacklogSection);
    ASSERT_EQ(InitBacklog(), 1);
    VoiceTag tag{};
    std::snprintf(tag.Class, sizeof tag.Class, "VOICE");
    // Code 0 with a tag writes the voice block alone; the tag has no channel, so the path is
    // empty.
    ASSERT_EQ(AppendBacklog(0, &tag), 1);
    for (int i = 0; i < 23; ++i)
        ASSERT_EQ(AppendBacklog(Kana, nullptr), 1);
    ASSERT_EQ(AppendBacklog(10, nullptr), 1);
    ASSERT_EQ(AppendBacklog('Z', nullptr), 1);
    const Codes before = written(TheBacklog);
    const Codes expected = Codes{16, 17} + bytes_of("VOICE") + Codes{17, 16} + repeat(Kana, 20) +
                           Codes{13} + repeat(Kana, 3) + Codes{10, 'Z'};
    ASSERT_EQ(before, expected);

    uint32_t size = 0;
    uint8_t* record = BuildBacklogSaveRecord(&size);
    ASSERT_NE(record, nullptr);
    // The record is copied because the caller owns the block and frees it at once, while the bytes
    // are needed again for the restore.
    const std::vector<uint8_t> bytes(record, record + size);
    FreeBlock(record);
    // The 35 expected codes give a length of 20 + 70 = 90. Column is 1 for the 'Z', and the line
    // count is 2 for the wrap and the line end.
    EXPECT_EQ(bytes, record_of(20 + 2 * static_cast<uint32_t>(expected.size()), 1, 2, expected));

    ASSERT_EQ(ResetBacklog(), 1);
    // Leaves a code in the log, so the restore must replace the content rather than add to it.
    ASSERT_EQ(AppendBacklog('X', nullptr), 1);
    ASSERT_EQ(RestoreBacklog(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
    EXPECT_EQ(written(TheBacklog), expected);
    EXPECT_EQ(TheBacklog->Column, 1);
    EXPECT_EQ(TheBacklog->LineCount, 2);
    // Appends go on behind the restored codes.
    ASSERT_EQ(AppendBacklog('Y', nullptr), 1);
    EXPECT_EQ(written(TheBacklog), expected + Codes{'Y'});
}

// Feeds records whose header and codes disagree to RestoreBacklog. A refusal returns 0 and must
// leave the log as it was; an accepted record gives only whole codes and voice blocks, with a line
// count that fits them.
TEST_F(BacklogFolder, HostileRecordsAreRefusedOrClamped) {
    WriteIni(BacklogSection);
    ASSERT_EQ(InitBacklog(), 1);
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
        int result;
        Codes codes; // after the restore; the refusals keep the "kept" line
        int32_t lineCount;
        int32_t column;
    };
    // What the loop below appends before each restore: one ended line, hence line count 1 and
    // column 0 for the refused records.
    const Codes kept{'k', 10};
    const std::vector<uint8_t> headerOnly = record_of(20, 0, 0, {});
    // The column is taken from the record and only limited, so 3 comes back even after a final 10.
    // The line count is worked out from the codes that were kept: 13, 9, 10 and 10 outside voice
    // blocks make 4, whatever the header says. An odd length of 25 leaves 5 bytes after the
    // header, which is two codes and a half.
    const Case cases[] = {
        {"a record shorter than its header is refused",
         std::vector<uint8_t>(headerOnly.begin(), headerOnly.begin() + 11), 0, kept, 1, 0},
        {"a record whose first byte is 0 is refused",
         [] {
             auto r = record_of(24, 0, 1, {'A', 10});
             r[0] = 0;
             return r;
         }(),
         0, kept, 1, 0},
        {"a length past the record's end reads only the bytes at hand",
         record_of(0xFFFFFFF0u, 3, 1, {'A', 'B', 10}), 1, Codes{'A', 'B', 10}, 1, 3},
        {"a length below the header restores an empty buffer", record_of(7, 0, 4, {'A', 10}), 1,
         Codes{}, 0, 0},
        {"an odd length drops the half code", record_of(20 + 5, 2, 0, {'A', 'B', 'C'}), 1,
         Codes{'A', 'B'}, 0, 2},
        {"column 99 is clamped to 20", record_of(26, 99, 0, {'A', 'B', 'C'}), 1,
         Codes{'A', 'B', 'C'}, 0, 20},
        {"a huge line count is recounted from the codes",
         record_of(38, 0, 0x7FFFFFFF, {'A', 13, 'B', 9, 'C', 10, 'D', 10, 'E'}), 1,
         Codes{'A', 13, 'B', 9, 'C', 10, 'D', 10, 'E'}, 4, 0},
        {"breaks inside a voice block are not lines",
         record_of(38, 0, 9, Codes{16, 17, 10, 17, 13, 9, 16, 'A', 10}), 1,
         Codes{16, 17, 10, 17, 13, 9, 16, 'A', 10}, 1, 0},
        {"a voice block cut off by the record's end is dropped",
         record_of(32, 0, 0, Codes{'A', 10, 16, 17} + bytes_of("VO")), 1, Codes{'A', 10}, 1, 0},
        {"the codes stop at a 0 code", record_of(30, 0, 0, Codes{'A', 10, 0, 'B', 10}), 1,
         Codes{'A', 10}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetBacklog();
        ASSERT_EQ(AppendBacklog('k', nullptr), 1);
        ASSERT_EQ(AppendBacklog(10, nullptr), 1);
        // A heap copy of exactly the record's bytes, so a read past them is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.record.size()]);
        std::memcpy(exact.get(), c.record.data(), c.record.size());
        // The size passed is that of the bytes at hand, which in several cases is not the length
        // written in the header.
        EXPECT_EQ(RestoreBacklog(exact.get(), static_cast<uint32_t>(c.record.size())), c.result);
        EXPECT_EQ(written(TheBacklog), c.codes);
        EXPECT_EQ(TheBacklog->LineCount, c.lineCount);
        EXPECT_EQ(TheBacklog->Column, c.column);
    }
    // A null record is refused even when the size claims there are bytes.
    EXPECT_EQ(RestoreBacklog(nullptr, 100), 0);
}

// Restores ten codes more than the buffer holds and checks that it ends exactly full, with the
// field behind it unchanged.
TEST_F(BacklogFolder, ARecordLongerThanTheBufferFillsItAndNoMore) {
    WriteIni(BacklogSection);
    ASSERT_EQ(InitBacklog(), 1);
    const size_t n = static_cast<size_t>(BacklogCapacity) + 10;
    Codes codes(n, 'A');
    // Makes every 20th code a wrap, at index 19, 39 and so on, so each line is 19 characters and
    // its break.
    for (size_t i = 19; i < n; i += 20)
        codes[i] = 13;
    const std::vector<uint8_t> record = record_of(20 + 2 * static_cast<uint32_t>(n), 0, 0, codes);
    TheBacklog->CursorPending = 0x5A5A;
    ASSERT_EQ(RestoreBacklog(record.data(), static_cast<uint32_t>(record.size())), 1);
    EXPECT_EQ(TheBacklog->WritePosition, TheBacklog->Codes + BacklogCapacity);
    // Only breaks among the codes that fitted count: 40 codes, for example, would hold those at 19
    // and 39, which is 40 / 20 = 2. The header's line count of 0 is not used.
    EXPECT_EQ(TheBacklog->LineCount, BacklogCapacity / 20);
    EXPECT_EQ(TheBacklog->CursorPending, 0x5A5A);
    EXPECT_EQ(AppendBacklog('A', nullptr), 0);
}

} // namespace
