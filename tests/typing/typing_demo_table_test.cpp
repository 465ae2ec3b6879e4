// The demo game's typing table: it is what its generator writes, it covers every kana, and
// over a sample of the demo's texts every unit can be typed with each spelling the table
// offers while no key the table does not hold is taken.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/typing/typing_support.h"
#include "typing/typing_round.h"

namespace {

using namespace q2;

// The table is read in place from the source tree. The generator test writes its own copy to a
// temporary folder, so this file stays as it is.
const std::string DemoTablePath = std::string(Q2_SOURCE_DIR) + "/game/system/typing.ini";

// The texts of the demo's own typing rounds, as its story script sets them
// ($round_text = "...";), and further texts with every kind of unit.
std::vector<std::string> DemoRoundTexts() {
    const std::string script =
        testsupport::ReadFile(std::string(Q2_SOURCE_DIR) + "/tools/demo/story.txt.utf8");
    std::vector<std::string> texts;
    const std::string key = "$round_text = \"";
    // Each search starts where the text before it began. The first quote after the key ends the
    // text, since escapes are not handled, and a text without a closing quote ends the collection.
    // For $round_text = "ab"; the result is ab.
    for (size_t at = script.find(key); at != std::string::npos; at = script.find(key, at)) {
        at += key.size();
        const size_t end = script.find('"', at);
        if (end == std::string::npos)
            break;
        texts.push_back(script.substr(at, end - at));
    }
    return texts;
}

// The kana here bring in small kana, doubled consonants, long vowel marks and ん before several
// kinds of sound, as in みんな, しんぶん and かんぱい. The ん cases matter most, because a lone n is taken
// only before certain keys.
const std::vector<std::string> MoreTexts = {
    "きょうはいいてんきですね。",     "ちょっとまって！",     "「がっこうへいこう」",
    "しんぶんをよみますか？",         "みんなでかんぱい！",   "きっぷ、ざっし、いっしょ。",
    "じゃあね、またあした。",         "ぎゅうにゅうとおちゃ", "ふぁいとだ、しゅっぱつ！",
    "コンピューターとインターネット", "ヴァイオリンのおと",   "ティッシュをください",
    "チョコレートケーキ？",
};

const std::vector<std::string>& SampleTexts() {
    // Built on the first call, which comes from a test body, so MoreTexts is already constructed
    // and the script is read for this list once.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> all = DemoRoundTexts();
        all.insert(all.end(), MoreTexts.begin(), MoreTexts.end());
        return all;
    }();
    return texts;
}

// The keys tried after each prefix in the last test. Capitals are not among them. Each key added
// here costs one more round per prefix at every glyph.
const std::string Typeable = "abcdefghijklmnopqrstuvwxyz !\"#$%&'()*+,-./0123456789:;<=>?@[]";

// Rounds are played on the sorted table. File order serves for counting lines and for the check
// that must not depend on sorting.
std::unique_ptr<TypingTable> DemoTable(bool sorted) {
    const std::string bytes = testsupport::ReadFile(DemoTablePath);
    auto table = std::make_unique<TypingTable>();
    ParseTypingTable(bytes.data(), bytes.size(), table.get());
    if (sorted)
        SortTypingTable(table.get());
    return table;
}

std::vector<int32_t> Keys(const TypingTableEntry& e) {
    return typing_test::Field(e.Keys);
}

bool KanaStartsText(const TypingTableEntry& e, const std::vector<int32_t>& text, size_t pos) {
    // The bound is tested before the text is read, so an entry longer than what is left does not
    // match: きゃ is refused when き is the last glyph.
    for (int k = 0; k < e.KanaCount; ++k)
        if (pos + k >= text.size() || e.Kana[k] != text[pos + k])
            return false;
    return true;
}

// The table's rule for typed keys against an entry's keys: equal as far as both go.
bool KeysAgree(const std::vector<int32_t>& entry, const std::vector<int32_t>& typed) {
    // Only the shared length is compared, so typed k agrees with kya, and so does kyax. An empty
    // list agrees with anything. Callers therefore pass at most one key more than a proper prefix
    // of a spelling.
    for (size_t j = 0; j < typed.size() && j < entry.size(); ++j)
        if (entry[j] != typed[j])
            return false;
    return true;
}

bool AnyEntryAgrees(const TypingTable& table, const std::vector<int32_t>& text, size_t pos,
                    const std::vector<int32_t>& typed) {
    // A plain scan of all entries gives the same answer in any table order, which lets it check
    // the matcher independently of the sort.
    for (int e = 0; e < table.Count; ++e)
        if (KanaStartsText(table.Entries[e], text, pos) && KeysAgree(Keys(table.Entries[e]), typed))
            return true;
    return false;
}

// After a lone n these keys could still lead to na, ni or nn, so they do not settle ん. The letter
// y is not in the set: for んや the keys ny count as ん followed by the start of や.
bool IsVowelOrN(int32_t key) {
    return std::string("aiueon").find(static_cast<char>(key)) != std::string::npos;
}

// Whether the table (in any order) takes the typed keys at pos, with a lone n before a key
// that cannot continue an n-syllable taking ん.
bool TableTakes(const TypingTable& table, const std::vector<int32_t>& text, size_t pos,
                const std::vector<int32_t>& typed) {
    if (AnyEntryAgrees(table, text, pos, typed))
        return true;
    // Reached when no entry at this glyph agrees. For んか the keys nk fail as a spelling of ん, but
    // k is no vowel, so the rest is tried at か and agrees with ka. With nx the x agrees with
    // nothing there and the keys are refused. The caller must pass a pos inside the text.
    if (text[pos] == CodeSyllabicN && typed.size() >= 2 && typed[0] == 'n' &&
        !IsVowelOrN(typed[1])) {
        if (pos + 1 >= text.size())
            return true; // the round ends there
        return AnyEntryAgrees(table, text, pos + 1,
                              std::vector<int32_t>(typed.begin() + 1, typed.end()));
    }
    return false;
}

// A round over the text standing at glyph pos, as the matcher leaves it after the units before.
struct RoundAt {
    RoundAt(const TypingTable& t, const std::vector<int32_t>& codes, size_t pos)
        : table(t), text(codes), round(std::make_unique<TypingRound>()) {
        // The round is begun as usual and then moved forward by hand: the current glyph is set and
        // the glyphs before it are hidden, so that no earlier unit has to be typed.
        ResetTypingRound(round.get());
        BeginTypingRound(round.get(), static_cast<int32_t>(text.size()));
        round->CurrentGlyph = static_cast<int32_t>(pos);
        for (size_t g = 0; g < pos; ++g)
            round->Visible[g] = 0;
    }
    // One key and one frame.
    TypingFrame Type(int32_t key) {
        // Taken here means only that the round accepted the key for this frame. Whether it was
        // right is decided by the next call, so a key and its frame must stay paired.
        EXPECT_EQ(OfferTypingKey(round.get(), static_cast<uint32_t>(key), 0, 0), TypingKeyTaken);
        const TypingFrame f = DecideTypingFrame(round.get(), table, text.data(),
                                                static_cast<int32_t>(text.size()), enable);
        correct += f.CorrectAdded;
        miss += f.MissAdded;
        // As a caller would, the helper turns typing off when the round ends, and later frames get
        // 0.
        if (f.EndRound)
            enable = 0;
        return f;
    }
    // Table and text are held by reference and must outlive the round. Only the TypingRound itself
    // is owned.
    const TypingTable& table;
    const std::vector<int32_t>& text;
    std::unique_ptr<TypingRound> round;
    int correct = 0;
    int miss = 0;
    int enable = 1;
};

std::string Spelled(const std::vector<int32_t>& keys) {
    return std::string(keys.begin(), keys.end());
}

TEST(DemoTypingTable, IsWhatItsGeneratorWrites) {
    // The guard is a named object so that the folder lasts until both files have been compared.
    testsupport::TempFolder folderGuard("typing-table");
    const std::string folder = folderGuard.path();
    const std::string out = folder + "/typing.ini";
    // The quotes keep a path with blanks in one argument for the shell. The test needs python3 on
    // the search path.
    const std::string command =
        "python3 '" + std::string(Q2_SOURCE_DIR) + "/tools/make_typing_table.py' '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(testsupport::ReadFile(out), testsupport::ReadFile(DemoTablePath));
}

TEST(DemoTypingTable, ReadsWholeWithCrLfLinesAndRoomToSpare) {
    const std::string bytes = testsupport::ReadFile(DemoTablePath);
    // An empty file would otherwise pass the count below with zero lines and zero entries.
    ASSERT_FALSE(bytes.empty());
    size_t lines = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n') {
            ++lines;
            EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "line " << lines;
        }
    auto table = DemoTable(false);
    // Each line must become one entry, so a blank or unreadable line makes the counts differ.
    EXPECT_EQ(static_cast<size_t>(table->Count), lines);
    // Strictly less, because a table filled to its capacity could not be told from one that was
    // cut short.
    EXPECT_LT(table->Count, TypingTableCapacity);
}

TEST(DemoTypingTable, EveryKanaAndMarkHasAnEntryOfItsOwn) {
    auto table = DemoTable(false);
    std::set<int32_t> single;
    // Only entries for one kana with at least one key count, so a kana that appears just inside a
    // longer unit such as きゃ is still reported.
    for (int e = 0; e < table->Count; ++e)
        if (table->Entries[e].KanaCount == 1 && table->Entries[e].KeyCount > 0)
            single.insert(table->Entries[e].Kana[0]);
    std::vector<int32_t> wanted;
    for (int32_t code = 0x829F; code <= 0x82F1; ++code) // ぁ .. ん
        wanted.push_back(code);
    // 0x837F is skipped because 0x7F is not a valid second byte in Shift-JIS. The range thus holds
    // 86 katakana.
    for (int32_t code = 0x8340; code <= 0x8396; ++code) // ァ .. ヶ
        if (code != 0x837F)
            wanted.push_back(code);
    for (const char* mark : {"ー", "、", "。", "「", "」", "！", "？"})
        wanted.push_back(typing_test::Codes(mark)[0]);
    for (int32_t code : wanted)
        EXPECT_TRUE(single.count(code)) << std::hex << code;
}

TEST(DemoTypingTable, EveryUnitOfTheSampleTextsTypesWithEachSpelling) {
    // Guards the search through the story script: if the way it sets its texts changed, the demo's
    // rounds would silently drop out of the sample.
    ASSERT_EQ(DemoRoundTexts().size(), 2u) << "the demo's two rounds";
    auto table = DemoTable(true);
    for (const std::string& sample : SampleTexts()) {
        SCOPED_TRACE(sample);
        const std::vector<int32_t> text = typing_test::Codes(sample);
        size_t pos = 0;
        while (pos < text.size()) {
            std::vector<const TypingTableEntry*> candidates;
            // All spellings of all units that begin at this glyph are gathered, so at きゃ both the
            // unit of two kana and a single き are tried.
            for (int e = 0; e < table->Count; ++e)
                if (KanaStartsText(table->Entries[e], text, pos) && table->Entries[e].KeyCount)
                    candidates.push_back(&table->Entries[e]);
            ASSERT_FALSE(candidates.empty()) << "no entry at glyph " << pos;
            for (const TypingTableEntry* c : candidates) {
                const std::vector<int32_t> keys = Keys(*c);
                SCOPED_TRACE(Spelled(keys));
                // Each spelling gets a fresh round, as typing one moves the round past the unit.
                RoundAt r(*table, text, pos);
                for (size_t k = 0; k < keys.size(); ++k) {
                    const TypingFrame f = r.Type(keys[k]);
                    EXPECT_EQ(f.Kind, TypingFrameHit);
                    // Only the last key finishes the unit: kya gives 0, 0 and then 1.
                    EXPECT_EQ(f.UnitComplete, k + 1 == keys.size() ? 1 : 0);
                }
                EXPECT_EQ(r.round->CurrentGlyph, static_cast<int32_t>(pos) + c->KanaCount);
                EXPECT_EQ(r.correct, static_cast<int>(keys.size()));
                EXPECT_EQ(r.miss, 0);
                // Typing stays on unless this unit reaches the end of the text, where the round
                // ends and the helper drops enable to 0.
                EXPECT_EQ(r.enable, pos + c->KanaCount == text.size() ? 0 : 1);
            }
            // ん before a unit spelled from a consonant also takes a lone n.
            if (text[pos] == CodeSyllabicN && pos + 1 < text.size()) {
                for (int e = 0; e < table->Count; ++e) {
                    const TypingTableEntry& next = table->Entries[e];
                    // KeyCount is tested before the first key is read. Entries that start with a
                    // vowel or n are left out, since that key would continue the n.
                    if (!KanaStartsText(next, text, pos + 1) || !next.KeyCount ||
                        IsVowelOrN(next.Keys[0]) || next.Keys[0] == '\'')
                        continue;
                    std::vector<int32_t> keys = {'n'};
                    const std::vector<int32_t> rest = Keys(next);
                    keys.insert(keys.end(), rest.begin(), rest.end());
                    SCOPED_TRACE(Spelled(keys));
                    RoundAt r(*table, text, pos);
                    // For んか the keys are n, k and a, all hits. The k settles ん and also begins か,
                    // so three keys move the round two glyphs and count three correct.
                    for (int32_t key : keys)
                        EXPECT_EQ(r.Type(key).Kind, TypingFrameHit);
                    EXPECT_EQ(r.round->CurrentGlyph,
                              static_cast<int32_t>(pos) + 1 + next.KanaCount);
                    EXPECT_EQ(r.correct, static_cast<int>(keys.size()));
                    EXPECT_EQ(r.miss, 0);
                }
            }
            // Moves on by the first match in sorted order. The assertion above keeps the list from
            // being empty here, and the loop relies on entries that cover at least one kana.
            pos += static_cast<size_t>(candidates.front()->KanaCount);
        }
    }
}

TEST(DemoTypingTable, NoKeyIsTakenThatTheTableDoesNotHold) {
    // The sorted table drives the matcher and the one in file order answers what should be taken,
    // so a mistake in sorting cannot hide in both.
    auto sorted = DemoTable(true);
    auto fileOrder = DemoTable(false);
    for (const std::string& sample : SampleTexts()) {
        SCOPED_TRACE(sample);
        const std::vector<int32_t> text = typing_test::Codes(sample);
        size_t pos = 0;
        while (pos < text.size()) {
            // Every proper prefix of every spelling at this glyph, the empty one included.
            std::set<std::vector<int32_t>> prefixes = {{}};
            size_t step = 0;
            for (int e = 0; e < sorted->Count; ++e) {
                const TypingTableEntry& entry = sorted->Entries[e];
                if (!KanaStartsText(entry, text, pos))
                    continue;
                if (!step)
                    step = static_cast<size_t>(entry.KanaCount);
                const std::vector<int32_t> keys = Keys(entry);
                // The whole spelling is left out, because after it the unit is complete and the
                // next key belongs to the next one. For kya this adds k and ky, and the set drops
                // prefixes that several spellings share.
                for (size_t n = 1; n < keys.size(); ++n)
                    prefixes.insert(std::vector<int32_t>(keys.begin(), keys.begin() + n));
            }
            ASSERT_NE(step, 0u);
            for (const std::vector<int32_t>& prefix : prefixes)
                for (char key : Typeable) {
                    // A fresh round for every pair of prefix and key, since a miss or a hit
                    // changes the round.
                    RoundAt r(*sorted, text, pos);
                    for (int32_t k : prefix)
                        ASSERT_EQ(r.Type(k).Kind, TypingFrameHit) << Spelled(prefix);
                    std::vector<int32_t> typed = prefix;
                    typed.push_back(key);
                    const int32_t kind = r.Type(key).Kind;
                    // A lone n at the end of the text can finish the round with a following key,
                    // and that frame has a kind of its own which also counts as taken.
                    const bool taken = kind == TypingFrameHit || kind == TypingFrameEndByN;
                    // Compared both ways: a key the table lacks must be refused and a key it holds
                    // must be accepted. At か after k, a is taken and x is not.
                    EXPECT_EQ(taken, TableTakes(*fileOrder, text, pos, typed))
                        << "glyph " << pos << " keys " << Spelled(typed);
                }
            pos += step;
        }
    }
}

} // namespace
