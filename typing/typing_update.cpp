/*
 * Draws and scores the typing round frame by frame and feeds it keys. TypingKeyInput offers a key
 * to the round and counts it; a later TypingUpdate asks DecideTypingFrame what the frame is, then
 * redraws the surface, starts effects and sounds, and writes the script counters. The end of a
 * round reaches the window side through two atomics: RequestTypingSwitchBack records the wish with
 * the round's serial and posts a message, and CarryOutTypingSwitchBack changes the window mode if
 * the serial still fits.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>

#include "core/engine.h"
#include "core/window_procs.h"
#include "core/windows.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/clock.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/timed_actions.h"
#include "scripting/script_variable.h"
#include "sound/sound_channel.h"
#include "typing/typing_game.h"
#include "typing/typing_round.h"
#include "typing/typing_variables.h"

namespace q2 {

namespace {

// Serial of the round begun last. The first one begun gets 1, which leaves 0 in g_switch_asked
// free to mean that nothing is asked.
std::atomic<uint32_t> g_round_serial{0};
std::atomic<uint32_t> g_switch_asked{0};

// Extra width between the shown keys of a unit of more than two keys.
constexpr int32_t WideUnitGap = 4;
constexpr int32_t CaretRise = 4;
constexpr int32_t EffectsOffSetting = 2;

void draw_image(TextObject* text, const Image* image, int32_t x, int32_t y) {
    if (text->GlyphDrawSlot && text->TargetImage && image)
        text->GlyphDrawSlot(text->TargetImage, image, x, y);
}

void draw_glyph(TextObject* text, int32_t g) {
    const Sprite* sprite = text->Glyphs[g].GlyphSprite;
    if (sprite)
        draw_image(text, sprite->Picture, sprite->X, sprite->Y);
}

void redraw_from(TextObject* text, const TypingRound& round, int32_t first) {
    for (int32_t g = std::max(first, 0); g < round.TextLength; ++g)
        if (round.Visible[g])
            draw_glyph(text, g);
}

// Takes the glyph's own offset back out of its sprite's Y, so that keys and caret are placed from
// the line and not from the character's shape: Y 30 with TopOffset 6 gives 24.
int32_t line_top(const GlyphSlot& glyph) {
    return glyph.GlyphSprite ? glyph.GlyphSprite->Y - glyph.TopOffset : 0;
}

// Redraws the whole visible text and puts the bar at the first visible glyph alone, its right edge
// on the glyph's left edge: glyph X 50 with a bar 6 wide gives 44, and 0 is the least.
void draw_caret_frame(TextObject* text, const TypingRound& round, int drawCaret) {
    ClearTypingSurface(text);
    bool first = true;
    for (int32_t g = 0; g < round.TextLength; ++g) {
        if (!round.Visible[g])
            continue;
        draw_glyph(text, g);
        const Image* bar = TypingCaretBar();
        const GlyphSlot& glyph = text->Glyphs[g];
        if (first && drawCaret && bar && glyph.GlyphSprite)
            draw_image(text, bar, std::max(0, glyph.GlyphSprite->X - bar->width),
                       line_top(glyph) - CaretRise);
        first = false;
    }
}

void draw_recorded_keys(TextObject* text, const TypingRound& round) {
    for (int k = 0; k < TypingShownKeys && round.DrawnKeyGlyphs[k]; ++k)
        if (const Sprite* sprite = round.DrawnKeyGlyphs[k]->GlyphSprite)
            draw_image(text, sprite->Picture, round.KeyGlyphX[k], round.KeyGlyphY[k]);
}

// Shows the first count keys of the entry, centred over the unit's glyphs, and records them
// for the flash. Keys without a glyph are passed over.
void show_keys(TextObject* text, TypingRound* round, const TypingTableEntry& entry,
               int32_t unitStart, int32_t count) {
    const KeyGlyph* glyphs[TypingShownKeys] = {};
    int shown = 0;
    int32_t total = 0;
    for (int k = 0; k < count && k < TypingEntryCodes; ++k)
        if (const KeyGlyph* g = FindKeyGlyph(entry.Keys[k]); g && shown < TypingShownKeys) {
            glyphs[shown++] = g;
            total += g->AdvanceX;
        }
    // Two keys 10 wide over a unit at X 100 that is 48 wide start at 100 + 24 - 10 = 114. With
    // three keys the total is 30 + 4, so the row starts at 100 + 24 - 17 = 107; the keys still
    // follow each other by their own advance.
    if (count > 2)
        total += WideUnitGap;
    int32_t base = 0;
    const int32_t unitEnd = std::min(unitStart + entry.KanaCount, round->TextLength);
    for (int32_t g = unitStart; g < unitEnd; ++g)
        base += text->Glyphs[g].AdvanceX;
    const GlyphSlot& first = text->Glyphs[unitStart];
    const int32_t firstX = first.GlyphSprite ? first.GlyphSprite->X : 0;
    int32_t x = std::max(0, firstX + (base >> 1) - (total >> 1));
    const int32_t top = line_top(first);
    // draw_recorded_keys stops at the first null, so the old record must be wiped, or a shorter
    // row would be flashed with keys of the last one behind it.
    std::fill(std::begin(round->DrawnKeyGlyphs), std::end(round->DrawnKeyGlyphs), nullptr);
    for (int k = 0; k < shown; ++k) {
        const KeyGlyph* g = glyphs[k];
        round->KeyGlyphX[k] = std::max(0, g->OriginX + x);
        round->KeyGlyphY[k] = g->TopOffset + top;
        if (g->GlyphSprite)
            draw_image(text, g->GlyphSprite->Picture, round->KeyGlyphX[k], round->KeyGlyphY[k]);
        round->DrawnKeyGlyphs[k] = g;
        x += g->AdvanceX;
    }
}

// Puts the glyph's bad-effect node out at once, so a hit after a miss does not show both. The
// calls with 0 set the good node to its starting fade and zoom before the later ones run it out.
// Glyphs past TypingEffectCapacity have no slot in the arrays and get nothing.
void good_effect(const TypingRound& round, int32_t g) {
    if (g < 0 || g >= TypingEffectCapacity)
        return;
    const int32_t goodKey = round.GoodEffectKeys[g];
    ScriptBlock* goodBlock = round.GoodEffectBlocks[g];
    const char* good = round.GoodEffectNames[g];
    StartFade(round.BadEffectKeys[g], round.BadEffectBlocks[g], round.BadEffectNames[g], 0, "0",
              nullptr, nullptr);
    StartFade(goodKey, goodBlock, good, 0, "1000", nullptr, nullptr);
    StartZoom(goodKey, goodBlock, good, 0, "1000", "1000", nullptr, nullptr);
    StartFade(goodKey, goodBlock, good, 400, "0", nullptr, nullptr);
    StartZoom(goodKey, goodBlock, good, 400, "1800", "1800", nullptr, nullptr);
    StartMove(goodKey, goodBlock, good, 500, "@0", "@-32", nullptr, "Axl3", nullptr);
}

// The mirror of good_effect, without the move. The same glyph can be missed many times, so the
// node is brought back to fade and zoom 1000 first; else a second miss would start from where the
// last effect left it.
void bad_effect(const TypingRound& round, int32_t g) {
    if (g < 0 || g >= TypingEffectCapacity)
        return;
    const int32_t badKey = round.BadEffectKeys[g];
    ScriptBlock* badBlock = round.BadEffectBlocks[g];
    const char* bad = round.BadEffectNames[g];
    StartFade(round.GoodEffectKeys[g], round.GoodEffectBlocks[g], round.GoodEffectNames[g], 0, "0",
              nullptr, nullptr);
    StartFade(badKey, badBlock, bad, 0, "1000", nullptr, nullptr);
    StartZoom(badKey, badBlock, bad, 0, "1000", "1000", nullptr, nullptr);
    StartFade(badKey, badBlock, bad, 200, "0", nullptr, nullptr);
    StartZoom(badKey, badBlock, bad, 200, "1800", "1800", nullptr, nullptr);
}

void play_from(const TypingSoundList& list, int32_t count, int32_t index) {
    if (index >= 0 && index < count && index < TypingSoundListCapacity && list.Channels[index])
        PlayChannel(list.Channels[index]);
}

bool any_voice_playing(const TypingRound& round) {
    for (int32_t v = 0; v < round.VoiceCount && v < TypingSoundListCapacity; ++v)
        if (round.Voices.Channels[v] && round.Voices.Channels[v]->State.load() == ChannelPlaying)
            return true;
    return false;
}

// One voice at a time: while a voice of the list still plays, another miss adds none, though
// TypingUpdate still plays its touch sound.
void play_miss_voice(TypingRound* round) {
    if (round->VoiceCount <= 0 || any_voice_playing(*round))
        return;
    const uint32_t seed = plat::TimeMs() + static_cast<uint32_t>(std::time(nullptr));
    play_from(round->Voices, round->VoiceCount, ChooseMissVoice(round, seed));
}

// The bomb: every glyph still shown is drawn, the good-effect nodes of typed glyphs leave the
// screen at once, and the node clocks start again.
void carry_out_bomb(TextObject* text, const TypingRound& round) {
    for (int32_t g = 0; g < round.TextLength; ++g) {
        if (round.Visible[g])
            draw_glyph(text, g);
        else if (g < TypingEffectCapacity)
            StartMove(round.GoodEffectKeys[g], round.GoodEffectBlocks[g], round.GoodEffectNames[g],
                      0, "800", "600", nullptr, nullptr, nullptr);
    }
    ResetNodeClocks();
}

void add_to_number(const char* name, double delta) {
    double value = 0;
    GetVariableNumber(name, &value);
    SetNumberVariable(name, value + delta);
}

} // namespace

int32_t TypingVariableInt(const char* name) {
    double value = 0;
    if (!GetVariableNumber(name, &value))
        return 0;
    return TruncateToInt(value);
}

void BeginTypingSwitchSerial() {
    g_round_serial.fetch_add(1);
    g_switch_asked.store(0);
}

void RequestTypingSwitchBack() {
    // Stored before the message is posted, so the window procedure finds it when the message
    // comes. With no window to post to, the request waits for the next message TypingWindowProc
    // gets.
    g_switch_asked.store(g_round_serial.load());
    if (plat::Window* game = WindowState.GameWindow)
        plat::PostMessage(game, MsgTypingSwitchBack, 0, 0);
}

int CarryOutTypingSwitchBack() {
    uint32_t asked = g_switch_asked.load();
    if (asked == 0 || asked != g_round_serial.load())
        return 0;
    // The exchange lets one caller win a request, so the window mode is changed once for it. A
    // request with an older serial fails the test above: asked 4 with the serial at 5 returns 0.
    if (!g_switch_asked.compare_exchange_strong(asked, 0))
        return 0;
    SetWindowMode(WindowModeGame);
    return 1;
}

void ClearTypingSurface(TextObject* text) {
    Image* target = text ? text->TargetImage : nullptr;
    if (target && target->pixels && target->width > 0 && target->height > 0)
        std::memset(target->pixels, 0,
                    static_cast<size_t>(target->width) * 4 * static_cast<size_t>(target->height));
    if (Sprite* surface = EngineTypingRound().Surface)
        AddDirtySprite(surface);
}

// Handles one frame of the round's own text; for other text objects it returns at once. Drawing
// comes first and the script variables after it, with the signal last, once the new values are in
// place.
int TypingUpdate(TextObject* text) {
    TypingRound& round = EngineTypingRound();
    if (!text || text != round.Text)
        return 1;
    const TypingTable& table = EngineTypingTable();
    int32_t codes[TypingEffectCapacity] = {};
    const int32_t length = std::min(round.TextLength, TypingEffectCapacity);
    for (int32_t g = 0; g < length; ++g)
        codes[g] = text->Glyphs[g].Code;
    const int enabled = TypingVariableInt(TypingEnableName) != 0;
    const TypingFrame f = DecideTypingFrame(&round, table, codes, length, enabled);

    switch (f.Kind) {
    case TypingFrameQuiet:
    case TypingFrameTextDone:
        break;
    case TypingFrameCaret:
        draw_caret_frame(text, round, f.DrawCaret);
        break;
    case TypingFrameFlash:
        ClearTypingSurface(text);
        if (f.DrawKeyGlyphs)
            draw_recorded_keys(text, round);
        redraw_from(text, round, 0);
        break;
    default: {
        ClearTypingSurface(text);
        const bool effects = TypingVariableInt(TypingEffectEnableName) != EffectsOffSetting;
        if (f.SingleNGlyph >= 0 && effects)
            good_effect(round, f.SingleNGlyph);
        if (f.Kind == TypingFrameHit) {
            const TypingTableEntry& entry = table.Entries[f.Entry];
            if (f.UnitComplete && effects)
                for (int32_t g = f.UnitStart; g < f.UnitStart + entry.KanaCount; ++g)
                    good_effect(round, g);
            play_from(round.KeyTouches, round.KeyTouchCount,
                      NextRotation(round.KeyTouchCount, &round.KeyTouchIndex));
            show_keys(text, &round, entry, f.UnitStart, f.KeysShown);
        } else if (f.Kind == TypingFrameBomb) {
            carry_out_bomb(text, round);
        } else if (f.Kind == TypingFrameMiss) {
            play_from(round.MissTouches, round.MissTouchCount,
                      NextRotation(round.MissTouchCount, &round.MissTouchIndex));
            play_miss_voice(&round);
            bad_effect(round, f.UnitStart);
        }
        redraw_from(text, round, text->CurrentGlyph);
        break;
    }
    }
    if (f.CorrectAdded)
        add_to_number(TypingCountCorrectName, f.CorrectAdded);
    if (f.MissAdded)
        add_to_number(TypingCountMissName, f.MissAdded);
    if (f.EndRound)
        SetNumberVariable(TypingEnableName, 0);
    // Asked for and not done here, since the window mode has to change outside SceneLock.
    if (f.SwitchBack)
        RequestTypingSwitchBack();
    if (f.SetEvent)
        SignalSystemVariable();
    return 1;
}

void TypingKeyInput(uint32_t key) {
    TypingRound& round = EngineTypingRound();
    const int locked = TypingVariableInt(TypingLockName) != 0;
    const int32_t bombs = TypingVariableInt(TypingBombName);
    // A key is counted when the round takes it, before a frame has judged it right or wrong; a
    // bomb takes one from the bomb variable instead.
    switch (OfferTypingKey(&round, key, locked, bombs)) {
    case TypingKeyTaken:
        add_to_number(TypingCountName, 1);
        break;
    case TypingKeyBomb:
        add_to_number(TypingBombName, -1);
        break;
    case TypingKeyIgnored:
        break;
    }
    SignalSystemVariable();
}

int DestroyTypingText(TextObject** text) {
    TypingRound& round = EngineTypingRound();
    if (text && *text && *text == round.Text) {
        // The round lets go of the text and its surface before the text is freed, or later calls
        // could still reach them through the round. The switch back is asked for even when the
        // text is not the round's.
        round.Text = nullptr;
        round.Surface = nullptr;
    }
    RequestTypingSwitchBack();
    return FreeTextObject(text);
}

} // namespace q2
