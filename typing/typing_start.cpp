#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/name_pattern.h"
#include "core/window_procs.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/timed_actions.h"
#include "scripting/argument_scanner.h"
#include "scripting/script_context.h"
#include "scripting/script_variable.h"
#include "typing/typing_game.h"
#include "typing/typing_round.h"
#include "typing/typing_variables.h"

namespace q2 {

namespace {

constexpr int32_t DefaultTypingWidth = 800;

// A format from a script variable: used only when it holds exactly one integer conversion.
void read_format(const char* variable, char* out, int size) {
    out[0] = 0;
    if (!GetVariableText(variable, out, size) || !IsNumberedNamePattern(out))
        out[0] = 0;
}

int32_t text_width() {
    ScriptVariable v{};
    if (!ReadVariable(TypingTextWidthName, &v) || v.Type == VariableUntyped)
        return DefaultTypingWidth;
    return TruncateToInt(v.Number);
}

// The laid-out glyphs: the slots up to the first empty one.
int32_t glyph_count(const TextObject* text) {
    int32_t n = 0;
    while (n < TextGlyphCapacity && text->Glyphs[n].GlyphSprite)
        ++n;
    return n;
}

// Draws every glyph, places each glyph's effect node of one kind over it, and remembers them.
void place_effect_nodes(TextObject* text, int32_t count, ScriptContext* context, ScriptBlock* block,
                        const char* formatVariable, char (*names)[TypingEffectNameSize],
                        int32_t* keys, ScriptBlock** blocks) {
    char format[VariableTextSize];
    read_format(formatVariable, format, sizeof format);
    for (int32_t g = 0; g < count; ++g) {
        const GlyphSlot& glyph = text->Glyphs[g];
        if (text->GlyphDrawSlot && glyph.GlyphSprite)
            text->GlyphDrawSlot(text->TargetImage, glyph.GlyphSprite->Picture, glyph.GlyphSprite->X,
                                glyph.GlyphSprite->Y);
        char name[ObjectNameSize] = {};
        char qualified[ObjectNameSize] = {};
        if (format[0] && FormatNumberedName(name, sizeof name, format, g))
            QualifyObjectName(name, block->ObjectFolder, qualified);
        char x[16];
        char y[16];
        std::snprintf(x, sizeof x, "%d", glyph.GlyphSprite->X);
        std::snprintf(y, sizeof y, "%d", glyph.GlyphSprite->Y - glyph.TopOffset);
        if (qualified[0])
            StartMove(context->Id, block, qualified, 0, x, y, nullptr, nullptr, nullptr);
        std::memcpy(names[g], qualified, sizeof qualified);
        keys[g] = context->Id;
        blocks[g] = block;
    }
}

// The caller holds SceneLock for the lookups.
int32_t fill_sound_list(const char* formatVariable, ScriptContext* context, ScriptBlock* block,
                        TypingSoundList* list) {
    char format[VariableTextSize];
    read_format(formatVariable, format, sizeof format);
    int32_t count = 0;
    if (!format[0])
        return 0;
    for (int n = 0; n < TypingSoundListCapacity; ++n) {
        char name[ObjectNameSize];
        if (!FormatNumberedName(name, sizeof name, format, n))
            continue;
        if (SoundChannel* channel = FindNodeSound(name, block->ObjectFolder, context->Id))
            list->Channels[count++] = channel;
    }
    return count;
}

int fail_round(TextObject* text, Sprite* sprite) {
    if (text && text->TextDestroySlot)
        text->TextDestroySlot(&text);
    if (sprite && sprite->SpriteDestroy)
        sprite->SpriteDestroy(&sprite);
    SetWindowMode(WindowModeGame);
    return 0;
}

} // namespace

int IsTypingKindWord(const char* kind) {
    static constexpr char Word[] = "TYPING";
    if (!kind || std::strlen(kind) != sizeof Word - 1)
        return 0;
    for (size_t i = 0; i + 1 < sizeof Word; ++i)
        if (std::toupper(static_cast<unsigned char>(kind[i])) != Word[i])
            return 0;
    return 1;
}

int StartTypingRound(ScriptContext* context, ScriptBlock* block, const char* statement,
                     const char* name, int32_t z) {
    if (!context || !block)
        return 0;
    SetCustomWindowProc(plat::DefaultWindowProc);
    for (const char* variable : TypingVariableNames) {
        VariableLockGuard guard;
        FindOrCreateVariable(variable);
    }
    char string[VariableTextSize] = {};
    GetVariableText(TypingStringName, string, sizeof string);
    // Measured at the surface's width, so that the height holds every line the layout wraps
    // the text into (measured as one line, the wrapped lines would be cut off).
    const int32_t width = text_width();
    int32_t measuredWidth = 0;
    int32_t measuredHeight = 0;
    if (!MeasureText(string, &measuredWidth, &measuredHeight, width, 0))
        return fail_round(nullptr, nullptr);
    Sprite* sprite = CreateBlankSprite(width, measuredHeight, 0, 0);
    if (!sprite)
        return fail_round(nullptr, nullptr);
    TextObject* text = LayoutText(string, sprite);
    if (!text)
        return fail_round(nullptr, sprite);
    text->FinishRequest = 1;
    text->OwningContext = context->Id;
    text->TextUpdateSlot = TypingUpdate;
    text->GlyphDrawSlot = BlitImage;
    text->TextDestroySlot = DestroyTypingText;
    const int32_t count = glyph_count(text);
    // The effect-node arrays end at 128 glyphs; an empty text could never end.
    if (count == 0 || count >= TypingEffectCapacity)
        return fail_round(text, sprite);

    char path[ObjectNameSize] = {};
    if (!QualifyObjectName(name, block->ObjectFolder, path))
        return fail_round(text, sprite);

    // No frame may see the round half set up, nor a typing text it replaces drive it: the
    // round is built and its node made under one hold of SceneLock (the window procedure is
    // switched only after it is released).
    LockScene();
    TypingRound& round = EngineTypingRound();
    ResetTypingRound(&round);
    place_effect_nodes(text, count, context, block, TypingEffectGoodName, round.GoodEffectNames,
                       round.GoodEffectKeys, round.GoodEffectBlocks);
    place_effect_nodes(text, count, context, block, TypingEffectBadName, round.BadEffectNames,
                       round.BadEffectKeys, round.BadEffectBlocks);
    round.VoiceCount = fill_sound_list(TypingVoiceName, context, block, &round.Voices);
    round.KeyTouchCount = fill_sound_list(TypingKeyTouchName, context, block, &round.KeyTouches);
    round.MissTouchCount = fill_sound_list(TypingMissTouchName, context, block, &round.MissTouches);

    round.Surface = sprite;
    round.Text = text;
    BeginTypingRound(&round, count);
    // The node sits at its parent's origin: no position is given, and an empty text is none.
    const NodeCreateArgs args{context->Id, path, block->ObjectFolder, statement, z, "0", "0"};
    // The creator takes the sprite and the text even when it fails.
    const int made = CreateTextNode(sprite, text, args);
    if (!made)
        ResetTypingRound(&round);
    UnlockScene();
    if (!made)
        return fail_round(nullptr, nullptr);
    SetNumberVariable(TypingEnableName, 1);
    BeginTypingSwitchSerial();
    SetCustomWindowProc(TypingWindowProc);
    return 1;
}

int ReinstallTypingProcedure() {
    LockScene();
    const bool running = EngineTypingRound().Text != nullptr;
    UnlockScene();
    if (!running)
        return 0;
    SetCustomWindowProc(TypingWindowProc);
    return 1;
}

} // namespace q2
