// Script loader: blocks, kinds, names, parameters, bodies, skip ranges, <PRE> labels, includes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/system_settings.h"
#include "scripting/read_progress.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "scripting/script_variable.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

using namespace q2;

namespace {

// Shift-JIS characters whose trail byte is a backslash or a brace.
const std::string kSo = "\x83\x5C";   // katakana so
// The lead byte (here 0x95) makes the 0x5C after it part of one character, so a scanner has to
// step over both bytes. These constants are joined to other text with + because a hex escape takes
// in whatever hex digits follow it in the same literal.
const std::string kHyo = "\x95\x5C";  // hyou
const std::string kPlus = "\x81\x7B"; // full-width plus
const std::string kPm = "\x81\x7D";   // plus-minus
const std::string kFwSpace = "\x81\x40";

// Fixture for tests that load real files. It shares process-wide state with the loader:
// Settings.CurrentPath is pointed at a new temporary folder, and the contexts hang off the global
// MainScriptContext. Both are put back in TearDown, so that one test's contexts and folder do not
// reach the next.
class LoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = folderGuard_.Make("scr-loader");
        ASSERT_FALSE(folder_.empty());
        // The trailing slash is needed: a script name is appended to CurrentPath as it stands, so
        // without it "main.s" would become part of the folder's name.
        std::snprintf(Settings.CurrentPath, sizeof(Settings.CurrentPath), "%s/", folder_.c_str());
        Core.EngineState.store(0);
    }
    void TearDown() override {
        // The loop ends only because FreeContext unlinks the context it frees, which brings the
        // next one to NextContext. The followers go first, while the head they hang from is still
        // in place.
        while (MainScriptContext.NextContext)
            FreeContext(MainScriptContext.NextContext);
        // The head is a global object and not an allocated one, so InUse and not a null pointer
        // tells whether a load left it occupied.
        if (MainScriptContext.InUse)
            FreeContext(&MainScriptContext);
        Settings.CurrentPath[0] = 0;
    }
    void Write(const std::string& name, const std::string& text) {
        testsupport::WriteFile(folder_ + "/" + name, text);
    }
    // Loads from the test's folder. A null entry asks for no particular block, so a file without a
    // chapter or scene of a given name still loads.
    ScriptContext* Load(const std::string& name, const char* entry = nullptr) {
        return LoadScriptContext(name.c_str(), entry, nullptr);
    }
    std::string folder_;
    testsupport::TempFolder folderGuard_;
};

// Gathers the blocks in list order, which the tests index directly. The first block is a member of
// the context and exists even when nothing was loaded, hence the InUse check.
std::vector<ScriptBlock*> Blocks(ScriptContext* c) {
    std::vector<ScriptBlock*> out;
    for (ScriptBlock* b = &c->FirstBlock; b; b = b->NextBlock)
        if (b->InUse)
            out.push_back(b);
    return out;
}

// Offset of a position inside the file text of slot `slot`.
long Off(ScriptContext* c, const char* pos, int slot = 0) {
    // The position must point into the buffer of that very slot, since the result is a pointer
    // difference. A block of an included or added file needs its own slot number; null gives -1.
    return pos ? static_cast<long>(pos - c->Files[slot].DataBuffer) : -1;
}

// Offset of the first match at or after `from`, or -1. Expected positions are computed from the
// script text this way, so the text sought must be present and its first match must be the one
// meant.
long Find(const std::string& text, const std::string& what, size_t from = 0) {
    size_t at = text.find(what, from);
    return at == std::string::npos ? -1 : static_cast<long>(at);
}

// The used ranges stand at the front of the table and the first null start ends them. A full table
// has no such null, so the count is also bounded by SkipRangeCount.
int SkipCount(const ScriptBlock* b) {
    int n = 0;
    while (n < SkipRangeCount && b->SkipStart[n])
        ++n;
    return n;
}

} // namespace

// Loads one script that holds each kind of block and compares the whole block table with offsets
// worked out from the text. The commented and quoted "scene ... {" and the word "scenery", which
// merely begins like a keyword, must yield no block, which leaves five.
TEST_F(LoaderTest, BlockTableMatchesKindsNamesParametersBodiesAndRanges) {
    const std::string text = "// scene commented {\r\n"
                             "chapter main {\r\n"
                             "  \"scene quoted {\" ;\r\n"
                             "  begin: go;\r\n"
                             "  scene inner {\r\n"
                             "    x;\r\n"
                             "  }\r\n"
                             "  <PRE talk>\r\n"
                             "  [first]  one {a;}\r\n{b;}\r\n"
                             "  [second]" +
                             kFwSpace +
                             "two\r\n"
                             "  </PRE>\r\n"
                             "  end;\r\n"
                             "}\r\n"
                             "function add(\"$t\", $n) {\r\n  r;\r\n}\r\n"
                             "scenery x {}\r\n"
                             "cut c1 {}\r\n";
    Write("main.s", text);
    ScriptContext* c = Load("main.s", "main");
    ASSERT_NE(c, nullptr);
    std::vector<ScriptBlock*> b = Blocks(c);
    ASSERT_EQ(b.size(), 5u);

    struct Row {
        BlockKind kind;
        const char* name;
        std::string open; // text whose last byte is the block's '{'
        std::string close;
    };
    // Rows stand in list order: the chapter, then what is nested in it, then the later
    // definitions. The anonymous row opens at "one {" but closes at "{b;}", because two brace
    // groups parted only by a line end form a single block.
    const Row rows[] = {
        {BlockKindChapter, "main", "chapter main {", "  end;\r\n}"},
        {BlockKindScene, "inner", "scene inner {", "    x;\r\n  }"},
        {BlockKindAnonymous, "", "one {", "{b;}"},
        {BlockKindFunction, "add", "$n) {", "  r;\r\n}"},
        {BlockKindCut, "c1", "cut c1 {", "cut c1 {}"},
    };
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(b[i]->Kind, rows[i].kind);
        EXPECT_STREQ(b[i]->BlockName, rows[i].name);
        EXPECT_EQ(b[i]->FileIndex, 0);
        // `open` is the offset just past the '{', while `close` is the offset of the '}' itself.
        long open = Find(text, rows[i].open) + static_cast<long>(rows[i].open.size());
        long close = Find(text, rows[i].close) + static_cast<long>(rows[i].close.size()) - 1;
        EXPECT_EQ(Off(c, b[i]->BodyStart), open);
        EXPECT_EQ(Off(c, b[i]->Cursor), open);
        EXPECT_EQ(Off(c, b[i]->ResumePos), open);
        // BodyEnd is the last byte before the '}'. For the empty "cut c1 {}" starting at offset n,
        // BodyStart is n+8 and BodyEnd is n+7, so an empty body ends one byte before it starts.
        EXPECT_EQ(Off(c, b[i]->BodyEnd), close - 1);
        EXPECT_STREQ(b[i]->ObjectFolder, "");
    }
    EXPECT_EQ(c->EntryBlock, b[0]);
    // begin: of the chapter; the others begin at their body.
    EXPECT_EQ(Off(c, b[0]->BeginPos), Find(text, "begin:") + 6);
    EXPECT_EQ(b[1]->BeginPos, b[1]->BodyStart);

    // Quotes in the parameter list mark a text parameter and are not kept in its name; a bare name
    // is a number parameter.
    ASSERT_EQ(b[3]->ParamCount, 2);
    EXPECT_EQ(b[3]->ParamKinds[0], ParamKindText);
    EXPECT_STREQ(b[3]->ParamNames[0], "$t");
    EXPECT_EQ(b[3]->ParamKinds[1], ParamKindNumber);
    EXPECT_STREQ(b[3]->ParamNames[1], "$n");

    // Nested definitions first, then the <PRE> section.
    ASSERT_EQ(SkipCount(b[0]), 2);
    EXPECT_EQ(Off(c, b[0]->SkipStart[0]), Find(text, "scene inner"));
    // "    x;\r\n  }" is 11 bytes, so adding 10 lands on the '}' itself. The range of a <PRE>
    // section ends differently: adding 6 to "</PRE>" gives the position just past its '>'.
    EXPECT_EQ(Off(c, b[0]->SkipEnd[0]), Find(text, "    x;\r\n  }") + 10);
    EXPECT_EQ(Off(c, b[0]->SkipStart[1]), Find(text, "<PRE"));
    EXPECT_EQ(Off(c, b[0]->SkipEnd[1]), Find(text, "</PRE>") + 6);
    EXPECT_EQ(SkipCount(b[1]), 0);

    const PreTextEntry* e = b[0]->PreTexts;
    ASSERT_NE(e, nullptr);
    // SectionIndex is the section's place in the skip table. The nested scene holds range 0, so
    // the <PRE> is 1, and EnterPreText further down finds an entry for 1 but none for 0.
    EXPECT_EQ(e->SectionIndex, 1);
    EXPECT_STREQ(e->SectionName, "talk");
    EXPECT_STREQ(e->Label, "first");
    EXPECT_EQ(Off(c, e->TextStart), Find(text, "one {"));
    // TextEnd is the byte before the next '[', so the line end and the indentation in front of
    // that label still count as part of the first text. At the start, by contrast, the two blanks
    // after ']' are left out.
    EXPECT_EQ(Off(c, e->TextEnd), Find(text, "[second]") - 1);
    e = e->NextEntry;
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Label, "second");
    // A full-width space after ']' starts the text.
    EXPECT_EQ(Off(c, e->TextStart), Find(text, kFwSpace + "two"));
    EXPECT_EQ(Off(c, e->TextEnd), Find(text, "</PRE>") - 1);
    EXPECT_EQ(e->NextEntry, nullptr);
    EXPECT_EQ(e->PrevEntry, b[0]->PreTexts);

    // Jumping over the section names it and its first label.
    EXPECT_EQ(EnterPreText(b[0]->PreTexts, 0), 0);
    // This call has to come before the two reads below, as it is what fills both variables. The
    // label is stored with an "@" in front, so "first" reads back as "@first".
    ASSERT_EQ(EnterPreText(b[0]->PreTexts, 1), 1);
    char value[VariableTextSize];
    ASSERT_EQ(GetVariableText("$SYSTEM_present_preprocess", value, sizeof(value)), 1);
    EXPECT_STREQ(value, "talk");
    ASSERT_EQ(GetVariableText("$SYSTEM_present_text", value, sizeof(value)), 1);
    EXPECT_STREQ(value, "@first");
}

TEST_F(LoaderTest, TrailBytesOfBackslashAndBracesOpenAndCloseNothing) {
    // Unquoted and quoted texts, comments, names and labels holding so, hyou, plus and
    // plus-minus: a byte-wise scan would take their trail bytes for '\', '{' or '}'.
    const std::string text = "\r\nscene a" + kPlus +
                             " {\r\n"
                             "  Print(\"" +
                             kSo +
                             "\");\r\n"
                             "  Print(\"" +
                             kHyo +
                             "\");\r\n"
                             "  Print(" +
                             kPlus + kPm + kPm +
                             ");\r\n"
                             "  // " +
                             kPlus + kPlus +
                             "\r\n"
                             "  /* " +
                             kPm +
                             " */\r\n"
                             "  <PRE s" +
                             kPlus +
                             ">\r\n"
                             "  [l" +
                             kPm + "]" + kPlus + "text" + kPm + kSo +
                             "\r\n"
                             "  </PRE>\r\n"
                             "}\r\n"
                             "scene b {\r\n  \"" +
                             kSo + "\" }\r\n";
    Write("sjis.s", text);
    ScriptContext* c = Load("sjis.s", "b");
    ASSERT_NE(c, nullptr);
    std::vector<ScriptBlock*> b = Blocks(c);
    ASSERT_EQ(b.size(), 2u); // no anonymous block from the label text
    EXPECT_EQ(std::string(b[0]->BlockName), "a" + kPlus);
    EXPECT_EQ(Off(c, b[0]->BodyEnd), Find(text, "}\r\nscene b") - 1);
    EXPECT_STREQ(b[1]->BlockName, "b");
    // The text ends in "}\r\n", which puts the '}' at size-3 and the last body byte, a blank, at
    // size-4. If the trail byte of so escaped the closing quote, the text would run on and this
    // brace would not be found.
    EXPECT_EQ(Off(c, b[1]->BodyEnd), static_cast<long>(text.size()) - 4);
    ASSERT_NE(b[0]->PreTexts, nullptr);
    EXPECT_EQ(std::string(b[0]->PreTexts->SectionName), "s" + kPlus);
    EXPECT_EQ(std::string(b[0]->PreTexts->Label), "l" + kPm);
}

// Of the eight definitions four count. A line end or tab before the keyword is enough, and a
// full-width space may follow it, but a full-width space in front does not free it: "afterWide" is
// missing from the result. The braces of the ignored ones make no anonymous blocks either.
TEST_F(LoaderTest, KeywordsAreRecognisedAtTheFirstByteOrAfterABlankOutsideTextsAndComments) {
    const std::string text = "scene first {}\r\n" // the text's first byte opens a block too
                             "xscene glued {}\r\n"
                             "\"scene quoted {}\"\r\n"
                             "/* scene commented {} */\r\n"
                             "//\r\nscene afterComment {}\r\n"
                             " scene" +
                             kFwSpace + "wide {}\r\n" + kFwSpace +
                             "scene afterWide {}\r\n"
                             "\tcut tabbed {}\r\n";
    Write("kw.s", text);
    ScriptContext* c = Load("kw.s");
    ASSERT_NE(c, nullptr);
    std::vector<std::string> names;
    for (ScriptBlock* b : Blocks(c))
        names.push_back(b->BlockName);
    EXPECT_EQ(names, (std::vector<std::string>{"first", "afterComment", "wide", "tabbed"}));
}

TEST_F(LoaderTest, AFileThatBeginsWithItsChapterOrACommentStartsAtTheChapter) {
    const std::string body = "chapter main\r\n{\r\n\t$x = 1;\r\n}\r\n";
    // The first round puts the keyword at offset 0 with nothing before it; the second puts a
    // comment line there instead.
    for (const std::string& text : {body, "// lead\r\n" + body}) {
        SCOPED_TRACE(text.substr(0, 12));
        Write("first.s", text);
        ScriptContext* c = Load("first.s", "main");
        ASSERT_NE(c, nullptr);
        std::vector<ScriptBlock*> blocks = Blocks(c);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_STREQ(blocks[0]->BlockName, "main");
        EXPECT_EQ(blocks[0]->Kind, BlockKindChapter);
        EXPECT_EQ(Off(c, blocks[0]->BodyStart), Find(text, "{") + 1);
        // The context is released inside the loop so that the second round does not load beside
        // the first one.
        FreeContext(c);
    }
}

// The search for "begin:" runs over the raw bytes of the body and heeds neither quotes nor
// nesting. What it does require is a blank or line end after the colon; without a match BeginPos
// falls back to BodyStart.
TEST_F(LoaderTest, TheFirstBeginLabelOfTheBodyCountsWhereverItStands) {
    const std::string text =
        "\r\nscene quoted {\r\n  Print(\"begin: now\");\r\n  begin: y;\r\n}\r\n"
        "scene outer {\r\n"
        "  cut inner {\r\n begin:\r\n x;\r\n }\r\n"
        "  begin: y;\r\n"
        "}\r\n"
        "scene glued {\r\n begin:x;\r\n}\r\n";
    Write("begin.s", text);
    ScriptContext* c = Load("begin.s");
    ASSERT_NE(c, nullptr);
    std::vector<ScriptBlock*> b = Blocks(c);
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(Off(c, b[0]->BeginPos), Find(text, "begin: now") + 6); // inside a string
    // " begin:" is seven bytes with its leading blank, so this is the position just after the
    // colon of the inner cut's label.
    long nested = Find(text, " begin:\r\n x;") + 7;
    // The outer scene has a "begin:" of its own further down, but the one in the nested cut comes
    // first in its body and is taken for both blocks.
    EXPECT_EQ(Off(c, b[1]->BeginPos), nested); // inside the nested block
    EXPECT_EQ(Off(c, b[2]->BeginPos), nested);
    EXPECT_EQ(b[3]->BeginPos, b[3]->BodyStart); // "begin:" glued to the next word
}

// A refused file says what was wrong with it, and where; a fault of a file it includes is none
// of its own.
TEST_F(LoaderTest, MalformedFilesAreRejected) {
    const struct {
        const char* name;
        std::string text;
        const char* entry;
        const char* fault;
    } cases[] = {
        {"no closing brace", "\r\nscene a {\r\n  x;\r\n", nullptr,
         "the block a is not closed by a \"}\" (line 2)"},
        {"no opening brace", "// b\r\n\r\nscene a\r\n  x;\r\n", nullptr,
         "the block a has no \"{\" (line 3)"},
        {"pre without end", "\r\nscene a {\r\n <PRE p>\r\n [l] t\r\n}\r\n", nullptr,
         "the block a has a <PRE> that is not whole (line 3)"},
        {"function name at the end", "\r\nfunction ", nullptr,
         "it ends before the block's name (line 2)"},
        {"include at the end", "#include   \r\n", nullptr, "an #include names no file"},
        {"no such entry", "\r\nscene a {}\r\n", "main", "it has no chapter or scene main"},
        {"entry is a cut", "\r\ncut main {}\r\n", "main", "it has no chapter or scene main"},
        {"a broken include", "#include \"broken.s\"\r\nscene a {}\r\n", "main",
         "it has no chapter or scene main"},
    };
    // Written before the loop because the last case includes it. Its missing brace must not show
    // up in that case's fault text, which speaks only of the entry that was not found.
    Write("broken.s", "\r\nscene b {\r\n");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Write("bad.s", k.text);
        EXPECT_EQ(Load("bad.s", k.entry), nullptr);
        EXPECT_STREQ(LastScriptLoadFault(), k.fault);
        // A refused load must hand its context back; otherwise the head would stay occupied.
        EXPECT_EQ(MainScriptContext.InUse, 0);
    }
    EXPECT_EQ(Load("missing.s"), nullptr);
    // A file that cannot be found leaves an empty fault text, and the text of the last refused
    // case above must be gone as well.
    EXPECT_STREQ(LastScriptLoadFault(), "");
    EXPECT_EQ(LoadScriptContext("", nullptr, nullptr), nullptr);
    Write("good.s", "#include \"broken.s\"\r\nchapter main {}\r\n");
    EXPECT_NE(Load("good.s", "main"), nullptr);
    EXPECT_STREQ(LastScriptLoadFault(), "");
}

// The four lengths are the longest that come through whole. The next test adds a single byte to
// each and sees it dropped.
TEST_F(LoaderTest, NamesThatJustFitAreKept) {
    std::string name(255, 'n');
    std::string param(63, 'p');
    std::string section(127, 's');
    std::string label(127, 'l');
    Write("fit.s", "\r\nscene " + name + " {}\r\nfunction f(" + param + ") {}\r\n" +
                       "scene p {\r\n <PRE " + section + ">\r\n [" + label +
                       "] t\r\n</PRE>\r\n}\r\n");
    ScriptContext* c = Load("fit.s");
    ASSERT_NE(c, nullptr);
    std::vector<ScriptBlock*> b = Blocks(c);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(std::string(b[0]->BlockName), name);
    EXPECT_EQ(std::string(b[1]->ParamNames[0]), param);
    ASSERT_NE(b[2]->PreTexts, nullptr);
    EXPECT_EQ(std::string(b[2]->PreTexts->SectionName), section);
    EXPECT_EQ(std::string(b[2]->PreTexts->Label), label);
}

// Longer names are cut where their fields end (255, 63, 127 and 127 bytes), and the file
// loads: two names that differ only past the cut name the same block.
TEST_F(LoaderTest, OverlongNamesAreCutWhereTheirFieldsEnd) {
    // `field` is both the kept length and the mark of which name is tested. Section and label
    // share 127, so there the letter tells them apart.
    const struct {
        const char* name;
        size_t field;
        char letter;
    } fields[] = {
        {"block", 255, 'n'}, {"parameter", 63, 'p'}, {"section", 127, 's'}, {"label", 127, 'l'}};
    for (const auto& k : fields) {
        SCOPED_TRACE(k.name);
        for (size_t extra : {1u, 2u, 40u, 300u}) {
            const std::string kept(k.field, k.letter);
            // The surplus is made of 'x', which differs from each fill letter, so a cut in the
            // wrong place shows up. With a parameter and extra 1, 64 bytes are written and the 63
            // 'p' must remain.
            const std::string written = kept + std::string(extra, 'x');
            std::string text;
            if (k.field == 255)
                text = "\r\nscene " + written + " {}\r\n";
            else if (k.field == 63)
                text = "\r\nfunction f(" + written + ") {}\r\n";
            else if (k.letter == 's')
                text = "\r\nscene a {\r\n <PRE " + written + ">\r\n [l] t\r\n</PRE>\r\n}\r\n";
            else
                text = "\r\nscene a {\r\n <PRE s>\r\n [" + written + "] t\r\n</PRE>\r\n}\r\n";
            Write("long.s", text);
            ScriptContext* c = Load("long.s");
            ASSERT_NE(c, nullptr) << extra;
            const ScriptBlock* b = &c->FirstBlock;
            // Picks the field under test. A missing <PRE> entry gives an empty string, so the
            // comparison below fails instead of reading through null.
            const char* got = k.field == 255    ? b->BlockName
                              : k.field == 63   ? b->ParamNames[0]
                              : !b->PreTexts    ? ""
                              : k.letter == 's' ? b->PreTexts->SectionName
                                                : b->PreTexts->Label;
            EXPECT_EQ(std::string(got), kept) << extra;
            FreeContext(c);
        }
    }
    const std::string kept(255, 'n');
    Write("two.s", "\r\nscene " + kept + "first {}\r\nscene " + kept + "second {}\r\n");
    // The entry name is exactly the 255 kept bytes. Both scenes are stored under that name, as
    // "first" and "second" lie past the cut.
    ScriptContext* c = Load("two.s", kept.c_str());
    ASSERT_NE(c, nullptr);
    std::vector<ScriptBlock*> b = Blocks(c);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(std::string(b[1]->BlockName), kept);
    EXPECT_EQ(c->EntryBlock, b[0]) << "the first of the two answers to the name";
}

TEST_F(LoaderTest, AFunctionKeepsItsFirstSixteenParameters) {
    std::string list;
    // Builds "$p0, $p1, ... $p17", 18 names in all. The last two are dropped without refusing the
    // file, so index 15 holds "$p15".
    for (int i = 0; i < 18; ++i)
        list += (i ? ", $p" : "$p") + std::to_string(i);
    Write("many.s", "\r\nfunction f(" + list + ") {}\r\n");
    ScriptContext* c = Load("many.s");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->FirstBlock.ParamCount, 16);
    EXPECT_STREQ(c->FirstBlock.ParamNames[15], "$p15");
}

TEST_F(LoaderTest, AFullSkipTableIsRefused) {
    // Returns an outer scene with n empty cuts inside. Each nested cut takes one skip range of the
    // outer block, so n is also the number of ranges needed.
    auto nested = [](int n) {
        std::string t = "\r\nscene outer {\r\n";
        for (int i = 0; i < n; ++i)
            t += " cut c" + std::to_string(i) + " {}\r\n";
        return t + "          }\r\n";
    };
    Write("full.s", nested(1024));
    ScriptContext* c = Load("full.s");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SkipCount(&c->FirstBlock), 1024);
    FreeContext(c);
    // One cut more than the table holds makes the whole load fail, unlike surplus parameters,
    // which are merely dropped. A range left out would leave a nested definition unskipped in its
    // outer block.
    Write("over.s", nested(1025));
    EXPECT_EQ(Load("over.s"), nullptr);
}

TEST_F(LoaderTest, IncludesComeFirstAndChapterIsTextInIncludedFiles) {
    Write("inc1.s", "\r\nchapter main {}\r\nscene main {}\r\n");
    Write("inc2.s", "\r\nscene two {}\r\n");
    // The include inside a comment and the one inside a quoted text must load nothing, and the
    // missing file must not stop the load. Only the two plain includes of existing files take
    // slots 1 and 2.
    Write("main.s", "#include \"inc1.s\"\r\n// #include \"inc2.s\"\r\n"
                    "\"#include \\\"inc2.s\\\"\"\r\n#include \"inc2.s\"\r\n"
                    "#include \"missing.s\"\r\nchapter main {}\r\n");
    ScriptContext* c = Load("main.s", "main");
    ASSERT_NE(c, nullptr);
    std::vector<ScriptBlock*> b = Blocks(c);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0]->Kind, BlockKindScene);
    // The main file keeps slot 0 although its blocks come last in the list: slot numbers follow
    // the order in which files are opened, while blocks of included files are entered first.
    EXPECT_EQ(b[0]->FileIndex, 1);
    EXPECT_EQ(b[1]->FileIndex, 2);
    EXPECT_STREQ(b[1]->BlockName, "two");
    EXPECT_EQ(b[2]->Kind, BlockKindChapter);
    EXPECT_EQ(b[2]->FileIndex, 0);
    EXPECT_EQ(c->EntryBlock, b[0]); // the included scene wins over the main file's chapter
    EXPECT_EQ(c->IncludedFlags[0], 0);
    EXPECT_EQ(c->IncludedFlags[1], 1);
    EXPECT_EQ(c->IncludedFlags[2], 1);
    EXPECT_EQ(FindFreeFileSlot(c), 3);
}

// An included file whose later block is malformed keeps the blocks found before it and its
// slot; that slot is still marked as included, so no snapshot stores it as a file of its own.
TEST_F(LoaderTest, AnIncludedFileThatFailsStaysMarkedIncluded) {
    Write("half.s", "\r\nscene good {}\r\nscene broken {\r\n");
    Write("main.s", "#include \"half.s\"\r\n#include \"missing.s\"\r\nscene main {}\r\n");
    ScriptContext* c = Load("main.s", "main");
    ASSERT_NE(c, nullptr);
    // The buffer has to stay because the block "good" points into it through BodyStart and its
    // other positions.
    ASSERT_NE(c->Files[1].DataBuffer, nullptr);
    EXPECT_EQ(c->IncludedFlags[0], 0);
    EXPECT_EQ(c->IncludedFlags[1], 1);
    EXPECT_EQ(c->IncludedFlags[2], 0); // the missing file took no slot
    EXPECT_EQ(FindFreeFileSlot(c), 2);
    EXPECT_STREQ(c->FirstBlock.BlockName, "good");
    EXPECT_EQ(c->FirstBlock.FileIndex, 1);
    EXPECT_STREQ(c->EntryBlock->BlockName, "main");
}

TEST_F(LoaderTest, CyclicIncludesLoadEachFileOnceAlongTheChain) {
    // The files include each other and themselves, once in another letter case. Only slots 0 and 1
    // end up taken, and b comes before a because a file's includes are read ahead of its own
    // blocks.
    Write("a.s", "#include \"b.s\"\r\n#include \"A.S\"\r\nscene a {}\r\n");
    Write("b.s", "#include \"a.s\"\r\n#include \"b.s\"\r\nscene b {}\r\n");
    ScriptContext* c = Load("a.s", "a");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(FindFreeFileSlot(c), 2);
    std::vector<ScriptBlock*> b = Blocks(c);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_STREQ(b[0]->BlockName, "b");
    EXPECT_STREQ(b[1]->BlockName, "a");
}

TEST_F(LoaderTest, FilePrefixPathsAreTakenLiterally) {
    Write("lit.s", "\r\nscene main {}\r\n");
    std::string literal = "file:" + folder_ + "/lit.s";
    Settings.CurrentPath[0] = 0;
    // With CurrentPath aimed at a folder that does not exist, the load can succeed only if the
    // path after "file:" is used alone.
    std::strcpy(Settings.CurrentPath, "no/such/folder/");
    ScriptContext* c = LoadScriptContext(literal.c_str(), "main", nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Load("lit.s"), nullptr); // the prefix makes a path that does not exist
    char out[ScriptPathSize];
    // BuildScriptPath itself gives "file:" no special meaning; it just puts CurrentPath in front.
    // In the last check 15 bytes of folder and 250 of name make 265, which is more than it
    // accepts, so it returns 0.
    EXPECT_EQ(BuildScriptPath("file:", out), 1);
    EXPECT_STREQ(out, "no/such/folder/file:");
    EXPECT_EQ(BuildScriptPath(std::string(250, 'x').c_str(), out), 0);
}

TEST_F(LoaderTest, AddedFilesAndSnapshotFilesJoinTheContext) {
    Write("main.s", "\r\nscene main {}\r\n");
    Write("more.s", "\r\nscene more {}\r\n");
    ScriptContext* c = Load("main.s", "main");
    ASSERT_NE(c, nullptr);
    // The result is the slot taken, or -1 when the file cannot be read. A repeated file is loaded
    // anew here, unlike a file met again along a chain of includes.
    EXPECT_EQ(AddScriptFile("more.s", c), 1);
    EXPECT_EQ(AddScriptFile("more.s", c), 2); // added again into a new slot
    EXPECT_EQ(AddScriptFile("none.s", c), -1);
    const char snap[] = "\r\nscene saved {\r\n x;\r\n}\r\n";
    // The length leaves out the literal's closing null. The string comparison below therefore also
    // checks that the stored buffer is terminated by the loader.
    EXPECT_EQ(AddSnapshotFile("saved.s", snap, sizeof(snap) - 1, c), 3);
    EXPECT_STREQ(c->Files[3].DataBuffer, snap);
    std::vector<ScriptBlock*> b = Blocks(c);
    ASSERT_EQ(b.size(), 4u);
    EXPECT_STREQ(b[3]->BlockName, "saved");
    EXPECT_EQ(b[3]->FileIndex, 3);
}

// Blocks join the list in the order the loader meets them, however many there are: an
// included file's first, an outer block before the blocks nested in it, a file added later at
// the end. A list emptied whole takes its first block again and links the next ones to it.
TEST_F(LoaderTest, BlocksJoinTheListInTheOrderTheyAreMet) {
    std::vector<std::string> expected;
    std::string inc;
    for (int i = 0; i < 3; ++i) {
        inc += "\r\nscene i" + std::to_string(i) + " {}";
        expected.push_back("i" + std::to_string(i));
    }
    std::string main = "#include \"inc.s\"\r\n";
    for (int i = 0; i < 600; ++i) {
        const std::string n = std::to_string(i);
        main += "\r\nscene m" + n + " {";
        expected.push_back("m" + n);
        // Six of the 600 scenes (0, 100, ... 500) get a nested cut, whose name is expected right
        // after its outer scene. With three included scenes and the one added later, the list
        // holds 610 blocks.
        if (i % 100 == 0) {
            main += "\r\n\tcut c" + n + " {\r\n\t\tx;\r\n\t}\r\n\tx;\r\n";
            expected.push_back("c" + n);
        }
        main += "}\r\n";
    }
    Write("inc.s", inc + "\r\n");
    Write("main.s", main);
    Write("more.s", "\r\nscene more {}\r\n");
    ScriptContext* c = Load("main.s", "m0");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(AddScriptFile("more.s", c), 2);
    expected.push_back("more");
    std::vector<std::string> names;
    const ScriptBlock* previous = nullptr;
    for (const ScriptBlock* b = &c->FirstBlock; b; b = b->NextBlock) {
        // Checks the backward link at each step, with null expected before the embedded first
        // block, so the list is verified in both directions.
        EXPECT_EQ(b->PrevBlock, previous) << b->BlockName;
        names.push_back(b->BlockName);
        previous = b;
    }
    EXPECT_EQ(names, expected);

    // EntryBlock points at m0, one of the blocks about to be released, so it is cleared first.
    c->EntryBlock = nullptr;
    FreeScriptBlocks(&c->FirstBlock);
    // After the list has been emptied, the embedded FirstBlock is free and is handed out first;
    // the two after it are chained behind it.
    ScriptBlock* first = AllocateScriptBlock(c);
    ScriptBlock* second = AllocateScriptBlock(c);
    ScriptBlock* third = AllocateScriptBlock(c);
    EXPECT_EQ(first, &c->FirstBlock);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(first->NextBlock, second);
    EXPECT_EQ(second->PrevBlock, first);
    EXPECT_EQ(second->NextBlock, third);
    EXPECT_EQ(third->PrevBlock, second);
    EXPECT_EQ(third->NextBlock, nullptr);
}

TEST_F(LoaderTest, ReadOffsetComesFromTheProgressTable) {
    // The progress table outlives a single test, so it is emptied before and after. The update has
    // to precede the load, because the offset is copied into the block while the file is read.
    FreeReadProgress();
    // The entry names another folder yet still applies to prog.s, so the folder plays no part in
    // the match. The block name does: "other" in the same file keeps offset 0.
    ASSERT_EQ(UpdateReadProgress("elsewhere/prog.s", "main", 42), 1);
    Write("prog.s", "\r\nscene main {}\r\nscene other {}\r\n");
    ScriptContext* c = Load("prog.s", "main");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->FirstBlock.ReadOffset, 42u);
    EXPECT_EQ(c->FirstBlock.NextBlock->ReadOffset, 0u);
    FreeReadProgress();
}

// Line ends count as something to skip, even several in a row, and block comments nest. An
// unclosed comment runs to the end of the text. A line starting with a dot is a comment too, but
// its own line end stays: "\r\n. dotted\r\nx" consumes 2 + 8 = 10 bytes.
TEST(SkipComment, MovesPastCommentsAndLineEnds) {
    const struct {
        const char* text;
        int moved;
        int consumed;
    } cases[] = {
        {"// note\r\nx", 1, 9},
        {"// note\nx", 1, 8},
        {"// open", 1, 7},
        {"/* a */x", 1, 7},
        {"/* a */\r\nx", 1, 9},
        {"/* a /* b */ c */x", 1, 17},
        {"/* open /* */", 1, 13},
        {"\r\nx", 1, 2},
        {"\rx", 1, 1},
        {"\n\nx", 1, 2},
        {"\r\n. dotted\r\nx", 1, 10},
        {"/x", 0, 0},
        {"x", 0, 0},
        {"", 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        // SkipComment moves the pointer it is given, so a copy is passed and the distance from the
        // start is the number of bytes consumed. When it returns 0 the pointer has not moved.
        const char* p = k.text;
        EXPECT_EQ(SkipComment(&p), k.moved);
        EXPECT_EQ(p - k.text, k.consumed);
    }
}

// The result points at the '}' that matches the first '{', with nested pairs counted: in "a { b {
// c } d } e" the brace at 10 closes the inner pair and the one at 14 is returned. A '}' before any
// '{', or a text that ends too early, gives null.
TEST(FindBlockEnd, MatchesBracesOutsideTextsAndComments) {
    const struct {
        std::string text;
        long closing; // -1: null
    } cases[] = {
        {"{}", 1},
        {"a { b { c } d } e", 14},
        {"{ \"}\" }", 6},
        {"{ \"\\\"}\" }", 8},       // an escaped quote does not end the text
        {"{ \"" + kSo + "\" }", 7}, // so's trail byte is no escape
        {"{ // }\r\n}", 8},
        {"{ /* } */ }", 10},
        {"{ " + kPlus + kPm + " }", 7},
        {"{\r\n. }\r\n}", 8},
        {"} {}", -1},
        {"{ {}", -1},
        {"", -1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        const char* end = FindBlockEnd(k.text.c_str());
        EXPECT_EQ(end ? end - k.text.c_str() : -1, k.closing);
    }
}

// These tests use no fixture, so each one has to free the contexts it allocates. This one relies
// on the head being unused at the start, as the first allocation is expected to return it.
TEST(ScriptContextRecords, IdsAreUniqueAndHeadsAreReused) {
    Core.EngineState.store(0);
    ScriptContext* a = AllocateContext(LastContext());
    ASSERT_EQ(a, &MainScriptContext);
    ScriptContext* b = AllocateContext(LastContext());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->NextContext, b);
    EXPECT_EQ(b->PrevContext, a);
    ASSERT_EQ(MakeContextId(a), 1);
    ASSERT_EQ(MakeContextId(b), 1);
    EXPECT_NE(a->Id, b->Id);
    EXPECT_GE(a->Id, 0);
    EXPECT_LE(b->Id, 32767);
    EXPECT_NE(a->Identity, b->Identity);
    EXPECT_EQ(FindContextById(b->Id), b);
    b->SavedId = 77;
    EXPECT_EQ(FindContextBySavedId(77), b);

    // A context that is not running hands on to the running chapter it called.
    ScriptContext* chapter = AllocateContext(LastContext());
    ASSERT_NE(chapter, nullptr);
    a->CalledContext = b;
    b->CalledContext = chapter;
    // The lookup follows CalledContext from a over b to chapter, where the chain ends. Once b is
    // marked as running the same call stops there.
    EXPECT_EQ(FindRunningContext(a->Id), chapter);
    b->Running = 1;
    EXPECT_EQ(FindRunningContext(a->Id), b);

    ScriptBlock* first = AllocateScriptBlock(b);
    ScriptBlock* second = AllocateScriptBlock(b);
    ASSERT_EQ(first, &b->FirstBlock);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->PrevBlock, first);
    EXPECT_EQ(second->DeleteObjectsAtEnd, 1);
    EXPECT_EQ(second->RunMode, RunModeNormal);
    second->SavedAddress = 5;
    EXPECT_EQ(FindBlockBySavedAddress(5), second);
    EXPECT_EQ(FindContextOfBlock(second), b);

    // Contexts are freed from the last to the first, so the links checked in between are still
    // valid. Freeing null is allowed and returns 0.
    EXPECT_EQ(FreeContext(chapter), 1);
    EXPECT_EQ(FreeContext(b), 1);
    EXPECT_EQ(a->NextContext, nullptr);
    EXPECT_EQ(FreeContext(a), 1);
    EXPECT_EQ(MainScriptContext.InUse, 0);
    EXPECT_EQ(FreeContext(nullptr), 0);
}

// BeginBlock and EndBlock drive the block's state, and BeginBlock also publishes its name in a
// variable. RunModeProcess switches all of this off, apart from what the caller sets by hand.
TEST(ScriptContextRecords, BlockHooksSetStateAndVariables) {
    ScriptContext* c = AllocateContext(LastContext());
    ASSERT_NE(c, nullptr);
    ScriptBlock* b = AllocateScriptBlock(c);
    std::strcpy(b->BlockName, "opening");
    EXPECT_EQ(BeginBlock(b), 1);
    EXPECT_EQ(b->State, BlockRunning);
    char text[64] = {};
    ASSERT_EQ(GetVariableText("$SYSTEM_present_process", text, sizeof(text)), 1);
    EXPECT_STREQ(text, "opening");
    EXPECT_EQ(EndBlock(b, c), 1);
    EXPECT_EQ(b->State, BlockDone);

    // A process block neither names itself nor ends.
    ScriptBlock* p = AllocateScriptBlock(c);
    std::strcpy(p->BlockName, "proc");
    p->RunMode = RunModeProcess;
    BeginBlock(p);
    GetVariableText("$SYSTEM_present_process", text, sizeof(text));
    // The name of the ended block is still there: EndBlock does not clear the variable, and the
    // process block did not overwrite it.
    EXPECT_STREQ(text, "opening");
    // Set by hand to a value other than BlockDone, so that a state change made by EndBlock would
    // be noticed.
    p->State = BlockPaused;
    EndBlock(p, c);
    EXPECT_EQ(p->State, BlockPaused);

    SetIntrude(1);
    double n = 0;
    ASSERT_EQ(GetVariableNumber("$SYSTEM_intrude", &n), 1);
    EXPECT_EQ(n, 1);
    FreeContext(c);
}

// The name must match whole and in its letter case, and a '(' must follow. Blanks before the name
// or before the '(' are allowed, so "  CreateName (" passes while "CreateTexture;" and
// "CreateTextureX(" do not.
TEST(ScriptContextRecords, OnlyNodeCreatingStatementsAreReplayed) {
    const struct {
        const char* text;
        int accepted;
    } cases[] = {
        {"CreateTexture(\"a\",1,0,0,\"x.png\");", 1},
        {"  CreateName (\"g\");", 1},
        {"LoadText(\"t\",\"x\");", 1},
        {"CreateTexture;", 0},
        {"createtexture(\"a\");", 0},
        {"CreateTextureX(\"a\");", 0},
        {"Exit();", 0},
        {"WriteFile(\"a\",\"b\");", 0},
        {"", 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(IsNodeCreatingStatement(k.text), k.accepted);
    }
    const char* exitStatement = "Exit();";
    const char* cursor = exitStatement;
    // A refused statement must leave the cursor where it was, so the caller still sees the
    // statement. The null context shows that the refusal comes before a context is needed.
    EXPECT_EQ(ReplayStatement("folder", nullptr, &cursor), 0);
    EXPECT_EQ(cursor, exitStatement);
}

TEST(ScriptContextRecords, WaitWhilePausedFollowsTheEngineState) {
    // Static storage keeps this record, with its embedded first block, off the stack and starts it
    // zeroed. It is not linked into the context list, so there is nothing to free.
    static ScriptContext c;
    c.Running = 1;
    Core.QuitFlag.store(0);
    Core.EngineState.store(0);
    // Engine state 0 gives 0 at once, even though it is not the state asked for, so this call does
    // not wait.
    EXPECT_EQ(WaitWhilePaused(&c, StateRunning), 0);
    Core.EngineState.store(StateRunning);
    EXPECT_EQ(WaitWhilePaused(&c, StateRunning), 1);
    // Another state: a context that stops running ends the wait.
    Core.EngineState.store(StateSystemScreen);
    // Cleared before the call because the test has a single thread: nothing else could change the
    // flag or the engine state while the call waits.
    c.Running = 0;
    EXPECT_EQ(WaitWhilePaused(&c, StateRunning), 1);
    Core.EngineState.store(StateLoadRequested);
    EXPECT_EQ(WaitWhilePaused(&c, StateRunning), 0);
    // Core is shared by the whole program, so the state goes back to 0 for the tests that follow.
    Core.EngineState.store(0);
}
