/*
 * Turns markup text into a TextObject by walking it once with a pen that moves right, wraps and
 * starts new lines or pages. LayoutRun holds the pen and the rules; the layouts and the measures
 * differ in the fields they set before calling Run. Run sorts out tags, waits, comments, scripts
 * and escapes, and hands the rest to ShowCharacter, which fills the slot at CurrentGlyph. Marks
 * such as waits and page clears are written at that same index, so they belong to whatever comes
 * next. BeginLayout and EndLayout must bracket Run, which needs the lock and the font.
 */
#include "text/text_layout.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/heap.h"
#include "core/locks.h"
#include "core/text_helpers.h"
#include "core/wait_icon_frames.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "platform/clock.h"
#include "scripting/script_loader.h"
#include "sound/sound_channel.h"
#include "text/glyph_cache.h"
#include "text/markup_parser.h"
#include "text/text_object.h"
#include "text/text_settings.h"

namespace q2 {
namespace {

std::atomic<TextClockFn> g_clock{nullptr};

// Standalone texts start each line at this height, and their measures add this margin.
constexpr int32_t StandaloneLineHeight = 16;
constexpr int32_t StandaloneOffset = 16;
constexpr int32_t StandaloneMeasureMargin = 32;
// A measure refuses texts this long or longer.
constexpr size_t MeasureTextLimit = 2048;

bool IsLineEndByte(char c) {
    return c == '\r' || c == '\n';
}

// The character at p; a lead byte whose trail byte would lie at or past `end` counts alone.
int32_t CodeAt(const char* p, const char* end, int* length) {
    // Bytes 0x82 0xA0 give code 0x82A0 and length 2. A lead byte just before the end or the NUL
    // gives its own value and length 1, so the caller's advance cannot jump past the end.
    const auto lead = static_cast<unsigned char>(p[0]);
    if (IsSjisLeadByte(lead) && (!end || p + 1 < end) && p[1] != '\0') {
        *length = 2;
        return lead * 256 + static_cast<unsigned char>(p[1]);
    }
    *length = 1;
    return lead;
}

// Destroys a glyph sprite, letting go of the cached image it showed.
void DropGlyphSprite(Sprite** sprite) {
    if (!*sprite)
        return;
    if (!(*sprite)->OwnsImage)
        ReleaseCachedGlyphImage((*sprite)->Picture);
    DestroySprite(sprite);
}

// The record with the defaults every layout starts from, or null.
TextObject* AllocTextObject() {
    auto* t = static_cast<TextObject*>(AllocBlock(sizeof(TextObject)));
    if (!t)
        return nullptr;
    t->PendingPageClear = -1;
    t->InlineThread = plat::kNoHandle;
    for (int i = 0; i < TextGlyphCapacity; ++i) {
        t->IntervalOverride[i] = -1;
        t->RubyStart[i] = -1;
    }
    t->TextDestroySlot = FreeTextObject;
    return t;
}

void AttachTarget(TextObject* t, Sprite* sprite) {
    Image* image = sprite->Picture;
    t->TargetImage = image;
    t->TargetPixels = image ? image->pixels : nullptr;
    t->BoxWidth = image ? image->width : 0;
    t->BoxHeight = image ? image->height : 0;
}

// One layout or measure over a text.
struct LayoutRun {
    TextObject* t = nullptr;
    bool message = false;      // the message-text rules (source line ends, pages, markers, blocks)
    bool measure = false;      // no sprites, tags without side effects
    const char* end = nullptr; // message text: end of the range; standalone: the NUL
    int32_t spacing = 0;
    int32_t lineArg = StandaloneLineHeight;
    int32_t boxWidth = 0;  // wrap limit (0: no wrapping)
    int32_t boxHeight = 0; // standalone: cut height; message: page height (0: none)
    int32_t rubyHeight = 0;

    // The pen: x is where the next character starts, y the top of the current line. lineHeight
    // starts at lineArg and grows to the tallest character on the line; pageTop is y at the page's
    // first line.
    int32_t x = 0, y = 0, lineHeight = 0, pageTop = 0;
    bool hung = false;
    int32_t centre = 0;
    bool centreJustCleared = false;
    bool started = false;        // a character has been shown
    bool lineEndPending = false; // a source line end since the last shown character
    bool join = false, continued = false;
    int32_t widest = 0, bottom = 0;
    bool failed = false;

    bool AtEnd(const char* p) const { return end ? p >= end : *p == '\0'; }

    // The word's bytes stand at p before the end of the text (letters in any case when
    // anyCase); no byte past the end is read.
    bool WordAt(const char* p, const char* word, bool anyCase) const {
        auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
        for (; *word; ++word, ++p) {
            if (AtEnd(p) || (anyCase ? up(*p) : *p) != *word)
                return false;
        }
        return true;
    }
    bool SlotsFull() const { return t->CurrentGlyph >= TextGlyphCapacity; }

    // Shifts the finished line to centre it, so it must run before y moves on: a glyph belongs to
    // the line while its sprite's Y equals TopOffset + y. centreJustCleared covers a line whose
    // centring was switched off just before it ended.
    void CentreLine() {
        if (measure || !(centre || centreJustCleared))
            return;
        int last = -1;
        // CurrentGlyph is one past the array when the slots are full. Its own slot is skipped
        // because ShowCharacter wraps before placing the sprite already made there; slots without
        // a sprite, such as those of inline scripts, are skipped too.
        for (int k = std::min(t->CurrentGlyph, TextGlyphCapacity - 1); k >= 0; --k) {
            const GlyphSlot& g = t->Glyphs[k];
            if (!g.GlyphSprite || k == t->CurrentGlyph)
                continue;
            if (g.GlyphSprite->Y != g.TopOffset + y)
                break;
            last = k;
            break;
        }
        if (last < 0)
            return;
        const GlyphSlot& lastGlyph = t->Glyphs[last];
        // Half of the room right of the last glyph: in a box of 400, a glyph 20 wide at X 180
        // leaves 200, so the line moves by 100. Message text then takes one spacing off.
        const int32_t shift = ((boxWidth - lastGlyph.BitmapWidth - lastGlyph.GlyphSprite->X) >> 1) -
                              (message ? spacing : 0);
        for (int k = last; k >= 0; --k) {
            GlyphSlot& g = t->Glyphs[k];
            if (!g.GlyphSprite)
                continue;
            if (g.GlyphSprite->Y != g.TopOffset + y)
                break;
            g.GlyphSprite->X += shift;
        }
    }

    // The clear is marked at CurrentGlyph, which during a wrap is the character being placed, so
    // that character opens the new page.
    void NewPageIfFull() {
        if (message && boxHeight > 0 && y >= boxHeight && !SlotsFull()) {
            y = pageTop = rubyHeight;
            t->PageClear[t->CurrentGlyph] = 1;
        }
    }

    // Ends the current line. A wrap and a source line end forget a hang (a BR tag does not);
    // a source line end and a BR tag of message text break the backlog's line too.
    void EndLine(bool clearsHang, bool backlogBreak) {
        // The order matters: centring needs the old y, and y must grow by the finished line's
        // height before lineHeight falls back to lineArg.
        CentreLine();
        centreJustCleared = false;
        y += lineHeight;
        x = 0;
        lineHeight = lineArg;
        if (clearsHang)
            hung = false;
        if (message && backlogBreak && !SlotsFull())
            t->BacklogLineBreak[t->CurrentGlyph] = 1;
        NewPageIfFull();
    }

    void FillMetrics(GlyphSlot* slot) {
        plat::TextMetrics tm = {};
        plat::GlyphMetrics gm = {};
        // Message text tries the glyph cache for its metrics first; standalone text, and a glyph
        // the cache does not yield, goes to GetCharMetrics.
        if (message &&
            FindCachedGlyph(&tm, &t->Font, static_cast<uint32_t>(slot->Code), nullptr, &gm)) {
            slot->OriginX = gm.OriginX;
            slot->TopOffset = tm.Ascent - gm.OriginY;
            slot->BitmapWidth = static_cast<int32_t>(plat::GlyphPitch(gm.BlackBoxX));
            slot->BitmapHeight = static_cast<int32_t>(gm.BlackBoxY);
            slot->AdvanceX = gm.CellIncX;
            slot->AdvanceY = gm.CellIncY;
            slot->TextHeight = tm.Height;
            return;
        }
        GetCharMetrics(slot);
    }

    // Places one character. false ends the layout (cut off, slots full or failed).
    bool ShowCharacter(int32_t code) {
        started = true;
        lineEndPending = false;
        join = continued = false;
        centreJustCleared = false;
        GlyphSlot& slot = t->Glyphs[t->CurrentGlyph];
        slot.Code = code;
        if (!measure) {
            slot.GlyphSprite = CreateGlyphSprite(&t->Font, static_cast<uint32_t>(code));
            if (!slot.GlyphSprite) {
                failed = true;
                return false;
            }
            // Glyph sprites are drawn unprojected.
            FreeBlock(slot.GlyphSprite->Transform);
            slot.GlyphSprite->Transform = nullptr;
        }
        FillMetrics(&slot);
        // Reaching the edge exactly counts as overflow: x 380 with an advance of 20 wraps in a box
        // of 400. One character forbidden at a line start may hang past the edge; with hung set,
        // the next overflow wraps whatever it is.
        if (boxWidth > 0 && x + slot.AdvanceX >= boxWidth) {
            if (!hung && IsLineStartForbidden(code) && !IsLineEndForbidden(code)) {
                hung = true;
            } else {
                EndLine(true, false);
                if (measure && !message && boxHeight > 0 && y >= boxHeight)
                    return false;
            }
        }
        // Standalone layout cuts the text at the box's bottom. The slot is emptied again because
        // LayoutText takes the first slot without a sprite as the end of the glyphs.
        if (!message && !measure && y + slot.TextHeight >= boxHeight) {
            DropGlyphSprite(&slot.GlyphSprite);
            slot = GlyphSlot{};
            return false;
        }
        if (slot.GlyphSprite) {
            slot.GlyphSprite->X = slot.OriginX + x;
            slot.GlyphSprite->Y = slot.TopOffset + y;
        }
        x += slot.AdvanceX + (message ? spacing : 0);
        lineHeight = std::max(lineHeight, slot.TextHeight);
        widest = std::max(widest, x);
        bottom = std::max(bottom, y + lineHeight);
        if (measure)
            slot = GlyphSlot{};
        ++t->CurrentGlyph;
        return !SlotsFull();
    }

    // A source line end at p (message text); returns the position after it.
    const char* LineEnd(const char* p) {
        auto skipOne = [&](const char* q) {
            if (q[0] == '\r' && q + 1 < end && q[1] == '\n')
                return q + 2;
            return q + 1;
        };
        if (!started || join)
            return skipOne(p);
        // The first line end after a character breaks the line; another with no character between
        // them means an empty line. With three LFs between A and B, the first ends A's line, the
        // loop below takes the other two together, and B opens a new page.
        if (!lineEndPending) {
            EndLine(true, true);
            lineEndPending = true;
            return skipOne(p);
        }
        // An empty line: the page ends with a click wait.
        while (!AtEnd(p) && IsLineEndByte(*p))
            ++p;
        x = 0;
        y = pageTop = rubyHeight;
        lineHeight = lineArg;
        lineEndPending = false;
        if (!SlotsFull()) {
            const int i = t->CurrentGlyph;
            t->ClickWaitState[i] = 1;
            t->WaitIconList[i] = WaitIcons.PageWaitIcons;
            // At the end of the text the click wait stays but no page clear is marked, which also
            // overwrites one NewPageIfFull may have set here.
            t->PageClear[i] = (AtEnd(p) || continued) ? 0 : 1;
        }
        return p;
    }

    // A comment at p (message text outside pre mode), with the line ends after it; null when
    // p starts none.
    const char* SkipCommentAt(const char* p) const {
        // The line ends after the comment go too. A comment on a line of its own therefore makes
        // no empty line, but after a comment at the end of a line the next line's text continues
        // on the same line.
        if (p + 1 >= end || p[0] != '/' || (p[1] != '/' && p[1] != '*'))
            return nullptr;
        if (p[1] == '/') {
            while (!AtEnd(p) && !IsLineEndByte(*p))
                ++p;
        } else {
            p = SkipNestedComment(p, end, true);
        }
        while (!AtEnd(p) && IsLineEndByte(*p))
            ++p;
        return p;
    }

    // The '<' '!' / '<' '?' marker at p (message text); null when p starts none.
    const char* MarkerAt(const char* p) {
        // The marker itself shows nothing, and its closing bracket is optional. Only a line end
        // directly after it sets join, which makes LineEnd swallow line ends until a character is
        // shown; the question mark form also sets continued.
        if (p + 1 >= end || p[0] != '<' || (p[1] != '!' && p[1] != '?'))
            return nullptr;
        const bool cont = p[1] == '?';
        const char* q = p + 2;
        if (q < end && *q == '>')
            ++q;
        if (q < end && IsLineEndByte(*q)) {
            join = true;
            if (cont)
                continued = true;
        }
        return q;
    }

    void Run(const char* text) {
        x = 0;
        y = pageTop = rubyHeight;
        lineHeight = lineArg;
        char replacement[TagReplacementSize];
        char inserted[TagReplacementSize];
        // Where to go on after inserted text. savedP doubles as the flag that text is being
        // inserted; savedEnd cannot serve, as it is null for standalone text.
        const char* savedP = nullptr;
        const char* savedEnd = nullptr;
        bool afterEscaped = false;
        const char* p = text;
        while (!failed && !SlotsFull()) {
            if (AtEnd(p)) {
                if (!savedP)
                    break;
                p = savedP;
                end = savedEnd;
                savedP = nullptr;
                continue;
            }
            const bool inserting = savedP != nullptr;
            const char c = *p;
            const bool pre = t->PreMode != 0;
            if (c == '<' && (!pre || WordAt(p, "</PRE", true))) {
                afterEscaped = false;
                if (WordAt(p, "<BR>", false) || WordAt(p, "<br>", false)) {
                    p += 4;
                    EndLine(false, true);
                    if (!message && !measure && y >= boxHeight)
                        break;
                    continue;
                }
                if (message && !pre) {
                    if (const char* q = MarkerAt(p)) {
                        p = q;
                        continue;
                    }
                }
                // The tag may switch centring off; remembering that lets a line end right after it
                // still centre the line. Another tag or a shown character in between forgets it.
                const int32_t before = centre;
                replacement[0] = '\0';
                t->ParsePosition = const_cast<char*>(p);
                ParseTextTag(t, replacement, &centre, nullptr, measure ? 0 : 1);
                const char* after = t->ParsePosition;
                // The scan must move forward even if the parser did not, or the loop would read
                // the same tag for ever.
                p = (after > p) ? after : p + 1;
                centreJustCleared = before && !centre;
                // The copy is read in the tag's place, with tags, waits and escapes working in it,
                // while replacement stays free for the parser. A VALUE inside inserted text is
                // dropped, so insertion goes one level deep.
                if (replacement[0] && !inserting) {
                    std::memcpy(inserted, replacement, sizeof inserted);
                    savedP = p;
                    savedEnd = end;
                    p = inserted;
                    end = inserted + std::strlen(inserted);
                }
                continue;
            }
            // Outside PRE mode these are waits, not characters. They add up on the next slot: two
            // full stops and a comma give 100 + 100 + 500 = 700.
            if (!pre && (c == '.' || c == ',')) {
                afterEscaped = false;
                int32_t& wait = t->ExtraWait[t->CurrentGlyph];
                wait += c == '.' ? 100 : 500;
                ++p;
                continue;
            }
            if (message && IsLineEndByte(c)) {
                afterEscaped = false;
                p = LineEnd(p);
                continue;
            }
            if (message && !pre) {
                // Inline scripts run after the layout has returned, so they are taken only
                // from the caller's text, never from a tag's inserted text (a local buffer).
                if (c == '{' && !inserting) {
                    afterEscaped = false;
                    // A block without its closing brace before the end fails the whole layout
                    // rather than being shown as text.
                    const char* close = FindBlockEnd(p);
                    if (!close || close >= end) {
                        failed = true;
                        break;
                    }
                    // Points into the caller's text just after the brace. The script takes a slot
                    // of its own with no sprite, so it keeps its place between the characters
                    // around it.
                    t->InlineScript[t->CurrentGlyph] = const_cast<char*>(p + 1);
                    p = close + 1;
                    while (!AtEnd(p) && IsLineEndByte(*p))
                        ++p;
                    ++t->CurrentGlyph;
                    continue;
                }
                if (const char* q = SkipCommentAt(p)) {
                    afterEscaped = false;
                    p = q;
                    continue;
                }
            }
            // An ampersand before a full stop or comma, or a backslash before any character, shows
            // that character plainly, since p moves past the tests above. Right after a
            // backslash-escaped character a second backslash does not escape: it is shown itself,
            // and a full stop following it is a wait again.
            bool escaped = false;
            if (c == '&' && !AtEnd(p + 1) && (p[1] == '.' || p[1] == ',')) {
                ++p;
            } else if (c == '\\' && !afterEscaped && !AtEnd(p + 1)) {
                ++p;
                escaped = true;
            }
            afterEscaped = escaped;
            int length = 1;
            const int32_t code = CodeAt(p, end, &length);
            p += length;
            if (!ShowCharacter(code))
                break;
        }
    }
};

// Lock 6 and the record's font for one layout or measure; false when the font cannot be made.
bool BeginLayout(TextObject* t) {
    // On true the caller holds the lock and owes an EndLayout; on false the lock is already
    // released.
    AcquireLock(TextLayoutLock);
    if (!InitFontObject(&t->Font)) {
        DestroyFont(&t->Font);
        ReleaseLock(TextLayoutLock);
        return false;
    }
    t->StartFont = {t->Font.GlyphStyle, t->Font.TextColour, t->Font.OutlineColour, t->Font.LogFont};
    return true;
}

void EndLayout(TextObject* t) {
    DestroyFont(&t->Font);
    ReleaseLock(TextLayoutLock);
}

LayoutRun MessageRun(const char* end, int32_t letterSpacing, int32_t lineHeight, int32_t boxWidth,
                     int32_t boxHeight) {
    LayoutRun run;
    run.message = true;
    run.end = end;
    run.spacing = letterSpacing;
    run.lineArg = lineHeight;
    run.boxWidth = boxWidth;
    run.boxHeight = boxHeight;
    return run;
}

void DestroyGlyphs(GlyphSlot* slots) {
    for (int i = 0; i < TextGlyphCapacity; ++i)
        DropGlyphSprite(&slots[i].GlyphSprite);
}

} // namespace

void SetTextClock(TextClockFn clock) {
    g_clock = clock;
}

uint32_t TextClockNow() {
    // Loaded once, so a reset to null between the test and the call cannot lead to calling null.
    TextClockFn clock = g_clock.load();
    return clock ? clock() : plat::TimeMs();
}

int FreeTextObject(TextObject** text) {
    if (!text || !*text)
        return 0;
    TextObject* t = *text;
    DestroyGlyphs(t->Glyphs);
    DestroyGlyphs(t->RubySlots);
    for (VoiceTag*& tag : t->VoiceTags) {
        if (!tag)
            continue;
        if (tag->Voice) {
            StopChannel(tag->Voice);
            if (tag->Voice->DestroySlot)
                tag->Voice->DestroySlot(&tag->Voice);
        }
        FreeBlock(tag);
        tag = nullptr;
    }
    DestroyFont(&t->Font);
    // Message text belongs to the caller and is left alone. This has to come before the memset,
    // which wipes both fields.
    if (t->OwnsText)
        FreeBlock(t->TextCopy);
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    FreeBlock(t);
    *text = nullptr;
    return 1;
}

TextObject* LayoutText(const char* text, Sprite* sprite) {
    if (!sprite || !text)
        return nullptr;
    TextObject* t = AllocTextObject();
    if (!t)
        return nullptr;
    const size_t length = std::strlen(text);
    // Rounded up to 64 with another 64 on top: length 100 gives 128 + 64 = 192, and length 64
    // gives 128, so the NUL has room.
    t->TextCopy = static_cast<char*>(AllocBlock((length + 63) / 64 * 64 + 64));
    if (!t->TextCopy) {
        FreeBlock(t);
        return nullptr;
    }
    std::memcpy(t->TextCopy, text, length + 1);
    t->OwnsText = 1;
    t->BacklogAppend = 1;
    t->ShowWaitIcons = 1;
    t->ParsePosition = t->TextCopy;
    AttachTarget(t, sprite);
    if (!BeginLayout(t)) {
        FreeTextObject(&t);
        return nullptr;
    }
    LayoutRun run;
    run.t = t;
    run.boxWidth = t->BoxWidth;
    run.boxHeight = t->BoxHeight;
    run.rubyHeight = RubyHeight(t->Font.LogFont.Height);
    run.Run(t->TextCopy);
    if (run.failed) {
        // EndLayout must come first: it needs the record for its font, and FreeTextObject nulls t.
        EndLayout(t);
        FreeTextObject(&t);
        return nullptr;
    }
    // The last line may have met no line end, so it is centred here. The offset must follow, as
    // centring compares Y with the unshifted y.
    run.CentreLine();
    for (int i = 0; i < TextGlyphCapacity && t->Glyphs[i].GlyphSprite; ++i)
        t->Glyphs[i].GlyphSprite->Y += StandaloneOffset;
    t->CurrentGlyph = 0;
    t->LastTick = TextClockNow();
    EndLayout(t);
    return t;
}

TextObject* LayoutMessageText(Sprite* sprite, const char* start, const char* end, int32_t* nextX,
                              int32_t* nextY, int32_t letterSpacing, int32_t lineHeight,
                              int32_t boxWidth, int32_t boxHeight) {
    if (!sprite || !start || !end || end < start)
        return nullptr;
    TextObject* t = AllocTextObject();
    if (!t)
        return nullptr;
    // No copy is made: the record and its inline scripts point into the caller's text, which must
    // stay in place as long as they are used.
    t->TextCopy = const_cast<char*>(start);
    t->ParsePosition = const_cast<char*>(start);
    t->BacklogAppend = 1;
    t->ShowWaitIcons = 1;
    t->GlyphDrawSlot = BlitImage;
    AttachTarget(t, sprite);
    t->BoxWidth = boxWidth;
    t->BoxHeight = boxHeight;
    if (!BeginLayout(t)) {
        FreeTextObject(&t);
        return nullptr;
    }
    LayoutRun run = MessageRun(end, letterSpacing, lineHeight, boxWidth, boxHeight);
    run.t = t;
    run.rubyHeight = RubyHeight(t->Font.LogFont.Height);
    run.Run(start);
    if (run.failed) {
        EndLayout(t);
        FreeTextObject(&t);
        return nullptr;
    }
    // y is handed back relative to the page: with pageTop 8 and the pen at 32, nextY is 24. Unless
    // a continuing marker and its line end come after the last character, both are 0.
    if (nextX)
        *nextX = run.continued ? run.x : 0;
    if (nextY)
        *nextY = run.continued ? run.y - run.pageTop : 0;
    t->CurrentGlyph = 0;
    t->LastTick = TextClockNow();
    EndLayout(t);
    return t;
}

namespace {

// A measure on a scratch record; false when the font cannot be made.
bool RunMeasure(LayoutRun* run, const char* text) {
    TextObject* t = AllocTextObject();
    if (!t)
        return false;
    t->ParsePosition = const_cast<char*>(text);
    if (!BeginLayout(t)) {
        FreeBlock(t);
        return false;
    }
    run->t = t;
    run->measure = true;
    run->rubyHeight = RubyHeight(t->Font.LogFont.Height);
    run->Run(text);
    EndLayout(t);
    // The results stay in run; the scratch record and anything the tags left in it go.
    FreeTextObject(&t);
    run->t = nullptr;
    return true;
}

} // namespace

int MeasureText(const char* text, int32_t* width, int32_t* height, int32_t widthLimit,
                int32_t heightLimit) {
    if (!text || !*text || std::strlen(text) >= MeasureTextLimit || !width || !height)
        return 0;
    LayoutRun run;
    run.boxWidth = widthLimit;
    run.boxHeight = heightLimit;
    if (!RunMeasure(&run, text))
        return 0;
    *width = run.widest + StandaloneMeasureMargin;
    *height = run.bottom + StandaloneMeasureMargin;
    return 1;
}

int MeasureMessageText(const char* start, const char* end, int32_t* width, int32_t* height,
                       int32_t letterSpacing, int32_t lineHeight, int32_t boxWidth,
                       int32_t boxHeight) {
    if (!start || !end || end <= start || !width || !height)
        return 0;
    // The 1 added below keeps a line from wrapping in a box of the returned size, because overflow
    // starts at the edge itself: with no spacing, a widest of 200 needs a box of 201. The outputs
    // are read before they are written, so the caller must set them first.
    LayoutRun run = MessageRun(end, letterSpacing, lineHeight, boxWidth, boxHeight);
    if (!RunMeasure(&run, start))
        return 0;
    *width = std::max(*width, run.widest + 1);
    *height = std::max(*height, run.bottom + 1);
    return 1;
}

} // namespace q2
