/*
 * Reveals a laid-out text step by step on its target image, with the pauses, voices and scripts
 * tied to its glyph slots. AdvanceText is the step: at CurrentGlyph it handles, in a fixed order,
 * a running inline script, the timed wait, the click wait, the voice, a new inline script and the
 * page clear, then draws what is due. Stops are marks in per-glyph arrays of the TextObject,
 * cleared once served so that a later step gets past them. LastTick is where the present wait
 * counts from and LastStepTick the last step; the clock functions shift both around held frames.
 */
#include "text/text_reveal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/button_held_flag.h"
#include "core/engine.h"
#include "core/input_events.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/sync.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/timed_actions.h"
#include "scripting/save_slots.h"
#include "scripting/script_context.h"
#include "scripting/script_thread.h"
#include "scripting/system_variables.h"
#include "sound/sound_channel.h"
#include "text/backlog.h"
#include "text/text_layout.h"
#include "text/text_object.h"
#include "text/text_settings.h"
#include "text/wait_icon.h"

namespace q2 {
namespace {

constexpr int SlotTextWaiting = -4;

bool Loading() {
    return Core.EngineState.load() == StateLoading;
}

bool SkipOn() {
    return Core.SkipMode.load() != 0;
}

int32_t NodeX(const SceneNode* node) {
    return node->Sprite ? node->Sprite->X : 0;
}
int32_t NodeY(const SceneNode* node) {
    return node->Sprite ? node->Sprite->Y : 0;
}

void HideWaitIcon() {
    ShowWaitIcon(nullptr);
}

void ClearPage(SceneNode* node, TextObject* t) {
    Image* target = t->TargetImage;
    // The factors are widened to size_t before they are multiplied, so a large image cannot
    // overflow int. Four zero bytes per pixel leave alpha 0 everywhere.
    if (target && target->pixels && target->width > 0 && target->height > 0)
        std::memset(target->pixels, 0,
                    static_cast<size_t>(target->width) * static_cast<size_t>(target->height) * 4);
    if (node->Sprite)
        AddDirtySprite(node->Sprite);
    t->PendingPageClear = -1;
    t->GlyphsSinceWait = 0;
}

// CurrentVoice stays set after the stop; only the node's link is dropped, so AdvanceText no longer
// sees a playing channel on the node.
void StopCurrentVoice(SceneNode* node, TextObject* t) {
    if (t->CurrentVoice && IsChannelPlaying(t->CurrentVoice)) {
        StopChannel(t->CurrentVoice);
        node->SoundChannel = nullptr;
    }
}

void ShowTextAgain(SceneNode* node) {
    if (!Core.TextHidden.load())
        return;
    SetTextErase(0);
    if (node->Parent && node->Parent->Sprite)
        AddDirtySprite(node->Parent->Sprite);
}

// -1 means the slot has no override. A value taken here stays in force for the following glyphs
// until another override replaces it. The range check is needed because RevealOne calls this right
// after the increment, when CurrentGlyph may equal TextGlyphCapacity.
void TakeIntervalOverride(TextObject* t) {
    const int i = t->CurrentGlyph;
    if (i >= 0 && i < TextGlyphCapacity && t->IntervalOverride[i] != -1)
        t->IntervalInForce = t->IntervalOverride[i];
}

// The four input events a click wait waits on, of the current input set.
void WaitEvents(TextObject* t) {
    t->WaitEvents[0] = GetInputEvent(InputEnter);
    t->WaitEvents[1] = GetInputEvent(InputLeftDown);
    t->WaitEvents[2] = GetInputEvent(InputWheelDown);
    t->WaitEvents[3] = GetInputEvent(InputDown);
}

void ResetWaitEvents(TextObject* t) {
    for (plat::Handle h : t->WaitEvents)
        if (h != plat::kNoHandle)
            plat::ResetEvent(h);
}

bool AnyWaitEventSet(const TextObject* t) {
    for (plat::Handle h : t->WaitEvents)
        if (h != plat::kNoHandle && plat::IsSignalled(h) == 1)
            return true;
    return false;
}

// The presses that end a click wait: Enter, the left button, the wheel towards the player and the
// down-arrow key.
constexpr uint32_t ClickWaitPresses = PressClick | PressWheelDown | PressDownKey;

// A press since the wait last looked: a quick tap whose event was reset again before this frame
// looked is in the press record all the same. The mark moves on.
bool PressedSinceWaitLooked(TextObject* t) {
    // A wait armed before the text was saved and restored looks from now on.
    if (t->WaitPressMark == 0) {
        // A mark of 0 means none was taken. Setting it to the present and returning false keeps
        // presses made before this moment from ending the wait.
        t->WaitPressMark = MarkPresses().Serial;
        return false;
    }
    Press press;
    PressMark mark{t->WaitPressMark};
    const bool pressed = NewPresses(&mark, ClickWaitPresses, &press, 1, PressesRaised) > 0;
    t->WaitPressMark = mark.Serial;
    return pressed;
}

// A slot without a sprite holds a tag or lies past the end of the text. The range check lets
// callers pass an index one beyond the array.
bool HasSprite(const TextObject* t, int i) {
    return i >= 0 && i < TextGlyphCapacity && t->Glyphs[i].GlyphSprite;
}

// A glyph the reveal stops before when several are due at once.
bool StopsReveal(const TextObject* t, int i, bool atOverride) {
    if (!HasSprite(t, i))
        return true;
    // A page clear is not among the stops, because RevealOne carries it out itself before drawing.
    return t->ClickWaitState[i] == 1 || t->InlineScript[i] || t->VoiceTags[i] ||
           t->ExtraWait[i] != 0 || (atOverride && t->IntervalOverride[i] != -1);
}

// Draws glyph i (clearing the page first when it starts one) and moves on.
void RevealOne(SceneNode* node, TextObject* t) {
    const int i = t->CurrentGlyph;
    // The clear must come before the draw, or it would wipe the glyph just drawn.
    if (t->PageClear[i] || t->PendingPageClear != -1) {
        ClearPage(node, t);
        t->PageClear[i] = 0;
    }
    DrawNextGlyph(node);
    ++t->CurrentGlyph;
    TakeIntervalOverride(t);
}

// The mark is cleared even when nothing is appended, so the same break cannot reach the backlog
// later.
void AppendPendingLineBreak(TextObject* t) {
    const int i = t->CurrentGlyph;
    if (i < TextGlyphCapacity && t->BacklogLineBreak[i]) {
        if (t->BacklogAppend && !Loading())
            AppendBacklog(10, nullptr);
        t->BacklogLineBreak[i] = 0;
    }
}

// Reveals glyphs after the current one while they are due and nothing stops them.
void RevealRun(SceneNode* node, TextObject* t, int limit, bool atOverride) {
    // The first glyph is drawn without asking StopsReveal, since AdvanceText has already dealt
    // with its stops. It counts towards the limit, so a limit of 1 draws just this one.
    RevealOne(node, t);
    for (int shown = 1; shown < limit && t->CurrentGlyph < TextGlyphCapacity; ++shown) {
        if (StopsReveal(t, t->CurrentGlyph, atOverride))
            break;
        AppendPendingLineBreak(t);
        RevealOne(node, t);
    }
}

// Hands over the codes from the current glyph up to the first slot without a sprite or the next
// page clear; a clear on the current glyph itself does not end the run. The flag is set even on a
// system screen, where nothing is appended, so AdvanceText does not come back here until something
// resets it.
void TakeLastText(TextObject* t) {
    if (Core.EngineState.load() != StateSystemScreen) {
        AppendLastText(0);
        for (int j = t->CurrentGlyph; j < TextGlyphCapacity && t->Glyphs[j].GlyphSprite; ++j) {
            if (j > t->CurrentGlyph && t->PageClear[j])
                break;
            AppendLastText(t->Glyphs[j].Code);
        }
    }
    t->LastTextTaken = 1;
}

// The glyph's click wait; returns the step's result, or 2 when the step goes on.
int ClickWait(SceneNode* node, TextObject* t, uint32_t now, bool* changed) {
    // State 1 is a wait just reached, 2 one that is running and 0 none or one that is over.
    const int i = t->CurrentGlyph;
    const bool skipOrAuto = IsSkipOrAutoActive() != 0;
    const bool loading = Loading();
    const int32_t perGlyph = Core.AutoWaitPerCharacter.load();
    if (t->ClickWaitState[i] == 1) {
        if (skipOrAuto) {
            // Auto mode turns the click wait into a timed one: 20 counted glyphs at 50 each add
            // 1000 to ExtraWait, which AdvanceText counts down from LastTick in the next steps.
            // Skip mode adds nothing.
            if (!loading && !SkipOn())
                t->ExtraWait[i] += t->GlyphsSinceWait * perGlyph;
            t->ClickWaitState[i] = 0;
            t->LastTick = now;
            return SlotTextWaiting;
        }
        // Reporting a change lets AdvanceText step over a slot without a sprite instead of taking
        // it for the end of the text.
        if (loading) {
            *changed = true;
            return 2;
        }
        WaitEvents(t);
        // Events and mark are brought up to date before the state becomes 2, so a press from
        // before the wait cannot end it.
        ResetWaitEvents(t);
        t->WaitPressMark = MarkPresses().Serial;
        t->ClickWaitState[i] = 2;
        if (t->ShowWaitIcons)
            ShowWaitIcon(t->WaitIconList[i]);
        t->LastTick = now;
        return SlotTextWaiting;
    }
    if (t->ClickWaitState[i] != 2)
        return 2;
    if (loading) {
        t->ClickWaitState[i] = 0;
        return 2;
    }
    // The handles are fetched again at each step, so the wait looks at the events GetInputEvent
    // gives now and not at those stored when it was armed.
    WaitEvents(t);
    const bool pressed = PressedSinceWaitLooked(t);
    const bool byEvent = !pressed && AnyWaitEventSet(t);
    if (pressed || byEvent || SkipOn()) {
        // The click that ends the wait presses no button of a select closed as it went down; a
        // select that was waiting then counts it all the same. An event set just before its
        // press is marked raised is that press's too.
        TakePresses(0, byEvent ? MarkPresses().Serial : t->WaitPressMark);
        ResetWaitEvents(t);
        t->ClickWaitState[i] = 0;
        HideWaitIcon();
        // The node loses its link to a playing voice in either case, but the channel itself is
        // stopped only when ClickBreakVoice is set; otherwise the voice plays on under the next
        // text.
        if (t->CurrentVoice && IsChannelPlaying(t->CurrentVoice)) {
            node->SoundChannel = nullptr;
            if (Core.ClickBreakVoice.load())
                StopChannel(t->CurrentVoice);
        }
        ShowTextAgain(node);
        if (t->PageClear[i] || t->PendingPageClear != -1) {
            ClearPage(node, t);
            t->PageClear[i] = 0;
        }
        // The text after the wait is recorded as a new last text, and an earlier request to finish
        // does not carry over to it.
        t->LastTextTaken = 0;
        t->FinishRequest = 0;
        t->GlyphsSinceWait = 0;
        return 1;
    }
    // Auto mode switched on during the wait converts it in the same way as on arrival. The icon
    // stays up until the timed wait ends in AdvanceText.
    if (Core.AutoMode.load()) {
        t->ExtraWait[i] += t->GlyphsSinceWait * perGlyph;
        t->ClickWaitState[i] = 0;
    }
    // LastTick moves along while the wait runs, so the time spent waiting for the click is not
    // counted towards what follows.
    t->LastTick = now;
    return SlotTextWaiting;
}

// Mode drops to 0 whatever happens, so a tag is served once. Skip mode leaves the voice unplayed
// but still enters it in the backlog; a load does neither. A voice whose class is switched off is
// not played, yet it still becomes CurrentVoice.
void StartVoice(SceneNode* node, TextObject* t, VoiceTag* tag) {
    const bool loading = Loading();
    if (!SkipOn() && tag->Mode == 1 && !loading) {
        if (t->CurrentVoice) {
            StopChannel(t->CurrentVoice);
            node->SoundChannel = nullptr;
        }
        if (IsVoiceEnabledFor(tag->Class)) {
            StopTextVoices();
            PlayChannel(tag->Voice);
        }
        t->CurrentVoice = tag->Voice;
        node->SoundChannel = tag->Voice;
    }
    if (tag->Mode == 1 && !loading && t->BacklogAppend)
        AppendBacklog(0, tag);
    tag->Mode = 0;
}

// The unsigned difference stays right when the 32-bit clock wraps. The result is capped because
// converting a double beyond the range of uint32_t is undefined.
uint32_t ScaledElapsed(uint32_t now, uint32_t last) {
    const double scaled = CurrentSpeedFactor() * static_cast<double>(now - last);
    return scaled >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(scaled);
}

} // namespace

int CopyGlyphImage(Image* target, const Image* glyph, int x, int y) {
    if (!target || !glyph || !target->pixels || !glyph->pixels)
        return 0;
    // A glyph is refused only when it is larger in both directions; one larger in a single
    // direction is clipped by the loops.
    if (glyph->width > target->width && glyph->height > target->height)
        return 0;
    if (x >= target->width || y >= target->height)
        return 0;
    if (y < 0)
        y = 0;
    for (int row = 0; row < glyph->height && y + row < target->height; ++row) {
        // A negative x skips the columns left of the target: with x = -3 copying starts at column
        // 3. The bound on x + col clips the right edge.
        for (int col = std::max(0, -x); col < glyph->width && x + col < target->width; ++col) {
            const uint32_t pixel = ImagePixel(glyph, col, row);
            // Pixels replace what is there and are not blended, whatever their alpha.
            if ((pixel >> 24) != 0)
                SetImagePixel(target, x + col, y + row, pixel);
        }
    }
    return 1;
}

void DrawRubyGlyphs(SceneNode* node, Image* target) {
    TextObject* t = node ? node->TextObject : nullptr;
    if (!t)
        return;
    const int b = t->CurrentGlyph;
    if (!HasSprite(t, b) || t->RubyStart[b] < 0 || t->RubyStart[b] >= TextGlyphCapacity)
        return;
    // The base length counts tags too: the last base glyph is the last one with a sprite
    // inside the array.
    int last = std::clamp(b + std::max(t->RubyBaseLength[b], 1) - 1, b, TextGlyphCapacity - 1);
    while (last > b && !HasSprite(t, last))
        --last;
    const int start = t->RubyStart[b];
    // The count is cut so that start + j stays inside RubySlots.
    const int count = std::clamp(t->RubyCount[b], 0, TextGlyphCapacity - start);
    const GlyphSlot& first = t->Glyphs[b];
    const GlyphSlot& end = t->Glyphs[last];
    const int32_t rubyHeight = RubyHeight(t->Font.LogFont.Height);
    const int32_t width = end.GlyphSprite->X - first.GlyphSprite->X + end.BitmapWidth;
    // Dividing by count + 1 leaves room at both ends and cannot divide by zero. With a base 48
    // wide, three ruby glyphs and a ruby height of 10, the spacing is 12 and the glyphs start 6,
    // 18 and 30 right of the base. With a base 24 wide the spacing of 6 is raised to 10, and the
    // row starts 3 left of the base.
    int32_t spacing = width / (count + 1);
    if (spacing < rubyHeight)
        spacing = rubyHeight;
    const int32_t x0 = first.GlyphSprite->X + (width >> 1) - ((count * spacing) >> 1);
    for (int j = 0; j < count; ++j) {
        const GlyphSlot& ruby = t->RubySlots[start + j];
        if (!ruby.GlyphSprite || !ruby.GlyphSprite->Picture)
            continue;
        const int32_t x = x0 + j * spacing;
        // Taking TopOffset off the base glyph's Y gives the top of its line; the ruby sits one
        // ruby height above that, lowered by its own offset.
        const int32_t y = first.GlyphSprite->Y - first.TopOffset - rubyHeight + ruby.TopOffset;
        const Image* image = ruby.GlyphSprite->Picture;
        CopyGlyphImage(target, image, x, y);
        // Positions on the target are relative to the node, so the node's position is added for
        // the screen.
        AddDirtyRect(NodeX(node) + x, NodeY(node) + y, image->width, image->height);
    }
}

void DrawNextGlyph(SceneNode* node) {
    TextObject* t = node ? node->TextObject : nullptr;
    if (!t || !HasSprite(t, t->CurrentGlyph))
        return;
    const int i = t->CurrentGlyph;
    const GlyphSlot& slot = t->Glyphs[i];
    // RubyStart is set on the first base glyph, so the whole ruby appears together with that
    // glyph.
    if (t->RubyStart[i] != -1)
        DrawRubyGlyphs(node, t->TargetImage);
    const Image* image = slot.GlyphSprite->Picture;
    const int32_t gx = slot.GlyphSprite->X, gy = slot.GlyphSprite->Y;
    const int32_t width = image ? image->width : 0, height = image ? image->height : 0;
    if (image && t->GlyphDrawSlot)
        t->GlyphDrawSlot(t->TargetImage, image, gx, gy);
    AddDirtyRect(NodeX(node) + gx, NodeY(node) + gy, width, height);
    // The icon goes right behind the glyph at the top of its line. When the glyph ends beyond the
    // box, it goes to the node's left edge at the glyph's own Y.
    if (gx + width <= t->BoxWidth)
        SetWaitIconPosition(NodeX(node) + gx + width, NodeY(node) + gy - slot.TopOffset);
    else
        SetWaitIconPosition(NodeX(node), NodeY(node) + gy);
    if (t->BacklogAppend && !Loading())
        AppendBacklog(slot.Code, nullptr);
    const int32_t code = slot.Code;
    // These four codes are left out of the count from which ClickWait works out the auto mode
    // wait, so they do not lengthen it.
    if (code != 0x8141 && code != 0x8142 && code != 0x8175 && code != 0x8176)
        ++t->GlyphsSinceWait;
}

int StartInlineScript(SceneNode* node) {
    if (Loading())
        return 1;
    TextObject* t = node->TextObject;
    const int i = t->CurrentGlyph;
    const char* script = t->InlineScript[i];
    ScriptContext* context = FindContextById(NodeTreeKey(node));
    // The search begins at the innermost called context and works outwards through the callers. A
    // block matches when its body starts at the very pointer stored for the glyph, not when the
    // text is equal.
    while (context && context->CalledContext)
        context = context->CalledContext;
    for (ScriptContext* c = context; c; c = c->CallerContext) {
        for (ScriptBlock* b = &c->FirstBlock; b; b = b->NextBlock) {
            if (!b->InUse || b->BodyStart != script)
                continue;
            // The inline block takes the object folder of the innermost block running in that
            // context.
            ScriptBlock* current = c->EntryBlock;
            while (current && current->Callee)
                current = current->Callee;
            if (current)
                CopyBounded(b->ObjectFolder, ObjectFolderSize, current->ObjectFolder);
            b->HeldAtSelect = ButtonNotHeld;
            // Both positions go back to the start of the body, so the block runs from its
            // beginning even if it ran before.
            b->Cursor = b->ResumePos = b->BodyStart;
            const plat::Handle thread = StartProcessThread(b, 1);
            if (thread == plat::kNoHandle)
                return 0;
            t->InlineThread = thread;
            t->InlineBlock = b;
            // The index is kept because the step goes on after the start and may move CurrentGlyph
            // past this slot before the thread ends.
            t->InlineGlyph = i;
            // Actions stay off until AdvanceText finds the thread ended and switches them on
            // again.
            SetActionsRunning(0);
            return 1;
        }
    }
    return 1;
}

int AdvanceText(SceneNode* node) {
    TextObject* t = node ? node->TextObject : nullptr;
    if (!t)
        return 1;
    // A text with its own update function bypasses everything below, the clock fields included.
    if (t->TextUpdateSlot)
        return t->TextUpdateSlot(t);
    const uint32_t now = TextClockNow();
    const bool loading = Loading();
    bool changed = false;
    // While a slot loads no time passes for the reveal: nothing is kept at the next restart.
    t->LastStepTick = loading ? 0 : now;
    if (t->CurrentGlyph < 0 || t->CurrentGlyph >= TextGlyphCapacity)
        return 0;
    if (t->InlineThread != plat::kNoHandle) {
        if (loading)
            return 1;
        // The script mark is cleared only once the thread has ended. LastTick is then set to now,
        // so the script's running time does not count as reveal time.
        if (IsThreadAlive(t->InlineThread, nullptr))
            return SlotTextWaiting;
        if (t->InlineGlyph >= 0 && t->InlineGlyph < TextGlyphCapacity)
            t->InlineScript[t->InlineGlyph] = nullptr;
        ForgetThread(t->InlineThread);
        // The block's handle is cleared only if it still names this thread; a newer one is left
        // alone.
        if (t->InlineBlock && t->InlineBlock->ProcessThread == t->InlineThread)
            t->InlineBlock->ProcessThread = plat::kNoHandle;
        t->LastTextTaken = 0;
        t->FinishRequest = 0;
        t->InlineGlyph = 0;
        t->InlineThread = plat::kNoHandle;
        t->LastTick = now;
        if (node->Sprite)
            AddDirtySprite(node->Sprite);
        SetActionsRunning(1);
        changed = true;
    }
    const int i = t->CurrentGlyph;
    if (t->BacklogAppend && t->BacklogLineBreak[i]) {
        if (!loading)
            AppendBacklog(10, nullptr);
        t->BacklogLineBreak[i] = 0;
    }
    if (t->IntervalOverride[i] != -1)
        t->IntervalInForce = t->IntervalOverride[i];
    if (t->ExtraWait[i] != 0) {
        if (CurrentSpeedFactor() * static_cast<double>(now - t->LastTick) <
            static_cast<double>(t->ExtraWait[i]))
            return SlotTextWaiting;
        // When the timed wait is over and voices are not to be broken, skip or auto mode holds the
        // step until the current voice has ended. Without those modes the text goes on while the
        // voice plays.
        const bool breakVoice = Core.AutoTextBreakVoice.load() != 0;
        if (!IsSkipOrAutoActive()) {
            if (breakVoice)
                StopCurrentVoice(node, t);
        } else if (breakVoice) {
            StopCurrentVoice(node, t);
        } else if (t->CurrentVoice && IsChannelPlaying(t->CurrentVoice)) {
            return SlotTextWaiting;
        }
        t->ExtraWait[i] = 0;
        t->LastTick = now;
        if (IsSkipOrAutoActive())
            ShowTextAgain(node);
        HideWaitIcon();
        changed = true;
    }
    if (t->ClickWaitState[i] != 0) {
        const int result = ClickWait(node, t, now, &changed);
        if (result != 2)
            return result;
    }
    if (VoiceTag* tag = t->VoiceTags[i]) {
        StartVoice(node, t, tag);
        changed = true;
    }
    // With skip off, a playing voice counts as a change, so a slot without a sprite is passed and
    // not taken for the end. With skip on the voice is cut off.
    if (node->SoundChannel && IsChannelPlaying(node->SoundChannel)) {
        if (!SkipOn()) {
            changed = true;
        } else {
            if (t->CurrentVoice)
                StopChannel(t->CurrentVoice);
            node->SoundChannel = nullptr;
        }
    }
    if (t->InlineScript[i]) {
        if (!StartInlineScript(node))
            return 0;
        changed = true;
    }
    if (t->PageClear[i] || t->PendingPageClear != -1) {
        ClearPage(node, t);
        t->LastTextTaken = 0;
        t->PageClear[i] = 0;
    }
    // A slot without a sprite ends the text if this step did nothing before reaching it; otherwise
    // it was a tag's slot and the index moves on.
    if (!t->Glyphs[i].GlyphSprite) {
        if (!changed)
            return 0;
        if (t->PageClear[i]) {
            t->PendingPageClear = i;
            t->FinishRequest = 0;
        }
        if (++t->CurrentGlyph >= TextGlyphCapacity)
            return 0;
        TakeIntervalOverride(t);
        return 1;
    }
    if (!t->LastTextTaken && t->BacklogAppend)
        TakeLastText(t);
    const float speed = Core.TextSpeed.load();
    // Timing applies unless a finish was requested, the text is instant, or both the speed and the
    // interval in force are 0.
    if (!t->FinishRequest && !t->Instant && (speed != 0.0f || t->IntervalInForce != 0)) {
        const uint32_t scaled = ScaledElapsed(now, t->LastTick);
        const int32_t perGlyph =
            t->IntervalInForce != 0
                ? t->IntervalInForce
                : static_cast<int32_t>(static_cast<float>(TextConfig.TextInterval.load()) * speed);
        // The floor of 0 keeps a negative interval from turning into a huge unsigned wait.
        const uint32_t due = static_cast<uint32_t>(std::max(t->ExtraWait[i] + perGlyph, 0));
        // While a slot loads every wait counts as over: each step shows one glyph.
        if (scaled < due && !loading)
            return SlotTextWaiting;
        // Several glyphs can fall due in one step: with 95 elapsed and 30 per glyph up to three
        // are shown, and the remaining 5 are not carried over because LastTick becomes now. With
        // nothing due the elapsed time itself is the count, which avoids dividing by zero.
        const uint32_t n = due ? scaled / due : scaled;
        if (n <= 1 || loading)
            RevealRun(node, t, 1, true);
        else
            RevealRun(node, t, static_cast<int>(std::min<uint32_t>(n, TextGlyphCapacity)), true);
        t->LastTick = loading ? 0 : now;
    } else {
        // Interval overrides do not stop this run, as no timing applies to it; the other stops
        // still do.
        RevealRun(node, t, TextGlyphCapacity, false);
    }
    return t->CurrentGlyph >= TextGlyphCapacity ? 0 : 1;
}

void HoldTextClock(TextObject* text) {
    if (!text || text->LastStepTick == 0)
        return;
    // The frames ran on after the last step until now. A step at or after this moment (a clock
    // that has not moved) keeps its own time.
    const uint32_t now = TextClockNow();
    // The signed difference gives the right order even across a wrap of the 32-bit clock.
    if (static_cast<int32_t>(now - text->LastStepTick) > 0)
        text->LastStepTick = now;
}

void RestartTextClock(TextObject* text) {
    if (!text)
        return;
    const uint32_t now = TextClockNow();
    // What ran from the last reveal until the frames stopped (their last step or the hold
    // after it); nothing when the text has not been stepped since its layout or its restore.
    const auto waited = static_cast<int32_t>(text->LastStepTick - text->LastTick);
    // With LastTick 1000, LastStepTick 1020 and now 5000, 20 are kept and LastTick becomes 4980. A
    // second restart before the next step finds the same 20 again.
    const uint32_t kept = text->LastStepTick != 0 && waited > 0 ? static_cast<uint32_t>(waited) : 0;
    text->LastTick = now - kept;
    text->LastStepTick = now;
}

void CountTextClockSpan(TextObject* text, uint32_t from, uint32_t to) {
    if (!text || text->LastStepTick == 0)
        return;
    // The reveal's time runs up to LastStepTick already: the span counts from there when that
    // lies inside it.
    if (static_cast<int32_t>(text->LastStepTick - from) > 0)
        from = text->LastStepTick;
    // With LastStepTick at 1020, a span from 1000 to 1050 counts from 1020 and adds 30. A span
    // that begins later adds its full length, so LastStepTick then marks an amount of time and not
    // a real moment.
    const auto span = static_cast<int32_t>(to - from);
    if (span > 0)
        text->LastStepTick += static_cast<uint32_t>(span);
}

int RequestTextFinish(TextObject* text) {
    if (!text || text->CurrentGlyph < 0 || text->CurrentGlyph >= TextGlyphCapacity)
        return 0;
    if (text->ClickWaitState[text->CurrentGlyph] != 0 || text->FinishRequest ||
        text->InlineThread != plat::kNoHandle)
        return 0;
    // AdvanceText then reveals without timing. The request lasts until ClickWait ends a wait by a
    // press or skip, or an inline script finishes.
    text->FinishRequest = 1;
    return 1;
}

// This goes by the node's link and not by CurrentVoice, so a voice that ClickWait unlinked but
// left playing is not stopped here.
int StopNodeTextVoice(SceneNode* node) {
    if (!node || !node->TextObject || !node->SoundChannel || !IsChannelPlaying(node->SoundChannel))
        return 0;
    StopChannel(node->SoundChannel);
    node->SoundChannel = nullptr;
    return 1;
}

int StepText(SceneNode* node) {
    return AdvanceText(node);
}

} // namespace q2
