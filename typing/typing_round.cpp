/*
 * Matches typed keys against the text's kana and reports each result as a TypingFrame.
 * OfferTypingKey and OfferTypingBackspace change the typed keys and set KeyPending;
 * DecideTypingFrame resolves them, moves CurrentGlyph on and clears the flag, and until then
 * further input is refused. With no key pending it runs the caret and flash counters instead.
 * ResetTypingRound must come before the effect and sound lists are filled and BeginTypingRound
 * after, since only the first clears them.
 */
#include "typing/typing_round.h"

#include <algorithm>
#include <cstring>

namespace q2 {

namespace {

TypingRound g_round;

// Accepts the same 61 characters that have a key glyph. Capitals fail here, so OfferTypingKey
// folds them first.
bool is_typeable_key(uint32_t key) {
    return (key >= 'a' && key <= 'z') || (key >= 0x20 && key <= 0x40) || key == '[' || key == ']';
}

// y is left out on purpose of the test: with ん as the current glyph, n then y gives the ん to the n
// and keeps y for the next unit, unless a table entry agrees with both keys.
bool is_vowel_or_n(int32_t key) {
    return key == 'a' || key == 'i' || key == 'u' || key == 'e' || key == 'o' || key == 'n';
}

// Slot 0 must be zeroed along with the count, because a bomb is recognised by its key in slot 0
// while the count is 0.
void clear_typed_keys(TypingRound* round) {
    std::memset(round->TypedKeys, 0, sizeof round->TypedKeys);
    round->TypedCount.store(0);
}

// The range is clipped to the text: with 5 glyphs, first 4 and count 2 touch glyph 4 only.
void set_visible(TypingRound* round, int32_t first, int32_t count, int32_t value) {
    const int32_t last = std::min(first + count, std::min(round->TextLength, TextGlyphCapacity));
    for (int32_t g = std::max(first, 0); g < last; ++g)
        round->Visible[g] = value;
}

// The glyph codes from glyph first on, 0 past the end of the text.
void collect_codes(const int32_t* codes, int32_t length, int32_t first, int32_t* out) {
    for (int k = 0; k < TypingCollectedCodes; ++k) {
        const int32_t g = first + k;
        // A 0 differs from every code an entry still asks for, so an entry longer than the
        // remaining text cannot match.
        out[k] = g >= 0 && g < length ? codes[g] : 0;
    }
}

// Index fields start at -1 because 0 is a valid glyph and a valid entry.
TypingFrame blank_frame() {
    TypingFrame f{};
    f.SingleNGlyph = -1;
    f.Entry = -1;
    f.UnitStart = -1;
    f.ShowAgainStart = -1;
    return f;
}

void end_round(TypingFrame* f) {
    f->EndRound = 1;
    f->SwitchBack = 1;
    f->SetEvent = 1;
}

TypingFrame idle_frame(TypingRound* round, int enabled) {
    TypingFrame f = blank_frame();
    if (round->FlashCounter == 0 && round->TypedCount.load() == 0) {
        // The counter passes 39 on the 40th idle frame. That frame draws the state held so far and
        // then flips it, so a caret set to shown is drawn first. A partly typed unit holds the
        // counter still.
        if (++round->CaretBlink > TypingCaretBlinkLimit) {
            f.Kind = TypingFrameCaret;
            f.DrawCaret = round->CaretShown ? 1 : 0;
            round->CaretBlink = 0;
            round->CaretShown = round->CaretShown ? 0 : 1;
        }
        return f;
    }
    if (round->FlashCounter > 0) {
        f.Kind = TypingFrameFlash;
        // From 4, the counter falls to 3, 2 and 1 with the keys drawn; the fourth frame reaches 0
        // and leaves them out, which takes them off the surface.
        --round->FlashCounter;
        f.DrawKeyGlyphs = round->FlashCounter > 0 ? 1 : 0;
        round->CaretBlink = 0;
        round->CaretShown = 1;
        if (round->FlashCounter == 0 && !enabled) {
            f.SwitchBack = 1;
            f.SetEvent = 1;
        }
    }
    return f;
}

} // namespace

TypingRound& EngineTypingRound() {
    return g_round;
}

// Goes field by field, with -1 for CurrentEntry since 0 is an entry. Pointers are only forgotten;
// nothing they refer to is destroyed.
void ResetTypingRound(TypingRound* round) {
    round->KeyPending.store(0);
    round->TypedCount.store(0);
    round->FlashCounter = 0;
    round->CurrentEntry = -1;
    round->CurrentGlyph = 0;
    round->TextLength = 0;
    std::memset(round->KeyGlyphX, 0, sizeof round->KeyGlyphX);
    std::memset(round->KeyGlyphY, 0, sizeof round->KeyGlyphY);
    round->VoiceCount = 0;
    round->LastVoice = 0;
    round->KeyTouchCount = 0;
    round->KeyTouchIndex = 0;
    round->MissTouchCount = 0;
    round->MissTouchIndex = 0;
    std::memset(round->Visible, 0, sizeof round->Visible);
    std::memset(round->GoodEffectNames, 0, sizeof round->GoodEffectNames);
    std::memset(round->BadEffectNames, 0, sizeof round->BadEffectNames);
    round->Voices = {};
    round->KeyTouches = {};
    round->MissTouches = {};
    std::memset(round->GoodEffectKeys, 0, sizeof round->GoodEffectKeys);
    std::memset(round->BadEffectKeys, 0, sizeof round->BadEffectKeys);
    std::fill(std::begin(round->GoodEffectBlocks), std::end(round->GoodEffectBlocks), nullptr);
    std::fill(std::begin(round->BadEffectBlocks), std::end(round->BadEffectBlocks), nullptr);
    std::fill(std::begin(round->DrawnKeyGlyphs), std::end(round->DrawnKeyGlyphs), nullptr);
    round->CaretBlink = 0;
    round->CaretShown = 0;
    std::memset(round->TypedKeys, 0, sizeof round->TypedKeys);
    round->Surface = nullptr;
    // ReinstallTypingProcedure reads a null Text as no running round.
    round->Text = nullptr;
}

void BeginTypingRound(TypingRound* round, int32_t textLength) {
    round->TextLength = std::clamp(textLength, 0, TextGlyphCapacity);
    for (int32_t g = 0; g < TextGlyphCapacity; ++g)
        round->Visible[g] = g < round->TextLength ? 1 : 0;
    round->CurrentEntry = -1;
    round->CurrentGlyph = 0;
    round->FlashCounter = 0;
    clear_typed_keys(round);
    std::fill(std::begin(round->DrawnKeyGlyphs), std::end(round->DrawnKeyGlyphs), nullptr);
    round->CaretBlink = 0;
    round->CaretShown = 1;
    round->KeyPending.store(0);
}

TypingKeyResult OfferTypingKey(TypingRound* round, uint32_t key, int locked, int32_t bombs) {
    if (round->KeyPending.load(std::memory_order_acquire) || locked)
        return TypingKeyIgnored;
    if (key >= 'A' && key <= 'Z')
        key = key - 'A' + 'a';
    const int32_t typed = round->TypedCount.load();
    // The limit of 31 keys in 32 slots keeps the last slot 0.
    if (typed < TypingMaxTypedKeys && is_typeable_key(key)) {
        round->TypedKeys[typed] = static_cast<int32_t>(key);
        round->TypedCount.store(typed + 1);
        // The release store comes after the key and count, so a thread that sees the flag set also
        // sees both.
        round->KeyPending.store(1, std::memory_order_release);
        return TypingKeyTaken;
    }
    // The bomb key is not typeable, so it reaches this test. TypedCount stays 0, which keeps it
    // out of the entry search.
    if (key == TypingBombKey && bombs > 0) {
        clear_typed_keys(round);
        round->TypedKeys[0] = TypingBombKey;
        round->KeyPending.store(1, std::memory_order_release);
        return TypingKeyBomb;
    }
    return TypingKeyIgnored;
}

int OfferTypingBackspace(TypingRound* round) {
    if (round->KeyPending.load(std::memory_order_acquire))
        return 0;
    // Slot 0 is left at 0, which is what tells a backspace from a bomb in DecideTypingFrame.
    clear_typed_keys(round);
    round->KeyPending.store(1, std::memory_order_release);
    return 1;
}

// The typed keys need only agree as far as both sequences go, so the first key of a spelling
// already matches. The first agreeing entry wins: if a table lists し as si and then shi, s finds
// si, and sh finds shi. With no typed keys the kana alone decide, so callers check the count.
int FindTypingEntry(const TypingTable& table, const int32_t* codes, const int32_t* typed,
                    int32_t typedCount) {
    for (int e = 0; e < table.Count; ++e) {
        const TypingTableEntry& entry = table.Entries[e];
        bool kana = true;
        for (int k = 0; k < TypingEntryCodes && entry.Kana[k] != 0; ++k)
            if (k >= TypingCollectedCodes || entry.Kana[k] != codes[k]) {
                kana = false;
                break;
            }
        if (!kana)
            continue;
        bool keys = true;
        for (int k = 0; k < typedCount; ++k) {
            // Running out of the entry's keys still counts as agreement; the caller compares the
            // count with KeyCount to see that the unit is complete.
            if (k >= TypingEntryCodes || entry.Keys[k] == 0)
                break;
            if (entry.Keys[k] != typed[k]) {
                keys = false;
                break;
            }
        }
        if (keys)
            return e;
    }
    return -1;
}

TypingFrame DecideTypingFrame(TypingRound* round, const TypingTable& table, const int32_t* codes,
                              int32_t length, int enabled) {
    if (!round->KeyPending.load(std::memory_order_acquire))
        return idle_frame(round, enabled);
    TypingFrame f = blank_frame();
    length = std::clamp(length, 0, std::min(round->TextLength, TextGlyphCapacity));
    // KeyPending stays set here, so both offer functions refuse input until the round is reset or
    // begun again.
    if (round->CurrentGlyph >= length) {
        f.Kind = TypingFrameTextDone;
        return f;
    }
    int32_t collected[TypingCollectedCodes];
    collect_codes(codes, length, round->CurrentGlyph, collected);
    int32_t typedCount = round->TypedCount.load();

    // A lone n takes ん when the key after it cannot continue an n-syllable, unless an entry
    // for ん goes on with that key (n' must stay an entry's spelling, not n and a miss).
    if (collected[0] == CodeSyllabicN && typedCount >= 2 && round->TypedKeys[0] == 'n' &&
        round->TypedKeys[1] != 0 && !is_vowel_or_n(round->TypedKeys[1]) &&
        FindTypingEntry(table, collected, round->TypedKeys, typedCount) < 0) {
        // With んか and the keys n, k, the ん is hidden, k moves to slot 0, the count drops from 2 to
        // 1, and k is then matched against か within this same frame.
        f.SingleNGlyph = round->CurrentGlyph;
        round->Visible[round->CurrentGlyph] = 0;
        std::memmove(round->TypedKeys, round->TypedKeys + 1,
                     sizeof(int32_t) * (TypingKeySlots - 1));
        round->TypedKeys[TypingKeySlots - 1] = 0;
        round->TypedCount.store(--typedCount);
        f.SetEvent = 1;
        ++round->CurrentGlyph;
        if (round->CurrentGlyph >= length) {
            // The text ended with that ん: the round is over, the key after it has no unit.
            clear_typed_keys(round);
            round->CurrentEntry = -1;
            f.Kind = TypingFrameEndByN;
            end_round(&f);
            round->KeyPending.store(0, std::memory_order_release);
            return f;
        }
        // The current glyph has moved, so the codes must be collected again before the remaining
        // key is matched.
        collect_codes(codes, length, round->CurrentGlyph, collected);
    }

    // A backspace and a bomb both arrive with count 0 and must not match on kana alone.
    const int entry =
        typedCount >= 1 ? FindTypingEntry(table, collected, round->TypedKeys, typedCount) : -1;
    if (entry >= 0) {
        const TypingTableEntry& e = table.Entries[entry];
        f.Kind = TypingFrameHit;
        f.Entry = entry;
        f.UnitStart = round->CurrentGlyph;
        // The whole unit disappears at its first agreeing key; CurrentEntry remembers how many
        // glyphs a miss has to bring back.
        set_visible(round, round->CurrentGlyph, e.KanaCount, 0);
        round->FlashCounter = 0;
        if (typedCount >= e.KeyCount) {
            clear_typed_keys(round);
            f.UnitComplete = 1;
            round->CurrentGlyph += e.KanaCount;
            if (round->CurrentGlyph >= length)
                end_round(&f);
            f.SetEvent = 1;
            round->FlashCounter = TypingFlashFrames;
        }
        round->CurrentEntry = entry;
        const int32_t left = round->TypedCount.load();
        // A completed unit has just had its count cleared, so 0 stands for all keys. For ka, the
        // first key shows 1 and the second, with the count back at 0, shows 2.
        f.KeysShown = std::min(left > 0 ? left : e.KeyCount, e.KeyCount);
        f.CorrectAdded = 1;
    } else if (round->TypedCount.load() == 0 && round->TypedKeys[0] == TypingBombKey) {
        f.Kind = TypingFrameBomb;
        clear_typed_keys(round);
        end_round(&f);
    } else {
        f.Kind = TypingFrameMiss;
        f.UnitStart = round->CurrentGlyph;
        // CurrentGlyph does not move on a miss, so the unit is typed again from its first key.
        // Without a current entry there is nothing to show again.
        if (round->CurrentEntry >= 0 && round->CurrentEntry < table.Count) {
            f.ShowAgainStart = round->CurrentGlyph;
            f.ShowAgainCount = table.Entries[round->CurrentEntry].KanaCount;
            set_visible(round, f.ShowAgainStart, f.ShowAgainCount, 1);
        }
        round->CurrentEntry = -1;
        clear_typed_keys(round);
        std::fill(std::begin(round->DrawnKeyGlyphs), std::end(round->DrawnKeyGlyphs), nullptr);
        f.SetEvent = 1;
        f.MissAdded = 1;
    }
    // This must stay the last write to the round: once the flag is 0, the UI thread may change the
    // typed keys.
    round->KeyPending.store(0, std::memory_order_release);
    return f;
}

int32_t NextRotation(int32_t count, int32_t* index) {
    if (count <= 0)
        return -1;
    // An index outside the list restarts at 0; a count of 3 gives 0, 1, 2, 0.
    if (*index < 0 || *index >= count)
        *index = 0;
    const int32_t chosen = *index;
    *index = chosen + 1 >= count ? 0 : chosen + 1;
    return chosen;
}

int32_t FirstRandomAfterSeed(uint32_t seed) {
    // Unsigned arithmetic wraps as the generator requires. Seed 1 gives 2745024, whose upper half
    // is 41; results lie in 0..32767.
    const uint32_t next = seed * 214013u + 2531011u;
    return static_cast<int32_t>((next >> 16) & 0x7FFF);
}

int32_t ChooseMissVoice(TypingRound* round, uint32_t seedBase) {
    if (round->VoiceCount <= 0)
        return -1;
    int32_t result = 0;
    bool differs = false;
    for (uint32_t attempt = 0; attempt < 100; ++attempt) {
        result = FirstRandomAfterSeed(seedBase + attempt) % round->VoiceCount;
        if (result != round->LastVoice) {
            differs = true;
            break;
        }
    }
    // With a single voice each try gives 0, so after a last voice of 0 this yields 1, and the next
    // call yields 0 again: the voice plays on every second miss.
    if (!differs)
        result = result == 0 ? 1 : 0;
    round->LastVoice = result;
    return result;
}

} // namespace q2
