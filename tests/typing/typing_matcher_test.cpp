// The matcher's decisions over a round: synthetic keys offered between explicit frames, with
// the exact key, hit and miss counts, the enable value and the glyph the round stands at.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/typing/typing_support.h"
#include "typing/typing_game.h"
#include "typing/typing_round.h"

namespace {

using namespace q2;

// Plays scripted rounds on one thread and checks what the matcher decides in each frame. Player
// owns a round, its sorted table and the text as codes; a script offers keys through
// OfferTypingKey, and DecideTypingFrame judges the pending one. A second key is refused until a
// frame has run, so the places of the '|' marks change the result. Player also keeps what lives
// outside the round: totals, bombs, lock and enable. Later tests work on a bare round or a single
// function to check key filtering, sound rotation and voice choice.
const std::vector<std::string> MatcherTable = {
    "a,あ",     "ka,か",       "ca,か",       "ki,き",    "shi,し",   "si,し",    "chi,ち",
    "ti,ち",    "na,な",       "nn,ん",       "n',ん",    "xn,ん",    "xtu,っ",   "ltu,っ",
    "xya,ゃ",   "kka,っか",    "cca,っか",    "sha,しゃ", "sya,しゃ", "cha,ちゃ", "tya,ちゃ",
    "cya,ちゃ", "tcha,っちゃ", "ccha,っちゃ", "-,ー",     ",,、",
};

// One round driven like the window procedure and the render thread drive it: keys are offered,
// '|' runs a frame, '<' is Backspace and '!' is Enter (the bomb key).
struct Player {
    // The round's length is the number of codes, not of UTF-8 bytes: しゃ gives 2, not 6. Frame
    // passes the same length, so both must come from text.
    Player(const std::vector<std::string>& lines, const std::string& textUtf8)
        : table(typing_test::Sorted(lines)), round(std::make_unique<TypingRound>()),
          text(typing_test::Codes(textUtf8)) {
        ResetTypingRound(round.get());
        BeginTypingRound(round.get(), static_cast<int32_t>(text.size()));
    }

    // count rises only for a key the round takes. A refused key is simply gone, as nothing here
    // offers it again. Spending the bomb is left to the caller, which is why bombs is lowered
    // here.
    void Key(uint32_t key) {
        switch (OfferTypingKey(round.get(), key, locked, bombs)) {
        case TypingKeyTaken:
            ++count;
            break;
        case TypingKeyBomb:
            --bombs;
            break;
        case TypingKeyIgnored:
            break;
        }
    }

    // enable falls to 0 on EndRound and is not raised again, so frames run after the end are
    // decided with 0, as the end-of-round test needs.
    TypingFrame Frame() {
        const TypingFrame f = DecideTypingFrame(round.get(), *table, text.data(),
                                                static_cast<int32_t>(text.size()), enable);
        correct += f.CorrectAdded;
        miss += f.MissAdded;
        if (f.EndRound)
            enable = 0;
        frames.push_back(f);
        return f;
    }

    // Since '!' and '<' are used up as commands, a script cannot type those two characters; the
    // key test further down offers them directly.
    void Play(const std::string& script) {
        for (char c : script) {
            if (c == '|')
                Frame();
            else if (c == '<')
                OfferTypingBackspace(round.get());
            else if (c == '!')
                Key(TypingBombKey);
            else
                Key(static_cast<unsigned char>(c));
        }
    }

    std::unique_ptr<TypingTable> table;
    std::unique_ptr<TypingRound> round;
    std::vector<int32_t> text;
    std::vector<TypingFrame> frames;
    int count = 0;
    int correct = 0;
    int miss = 0;
    int enable = 1;
    int bombs = 0;
    int locked = 0;
};

// count is the number of keys taken, so it need not equal correct plus miss. In "k|<|" one key is
// taken, yet there is 1 hit and 1 miss, because Backspace costs a miss without being counted as a
// key.
struct MatchCase {
    const char* name;
    const char* text;
    const char* script;
    int bombs;
    int locked;
    int count;
    int correct;
    int miss;
    int enable;
    int glyph; // the round's current glyph at the end
    int bombsLeft;
};

TEST(TypingMatcher, KeysAndFramesGiveTheseCounts) {
    // In "ka|a|" the first a is refused while k is pending; the frame judges k and the second a is
    // then taken: count 2, correct 2. In "k|a|k|x|y|" the text ends with ka, so the next k is
    // taken but not judged and keeps x and y out: count 3, correct 2. In "k|a|n|x|" the x settles
    // the lone n as ん, which ends the round: count 4, correct 3, no miss.
    const std::vector<MatchCase> cases = {
        {"ん then か typed n k: the n takes ん, k starts か", "んか", "n|k|a|", 0, 0, 3, 3, 0, 0, 2,
         0},
        {"ん as nn", "んか", "n|n|k|a|", 0, 0, 4, 4, 0, 0, 2, 0},
        {"ん as n'", "んか", "n|'|k|a|", 0, 0, 4, 4, 0, 0, 2, 0},
        {"ん as xn", "んか", "x|n|k|a|", 0, 0, 4, 4, 0, 0, 2, 0},
        {"a lone n before a vowel is a miss", "んあ", "n|a|", 0, 0, 2, 1, 1, 1, 0, 0},
        {"a wrong key in a unit", "か", "k|x|", 0, 0, 2, 1, 1, 1, 0, 0},
        {"a wrong first key", "か", "x|", 0, 0, 1, 0, 1, 1, 0, 0},
        {"Backspace mid-unit is a miss at the next frame", "か", "k|<|", 0, 0, 1, 1, 1, 1, 0, 0},
        {"Backspace then the unit again", "か", "k|<|k|a|", 0, 0, 3, 3, 1, 0, 1, 0},
        {"two keys in one frame keep only the first", "か", "ka|", 0, 0, 1, 1, 0, 1, 0, 0},
        {"the second key again after the frame", "か", "ka|a|", 0, 0, 2, 2, 0, 0, 1, 0},
        {"っ doubles the next consonant", "っか", "k|k|a|", 0, 0, 3, 3, 0, 0, 2, 0},
        {"っ doubled in another spelling", "っか", "c|c|a|", 0, 0, 3, 3, 0, 0, 2, 0},
        {"っ on its own as xtu", "っか", "x|t|u|k|a|", 0, 0, 5, 5, 0, 0, 2, 0},
        {"っ on its own as ltu", "っか", "l|t|u|c|a|", 0, 0, 5, 5, 0, 0, 2, 0},
        {"っちゃ as tcha", "っちゃ", "t|c|h|a|", 0, 0, 4, 4, 0, 0, 3, 0},
        {"っちゃ as ccha", "っちゃ", "c|c|h|a|", 0, 0, 4, 4, 0, 0, 3, 0},
        {"しゃ as sha", "しゃ", "s|h|a|", 0, 0, 3, 3, 0, 0, 2, 0},
        {"しゃ as sya", "しゃ", "s|y|a|", 0, 0, 3, 3, 0, 0, 2, 0},
        {"しゃ as shi and xya", "しゃ", "s|h|i|x|y|a|", 0, 0, 6, 6, 0, 0, 2, 0},
        {"しゃ as si and xya", "しゃ", "s|i|x|y|a|", 0, 0, 5, 5, 0, 0, 2, 0},
        {"ちゃ as cha", "ちゃ", "c|h|a|", 0, 0, 3, 3, 0, 0, 2, 0},
        {"ちゃ as tya", "ちゃ", "t|y|a|", 0, 0, 3, 3, 0, 0, 2, 0},
        {"ちゃ as cya", "ちゃ", "c|y|a|", 0, 0, 3, 3, 0, 0, 2, 0},
        {"ち as ti", "ち", "t|i|", 0, 0, 2, 2, 0, 0, 1, 0},
        {"upper case folds to lower case", "か", "K|A|", 0, 0, 2, 2, 0, 0, 1, 0},
        {"marks typed with their keys", "ー、", "-|,|", 0, 0, 2, 2, 0, 0, 2, 0},
        {"Enter with bombs ends the round at the next frame", "かき", "k|a|!|", 2, 0, 2, 2, 0, 0, 1,
         1},
        {"Enter mid-unit with a bomb", "か", "k|!|", 1, 0, 1, 1, 0, 0, 0, 0},
        {"Enter without bombs does nothing", "か", "!|", 0, 0, 0, 0, 0, 1, 0, 0},
        {"the lock ignores typed keys", "か", "k|a|", 0, 1, 0, 0, 0, 1, 0, 0},
        {"the lock keeps Enter from being a bomb", "か", "!|", 1, 1, 0, 0, 0, 1, 0, 1},
        {"a text ending in ん ends on the key after a lone n", "かん", "k|a|n|x|", 0, 0, 4, 3, 0, 0,
         2, 0},
        {"a text ending in ん typed n'", "かん", "k|a|n|'|", 0, 0, 4, 4, 0, 0, 2, 0},
        {"an entry longer than the rest of the text does not agree", "し", "s|y|", 0, 0, 2, 1, 1, 1,
         0, 0},
        {"keys after the end stay pending", "か", "k|a|k|x|y|", 0, 0, 3, 2, 0, 0, 1, 0},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Player p(MatcherTable, c.text);
        p.bombs = c.bombs;
        p.locked = c.locked;
        p.Play(c.script);
        EXPECT_EQ(p.count, c.count);
        EXPECT_EQ(p.correct, c.correct);
        EXPECT_EQ(p.miss, c.miss);
        EXPECT_EQ(p.enable, c.enable);
        EXPECT_EQ(p.round->CurrentGlyph, c.glyph);
        EXPECT_EQ(p.bombs, c.bombsLeft);
    }
}

// After n alone the ん is hidden but still open, since nn or n' could follow. The k fits neither,
// so that frame closes ん as glyph 0 and starts か at glyph 1. The n leaves the typed keys and k
// moves to index 0. CorrectAdded is 1, for the k alone, because the n was counted in its own
// frame.
TEST(TypingMatcher, ALoneNTakesTheSyllabicNWithoutCountingIt) {
    Player p(MatcherTable, "んか");
    p.Play("n|");
    EXPECT_EQ(p.frames.back().Kind, TypingFrameHit);
    EXPECT_EQ(p.frames.back().SingleNGlyph, -1);
    EXPECT_EQ(p.round->Visible[0], 0);
    p.Play("k|");
    // This refers into frames, so it holds only until the next Frame call adds an element.
    const TypingFrame& f = p.frames.back();
    EXPECT_EQ(f.SingleNGlyph, 0);
    EXPECT_EQ(f.Kind, TypingFrameHit);
    EXPECT_EQ(f.UnitStart, 1);
    EXPECT_EQ(f.UnitComplete, 0);
    EXPECT_EQ(f.CorrectAdded, 1);
    EXPECT_EQ(p.round->TypedCount.load(), 1);
    EXPECT_EQ(p.round->TypedKeys[0], 'k');
    EXPECT_EQ(p.round->CurrentGlyph, 1);
}

// The first unit is finished by "sha" and uses glyphs 0 and 1; the second starts at glyph 2. There
// k fits か but i does not, so the miss shows glyph 2 again and clears the entry, the typed keys
// and the drawn key glyphs. The finished しゃ is not part of what is shown again.
TEST(TypingMatcher, HitsHideTheUnitAndAMissShowsItAgain) {
    Player p(MatcherTable, "しゃか");
    p.Play("s|h|");
    // "sh" agrees first with shi: one glyph hidden.
    EXPECT_EQ(p.round->Visible[0], 0);
    EXPECT_EQ(p.round->Visible[1], 1);
    EXPECT_EQ(p.frames.back().KeysShown, 2);
    p.Play("a|");
    EXPECT_EQ(p.round->Visible[1], 0);
    EXPECT_EQ(p.frames.back().UnitComplete, 1);
    EXPECT_EQ(p.frames.back().KeysShown, 3);
    EXPECT_EQ(p.round->FlashCounter, TypingFlashFrames);

    p.Play("k|");
    EXPECT_EQ(p.round->Visible[2], 0);
    p.Play("i|");
    const TypingFrame& miss = p.frames.back();
    EXPECT_EQ(miss.Kind, TypingFrameMiss);
    EXPECT_EQ(miss.UnitStart, 2);
    EXPECT_EQ(miss.ShowAgainStart, 2);
    EXPECT_EQ(miss.ShowAgainCount, 1);
    EXPECT_EQ(p.round->Visible[2], 1);
    EXPECT_EQ(p.round->CurrentEntry, -1);
    EXPECT_EQ(p.round->TypedCount.load(), 0);
    EXPECT_EQ(p.round->DrawnKeyGlyphs[0], nullptr);
}

TEST(TypingMatcher, AFinishedUnitFlashesForThreeFramesThenTheCaretBlinksEveryFortyFrames) {
    Player p(MatcherTable, "あか");
    p.Play("a|");
    ASSERT_EQ(p.frames.back().Kind, TypingFrameHit);
    // Dropping the earlier frame makes index 0 the first frame after the finishing hit.
    p.frames.clear();
    for (int frame = 0; frame < 4 + 3 * 40; ++frame)
        p.Frame();
    // The flash takes four frames: three draw the keys, and the fourth still reports a flash but
    // draws none.
    const int32_t flashKeys[] = {1, 1, 1, 0};
    for (int frame = 0; frame < 4; ++frame) {
        EXPECT_EQ(p.frames[frame].Kind, TypingFrameFlash) << frame;
        EXPECT_EQ(p.frames[frame].DrawKeyGlyphs, flashKeys[frame]) << frame;
        EXPECT_EQ(p.frames[frame].SwitchBack, 0) << frame;
    }
    std::vector<std::pair<int, int>> caretFrames; // frame index, caret drawn
    for (int frame = 4; frame < static_cast<int>(p.frames.size()); ++frame)
        if (p.frames[frame].Kind == TypingFrameCaret)
            caretFrames.emplace_back(frame, p.frames[frame].DrawCaret);
        else
            EXPECT_EQ(p.frames[frame].Kind, TypingFrameQuiet) << frame;
    // Frames 4 to 43 are the first 40 after the flash, so the caret changes at 43, then at 83 and
    // 123, the last frame run. It is drawn, hidden, then drawn again.
    const std::vector<std::pair<int, int>> expected = {{43, 1}, {83, 0}, {123, 1}};
    EXPECT_EQ(caretFrames, expected);
}

// SwitchBack comes twice: with the hit that ends the round, and in the fourth flash frame once the
// keys are gone. EndRound is not repeated there, so the end is reported once. In the test above,
// where text remains, the same fourth frame leaves SwitchBack at 0.
TEST(TypingMatcher, TheRoundsEndAsksForTheGameProcedureAtOnceAndAfterTheFlash) {
    Player p(MatcherTable, "か");
    p.Play("k|a|");
    EXPECT_EQ(p.frames.back().EndRound, 1);
    EXPECT_EQ(p.frames.back().SwitchBack, 1);
    EXPECT_EQ(p.frames.back().SetEvent, 1);
    p.frames.clear();
    for (int frame = 0; frame < 4; ++frame)
        p.Frame();
    EXPECT_EQ(p.frames[0].SwitchBack, 0);
    EXPECT_EQ(p.frames[2].SwitchBack, 0);
    EXPECT_EQ(p.frames[3].SwitchBack, 1);
    EXPECT_EQ(p.frames[3].EndRound, 0);
}

// The second a is still taken, hence count 2, because taking a key does not look at whether text
// is left. The frame then reports the text as done without clearing the flag.
TEST(TypingMatcher, AKeyPendingAfterTheTextStaysPending) {
    Player p(MatcherTable, "あ");
    p.Play("a|");
    p.Key('a');
    EXPECT_EQ(p.Frame().Kind, TypingFrameTextDone);
    EXPECT_EQ(p.round->KeyPending.load(), 1);
    EXPECT_EQ(p.count, 2);
}

TEST(TypingKeys, OnlyTypeableKeysAreTakenOneAtATime) {
    const std::string typeable = "abcdefghijklmnopqrstuvwxyz !\"#$%&'()*+,-./0123456789:;<=>?@[]";
    for (uint32_t key = 0; key < 256; ++key) {
        // A fresh round for every key, since a taken key stays pending and would make the next one
        // be refused.
        auto round = std::make_unique<TypingRound>();
        ResetTypingRound(round.get());
        // Upper case is expected to be stored in lower case: 'K' must arrive as 'k'.
        const char folded = static_cast<char>(key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key);
        const bool expected = key != 0 && typeable.find(folded) != std::string::npos;
        const TypingKeyResult result = OfferTypingKey(round.get(), key, 0, 0);
        EXPECT_EQ(result == TypingKeyTaken, expected) << key;
        if (expected) {
            EXPECT_EQ(round->TypedKeys[0], static_cast<unsigned char>(folded));
            EXPECT_EQ(OfferTypingKey(round.get(), 'a', 0, 0), TypingKeyIgnored);
        }
    }
}

TEST(TypingKeys, ThirtyOneTypedKeysAreTheMost) {
    auto round = std::make_unique<TypingRound>();
    ResetTypingRound(round.get());
    round->TypedCount.store(TypingMaxTypedKeys - 1);
    EXPECT_EQ(OfferTypingKey(round.get(), 'a', 0, 0), TypingKeyTaken);
    // Cleared by hand so that the next refusal can come only from the full key list and not from a
    // pending key.
    round->KeyPending.store(0);
    EXPECT_EQ(OfferTypingKey(round.get(), 'a', 0, 0), TypingKeyIgnored);
    EXPECT_EQ(round->TypedCount.load(), TypingMaxTypedKeys);
}

// The empty list gives -1 and leaves the index usable: the next calls still start at 0, and with 3
// entries the fourth call wraps back to 0.
TEST(TypingSounds, RotationsWrapAndAnEmptyListPlaysNothing) {
    int32_t index = 0;
    EXPECT_EQ(NextRotation(0, &index), -1);
    std::vector<int32_t> played;
    for (int n = 0; n < 5; ++n)
        played.push_back(NextRotation(3, &index));
    EXPECT_EQ(played, (std::vector<int32_t>{0, 1, 2, 0, 1}));
}

TEST(TypingSounds, TheGeneratorGivesTheLibrarysFirstValues) {
    // The first rand() after srand(0) and srand(1).
    EXPECT_EQ(FirstRandomAfterSeed(0), 38);
    EXPECT_EQ(FirstRandomAfterSeed(1), 41);
}

// With one voice the only valid index is 0, so 1 lies past the list. The results alternate
// although the seed differs on every call.
TEST(TypingSounds, OneVoiceAlternatesBetweenPastTheListAndTheVoice) {
    auto round = std::make_unique<TypingRound>();
    ResetTypingRound(round.get());
    round->VoiceCount = 1;
    std::vector<int32_t> chosen;
    for (uint32_t miss = 0; miss < 4; ++miss)
        chosen.push_back(ChooseMissVoice(round.get(), 1000 * miss));
    EXPECT_EQ(chosen, (std::vector<int32_t>{1, 0, 1, 0}));
}

// The seeds are fixed multiples of 7919, so each run makes the same choices. LastVoice is read
// before the first choice, which must therefore differ from the reset value too.
TEST(TypingSounds, SeveralVoicesNeverRepeatTheLastOne) {
    auto round = std::make_unique<TypingRound>();
    ResetTypingRound(round.get());
    round->VoiceCount = 3;
    std::set<int32_t> seen;
    int32_t last = round->LastVoice;
    for (uint32_t miss = 0; miss < 50; ++miss) {
        const int32_t voice = ChooseMissVoice(round.get(), 7919 * miss);
        EXPECT_NE(voice, last);
        EXPECT_GE(voice, 0);
        EXPECT_LT(voice, 3);
        seen.insert(voice);
        last = voice;
    }
    EXPECT_EQ(seen.size(), 3u);
}

} // namespace

namespace {

// The whole word has to match: a shorter or longer word fails, spaces are not trimmed, and both
// the empty string and null give 0.
TEST(TypingKindWord, OnlyTheSixLettersOfTypingInAnyCase) {
    const std::vector<std::pair<const char*, int>> cases = {
        {"TYPING", 1},  {"typing", 1},  {"TyPiNg", 1}, {"TYPINGS", 0}, {"TYPIN", 0},
        {" TYPING", 0}, {"TYPING ", 0}, {"", 0},       {nullptr, 0},   {"TYP1NG", 0},
    };
    for (const auto& [word, expected] : cases) {
        SCOPED_TRACE(word ? word : "(null)");
        EXPECT_EQ(q2::IsTypingKindWord(word), expected);
    }
}

} // namespace
