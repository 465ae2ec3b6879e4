#pragma once
// A laid-out text: one glyph sprite per character placed on a text surface, with everything the
// typewriter reveal needs at each character.
#include <cstdint>

#include "platform/sync.h"
#include "text/font_object.h"
#include "text/glyph_slot.h"
#include "text/text_layout.h"
#include "text/voice_tag.h"

namespace q2 {

struct Image;
struct Sprite;
struct ScriptBlock;
struct SoundChannel;
struct TextObject;

inline constexpr int TextGlyphCapacity = 2048;

using TextUpdateSlotFn = int (*)(TextObject* text);
using GlyphDrawSlotFn = int (*)(Image* target, const Image* glyph, int x, int y);
using TextDestroySlotFn = int (*)(TextObject** text);

// The font settings a layout began with, before any markup changed them: what a scene snapshot
// keeps of the text's font.
struct LayoutStartFont {
    int32_t GlyphStyle;
    uint32_t TextColour;
    uint32_t OutlineColour;
    LogicalFont LogFont;
};

struct TextObject {
    int32_t FinishRequest;
    int32_t OwnsText;
    int32_t BacklogAppend;
    int32_t ShowWaitIcons;
    int32_t Instant;
    int32_t LastTextTaken;
    int32_t PreMode;
    int32_t GlyphsSinceWait;
    int32_t CurrentGlyph;
    int32_t IntervalInForce;
    int32_t PendingPageClear; // -1 for none
    int32_t BoxWidth;
    int32_t BoxHeight;
    uint32_t LastTick;
    uint32_t LastStepTick; // the reveal's time ran to here (last step or frames' stop); 0 at first
    uint8_t* TargetPixels;
    char* TextCopy;
    char* ParsePosition;
    int32_t ClickWaitState[TextGlyphCapacity]; // 0 none, 1 armed, 2 waiting
    plat::Handle WaitEvents[4];
    uint32_t WaitPressMark; // the last press a click wait has looked at (core's press record)
    int32_t Reserved;
    int32_t InlineGlyph;
    plat::Handle InlineThread; // kNoHandle for none
    int32_t OwningContext;
    ScriptBlock* InlineBlock;
    FontObject Font;
    LayoutStartFont StartFont; // set as each layout begins
    Sprite** WaitIconList[TextGlyphCapacity];
    GlyphSlot Glyphs[TextGlyphCapacity];
    GlyphSlot RubySlots[TextGlyphCapacity];
    int32_t IntervalOverride[TextGlyphCapacity]; // -1 for none
    int32_t ExtraWait[TextGlyphCapacity];
    int32_t RubyStart[TextGlyphCapacity]; // -1 for none
    int32_t RubyBaseLength[TextGlyphCapacity];
    int32_t RubyCount[TextGlyphCapacity];
    int32_t BacklogLineBreak[TextGlyphCapacity];
    int32_t PageClear[TextGlyphCapacity];
    char* InlineScript[TextGlyphCapacity];
    SoundChannel* CurrentVoice;
    VoiceTag* VoiceTags[TextGlyphCapacity];
    Image* TargetImage;
    TextUpdateSlotFn TextUpdateSlot;
    GlyphDrawSlotFn GlyphDrawSlot;
    TextDestroySlotFn TextDestroySlot;
};

} // namespace q2
