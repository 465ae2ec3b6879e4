#pragma once
// The running typing round and the matcher's decisions over it. The decisions (which keys are
// taken, what a frame does with the pending key, the counts, the round's end) are made here
// without drawing or sound; TypingUpdate and TypingKeyInput carry them out.
//
// Threads: the UI thread appends typed keys only while no key is pending; the render thread
// reads and clears them only while one is. KeyPending hands them over.
#include <atomic>
#include <cstdint>

#include "text/text_object.h"
#include "typing/key_glyphs.h"
#include "typing/typing_table.h"

namespace q2 {

struct ScriptBlock;
struct Sprite;
struct SoundChannel;

// Texts of this many glyphs or more are refused: the effect-node arrays end there.
inline constexpr int TypingEffectCapacity = 128;
inline constexpr int TypingEffectNameSize = 128;
inline constexpr int TypingSoundListCapacity = 64;
inline constexpr int TypingKeySlots = 32;
inline constexpr int TypingMaxTypedKeys = 31;
inline constexpr int TypingShownKeys = 16;
// The glyph codes a match compares against: the current glyph and the 15 after it.
inline constexpr int TypingCollectedCodes = 16;
inline constexpr int32_t TypingBombKey = 255;
inline constexpr int32_t TypingFlashFrames = 4;
// The caret toggles when the blink counter passes this.
inline constexpr int32_t TypingCaretBlinkLimit = 39;
inline constexpr int32_t CodeSyllabicN = 0x82F1; // ん

struct TypingSoundList {
    SoundChannel* Channels[TypingSoundListCapacity];
};

struct TypingRound {
    int32_t FlashCounter; // frames left to show a finished unit's keys
    int32_t CurrentEntry; // table index, -1 for none
    int32_t CurrentGlyph; // first glyph not yet typed
    int32_t TextLength;   // laid-out glyphs of the text
    int32_t KeyGlyphX[TypingShownKeys];
    int32_t KeyGlyphY[TypingShownKeys];
    int32_t VoiceCount;
    int32_t LastVoice;
    int32_t KeyTouchCount;
    int32_t KeyTouchIndex;
    int32_t MissTouchCount;
    int32_t MissTouchIndex;
    int32_t Visible[TextGlyphCapacity]; // non-zero: the glyph is still shown
    char GoodEffectNames[TypingEffectCapacity][TypingEffectNameSize];
    char BadEffectNames[TypingEffectCapacity][TypingEffectNameSize];
    TypingSoundList Voices;
    TypingSoundList KeyTouches;
    TypingSoundList MissTouches;
    int32_t GoodEffectKeys[TypingEffectCapacity];
    ScriptBlock* GoodEffectBlocks[TypingEffectCapacity];
    int32_t BadEffectKeys[TypingEffectCapacity];
    ScriptBlock* BadEffectBlocks[TypingEffectCapacity];
    // The key glyphs drawn for the current unit, null-terminated, with their positions above.
    const KeyGlyph* DrawnKeyGlyphs[TypingShownKeys];
    std::atomic<int32_t> KeyPending;
    int32_t CaretBlink;
    int32_t CaretShown;
    int32_t TypedKeys[TypingKeySlots];
    std::atomic<int32_t> TypedCount;
    Sprite* Surface;  // the text node's sprite: the area a cleared surface makes dirty
    TextObject* Text; // the round's text; an older typing text left on screen plays no part
};

// The engine's one round.
TypingRound& EngineTypingRound();
// Clears every field (no current entry, no key pending).
void ResetTypingRound(TypingRound* round);
// The state a round starts in once its text node exists: every glyph of the text visible,
// caret shown, nothing typed.
void BeginTypingRound(TypingRound* round, int32_t textLength);

// What OfferTypingKey did with a key.
enum TypingKeyResult : int32_t {
    TypingKeyIgnored = 0,
    TypingKeyTaken = 1, // appended: the key count goes up by one
    TypingKeyBomb = 2,  // a bomb was put in: one bomb fewer
};

// One key from the window procedure. locked: the round's lock variable is non-zero; bombs: the
// bombs left. Upper-case letters fold to lower case.
TypingKeyResult OfferTypingKey(TypingRound* round, uint32_t key, int locked, int32_t bombs);
// Backspace: unless a key is pending, the typed keys are cleared and a key is made pending, so
// the next frame finds no entry and counts a miss (which also shows the unit again). 1 when
// taken.
int OfferTypingBackspace(TypingRound* round);

enum TypingFrameKind : int32_t {
    TypingFrameQuiet = 0, // nothing to draw
    TypingFrameCaret,     // the caret blinks: clear and draw every visible glyph
    TypingFrameFlash,     // a finished unit's keys: clear, keys while still flashing, glyphs
    TypingFrameTextDone,  // a key is pending but the text is done: it stays pending
    TypingFrameHit,       // the pending key agrees with an entry
    TypingFrameMiss,      // it agrees with none
    TypingFrameBomb,      // a bomb was used
    TypingFrameEndByN,    // the text's last ん was taken by a lone n
};

// What one frame decided.
struct TypingFrame {
    int32_t Kind;
    int32_t DrawCaret;      // caret frame: the caret bar is drawn at the first visible glyph
    int32_t DrawKeyGlyphs;  // flash frame: the recorded key glyphs are drawn
    int32_t SingleNGlyph;   // the glyph of a ん taken by a lone n, -1 for none
    int32_t Entry;          // hit: the entry
    int32_t UnitStart;      // hit: the unit's first glyph; miss: the glyph the key was meant for
    int32_t UnitComplete;   // hit: every key of the entry is typed
    int32_t KeysShown;      // hit: how many of the entry's keys are shown
    int32_t ShowAgainStart; // miss: glyphs shown again, from here
    int32_t ShowAgainCount;
    int32_t EndRound;     // the enable variable becomes 0 and the game procedure returns
    int32_t SwitchBack;   // the game window procedure returns (also with EndRound)
    int32_t CorrectAdded; // to $SYSTEM_game_typing_count_correct
    int32_t MissAdded;    // to $SYSTEM_game_typing_count_miss
    int32_t SetEvent;     // SystemVariableEvent
};

// One frame of the matcher. codes: the glyph codes of the laid-out text (length of them);
// enabled: the round's enable variable is not 0. Consumes the pending key (except on
// TypingFrameTextDone) and updates the round.
TypingFrame DecideTypingFrame(TypingRound* round, const TypingTable& table, const int32_t* codes,
                              int32_t length, int enabled);

// The index of the table entry that agrees with the codes (the remaining text, 0 past its end)
// and the typed keys, scanning from the first entry; -1 for none.
int FindTypingEntry(const TypingTable& table, const int32_t* codes, const int32_t* typed,
                    int32_t typedCount);

// The next sound of a rotation list: its index, the rotation advanced (back to 0 at the count);
// -1 for an empty list.
int32_t NextRotation(int32_t count, int32_t* index);
// The first value of the run-time library's generator after seeding it with seed.
int32_t FirstRandomAfterSeed(uint32_t seed);
// The miss voice: up to 100 tries with seeds seedBase + try, the first result that differs
// from the last voice; after 100 equal results 1 when that was 0, else 0. Recorded as the last
// voice. The index may lie past the list (then nothing plays).
int32_t ChooseMissVoice(TypingRound* round, uint32_t seedBase);

} // namespace q2
