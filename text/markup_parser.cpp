/*
 * Reads one markup tag of a Shift-JIS text and applies it to the TextObject. ParseTextTag starts
 * at ParsePosition, tries the keywords at one character after another until the tag ends, and
 * moves ParsePosition on. Tags with attributes have them copied into a local buffer, from which
 * FindValue and ReadValue pull the values for the font, ruby, voice and variable helpers. Font
 * changes act on the text's one font and stay for what follows, while waits, intervals, ruby and
 * voices are stored in arrays by CurrentGlyph. Ruby sprites and sounds are made when sideEffects
 * is nonzero.
 */
#include "text/markup_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/heap.h"
#include "core/system_settings.h"
#include "core/text_helpers.h"
#include "core/wait_icon_frames.h"
#include "graphics/sprite.h"
#include "scripting/script_variable.h"
#include "sound/sound_channel.h"
#include "text/font_object.h"
#include "text/text_object.h"
#include "text/text_settings.h"

namespace q2 {
namespace {

constexpr int ValueBufferSize = 512;

// A decimal integer text as a 32-bit value; values beyond the range stop at its ends.
int32_t IntegerValue(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// One CP932 character on; a lead byte before the NUL counts alone.
const char* NextChar(const char* p) {
    if (*p == '\0')
        return p;
    // A trail byte can have the value of an ASCII letter or a backslash; taking both bytes
    // together keeps scans from finding keywords inside a character.
    if (IsSjisLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0')
        return p + 2;
    return p + 1;
}

bool IsFullWidthSpace(const char* p) {
    return static_cast<unsigned char>(p[0]) == 0x81 && static_cast<unsigned char>(p[1]) == 0x40;
}

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// The keyword starts at p (letters in any case).
bool KeywordAt(const char* p, const char* keyword) {
    // Only the text is folded to capitals, so the keyword must be given in them. What follows the
    // keyword is not looked at; callers step over it by its length.
    for (; *keyword; ++keyword, ++p)
        if (*p == '\0' || Upper(*p) != *keyword)
            return false;
    return true;
}

// A single-letter tag: the letter directly followed by '>'.
bool LetterTagAt(const char* p, char letter) {
    return Upper(p[0]) == letter && p[1] == '>';
}

bool GlyphInRange(const TextObject* text) {
    return text->CurrentGlyph >= 0 && text->CurrentGlyph < TextGlyphCapacity;
}

// Where a tag ends: just after its '>', or at the NUL that ends the text first.
const char* AfterTag(const char* p) {
    // Double-byte trail bytes start at 0x40, above '>' at 0x3E, so single-byte steps cannot stop
    // inside a character.
    while (*p && *p != '>')
        ++p;
    return *p == '>' ? p + 1 : p;
}

// The attribute text from p up to the '>' (at most TagAttributeLimit bytes).
void CopyAttributes(const char* p, char* out) {
    int n = 0;
    while (p[n] && p[n] != '>' && n < TagAttributeLimit) {
        out[n] = p[n];
        ++n;
    }
    out[n] = '\0';
}

// Just after the first '=' from p and the blanks after it; null when there is no value.
const char* FindValue(const char* p) {
    p = std::strchr(p, '=');
    if (!p)
        return nullptr;
    ++p;
    while (*p == ' ' || *p == '\t' || IsLineEnd(*p) || IsFullWidthSpace(p))
        p += IsFullWidthSpace(p) ? 2 : 1;
    return *p ? p : nullptr;
}

// How a value ends. Plain stops at a blank, comma, quote or line end, and PlainToTagEnd at '>' as
// well. Name runs through blanks up to a comma or quote, so a face name of two words stays whole.
// Ruby stops at blanks, commas, line ends and '>', but takes quotes and backslashes inside the
// value as marks to interpret.
enum class ValueForm { Plain, PlainToTagEnd, Name, Ruby };

bool EndsPlain(const char* p, ValueForm form) {
    const char c = *p;
    return c == '\0' || c == '\t' || c == ' ' || c == '"' || c == ',' || IsLineEnd(c) ||
           IsFullWidthSpace(p) || (form == ValueForm::PlainToTagEnd && c == '>');
}

bool EndsRuby(const char* p) {
    const char c = *p;
    return c == '\0' || c == ',' || c == ' ' || c == '\t' || IsLineEnd(c) || c == '>' ||
           IsFullWidthSpace(p);
}

// Copies one value of the given form into out (ValueBufferSize bytes, cut there); returns
// where it ended.
const char* ReadValue(const char* p, ValueForm form, char* out) {
    int n = 0;
    // Bytes past the 511th are dropped while p still moves on, so the returned position lies after
    // the whole value.
    auto put = [&](const char* from, int count) {
        for (int i = 0; i < count && n < ValueBufferSize - 1; ++i)
            out[n++] = from[i];
    };
    if (form == ValueForm::Ruby) {
        if (*p == '\'' || *p == '"')
            ++p;
        bool afterBackslash = false;
        while (!EndsRuby(p)) {
            const char* next = NextChar(p);
            const bool single = next - p == 1;
            // Quotes and backslashes are left out unless a backslash stands before them: a\'b
            // gives a'b, with the backslash dropped and the quote kept.
            const bool special = single && (*p == '\'' || *p == '"' || *p == '\\');
            if (!special || afterBackslash)
                put(p, static_cast<int>(next - p));
            afterBackslash = single && *p == '\\';
            p = next;
        }
    } else {
        if (*p == '"')
            ++p;
        while (true) {
            // p stays on the closing quote or comma. After FACE="My Face" SIZE=20 the caller's
            // scan steps from the quote to SIZE; without the quotes the name would run on over it.
            if (form == ValueForm::Name ? (*p == '\0' || *p == ',' || *p == '"')
                                        : EndsPlain(p, form))
                break;
            const char* next = NextChar(p);
            put(p, static_cast<int>(next - p));
            p = next;
        }
    }
    out[n] = '\0';
    return p;
}

// The value of the attribute whose keyword ends at p; null when it has none.
const char* AttributeValue(const char* p, ValueForm form, char* out) {
    const char* value = FindValue(p);
    if (!value)
        return nullptr;
    return ReadValue(value, form, out);
}

int RemakeFont(FontObject* font, const char* face, int32_t height) {
    // Callers pass the font's own LogFont.FaceName, which SetFontFace replaces, so the name goes
    // in as a copy. All FaceNameSize bytes are read, so face must be a full buffer.
    char faceCopy[FaceNameSize];
    std::memcpy(faceCopy, face, FaceNameSize);
    const LogicalFont& lf = font->LogFont;
    return SetFontFace(font, faceCopy, height, lf.Weight, lf.Italic, lf.Underline, lf.StrikeOut);
}

int RemakeFontStyle(FontObject* font, int italic, int underline, int strikeOut) {
    LogicalFont lf = font->LogFont;
    return SetFontFace(font, lf.FaceName, lf.Height, lf.Weight, italic, underline, strikeOut);
}

// The FONT tag's attributes, in the order written. 0 rejects the tag.
int ApplyFontAttributes(TextObject* text, const char* attributes) {
    FontObject* font = &text->Font;
    char value[ValueBufferSize];
    const char* p = attributes;
    // FACE and SIZE remake the font at once, so a later attribute starts from what the earlier one
    // set, and a rejection leaves earlier colour changes in place.
    while (*p) {
        const char* end = nullptr;
        if (KeywordAt(p, "INCOLOR") || KeywordAt(p, "OUTCOLOR")) {
            const bool inner = KeywordAt(p, "INCOLOR");
            end = AttributeValue(p + (inner ? 7 : 8), ValueForm::Plain, value);
            if (!end)
                return 0;
            uint32_t colour = 0;
            // An unreadable colour leaves the old one and does not reject the tag. The mask drops
            // a top byte: 0xFF123456 becomes 0x123456.
            if (ParseColour(value, &colour, nullptr))
                (inner ? font->TextColour : font->OutlineColour) = colour & 0xFFFFFF;
        } else if (KeywordAt(p, "FACE")) {
            end = AttributeValue(p + 4, ValueForm::Name, value);
            if (!end || !SetFontFace(font, value, font->LogFont.Height, font->LogFont.Weight,
                                     font->LogFont.Italic, font->LogFont.Underline,
                                     font->LogFont.StrikeOut))
                return 0;
        } else if (KeywordAt(p, "SIZE")) {
            end = AttributeValue(p + 4, ValueForm::Plain, value);
            if (!end || !IsIntegerText(value) ||
                !RemakeFont(font, font->LogFont.FaceName, IntegerValue(value)))
                return 0;
        }
        p = end ? end : NextChar(p);
    }
    return 1;
}

// The number of characters from p up to the next closing RUBY tag or the end of the text.
int32_t RubyBaseLength(const char* p) {
    int32_t count = 0;
    while (*p) {
        if (p[0] == '<' && p[1] == '/' && KeywordAt(p + 2, "RUBY") && p[6] == '>')
            break;
        p = NextChar(p);
        ++count;
    }
    return count;
}

int32_t CharCodeAt(const char* p) {
    const auto lead = static_cast<unsigned char>(p[0]);
    // 0x81 followed by 0x40 gives 0x8140, the value of CodeIdeographicSpace.
    if (IsSjisLeadByte(lead) && p[1] != '\0')
        return lead * 256 + static_cast<unsigned char>(p[1]);
    return lead;
}

// The ruby glyphs for the current glyph. 0 rejects the tag.
int MakeRuby(TextObject* text, const char* attributes, const char* tagEnd) {
    char value[ValueBufferSize];
    if (!AttributeValue(attributes, ValueForm::Ruby, value))
        return 0;
    FontObject* font = &text->Font;
    const int32_t savedHeight = font->LogFont.Height;
    // Glyphs are measured and drawn in the selected font, so the ruby height must be in force
    // before the loop makes sprites.
    if (!RemakeFont(font, font->LogFont.FaceName, RubyHeight(savedHeight)))
        return 0;
    int start = 0;
    // The ruby of all characters shares one array, and a null sprite marks a free slot. With slots
    // 0 to 2 taken and two ruby characters, start is 3, the loop ends with slot at 5 and the count
    // is 2.
    while (start < TextGlyphCapacity && text->RubySlots[start].GlyphSprite)
        ++start;
    if (start == TextGlyphCapacity || !GlyphInRange(text))
        return 0;
    text->RubyStart[text->CurrentGlyph] = start;
    int slot = start;
    for (const char* p = value; *p && slot < TextGlyphCapacity; p = NextChar(p), ++slot) {
        GlyphSlot& ruby = text->RubySlots[slot];
        ruby.Code = CharCodeAt(p);
        ruby.GlyphSprite = CreateGlyphSprite(font, static_cast<uint32_t>(ruby.Code));
        if (!ruby.GlyphSprite)
            return 0;
        GetCharMetrics(&ruby);
    }
    text->RubyCount[text->CurrentGlyph] = slot - start;
    if (!RemakeFont(font, font->LogFont.FaceName, savedHeight))
        return 0;
    text->RubyBaseLength[text->CurrentGlyph] = RubyBaseLength(tagEnd);
    return 1;
}

void DestroyVoice(SoundChannel** voice) {
    if (*voice && (*voice)->DestroySlot)
        (*voice)->DestroySlot(voice);
    *voice = nullptr;
}

// The VOICE tag's attributes and, when a sound was made, its voice tag. 0 rejects the tag.
int MakeVoice(TextObject* text, const char* attributes) {
    // Built on the stack first; a heap copy is made once a sound exists and a glyph is free to
    // hold it. Until then this tag owns the channel, so an early return must destroy it.
    VoiceTag tag = {};
    tag.Mode = 1;
    char value[ValueBufferSize];
    const char* p = attributes;
    while (*p) {
        const char* end = nullptr;
        if (KeywordAt(p, "NAME") || KeywordAt(p, "CLASS")) {
            const bool name = KeywordAt(p, "NAME");
            end = AttributeValue(p + (name ? 4 : 5), ValueForm::Name, value);
            if (!end)
                break;
            // NAME keeps room for its terminator; CLASS holds the 32 bytes and one.
            char* field = name ? tag.Name : tag.Class;
            const size_t room = name ? VoiceTagNameSize - 1 : VoiceTagFieldTaken;
            std::memset(field, 0, name ? VoiceTagNameSize : VoiceTagClassSize);
            std::memcpy(field, value, std::min(std::strlen(value), room));
        } else if (KeywordAt(p, "MODE")) {
            end = AttributeValue(p + 4, ValueForm::Name, value);
            if (!end || !(Upper(value[0]) == 'O' && Upper(value[1]) == 'F' &&
                          Upper(value[2]) == 'F' && value[3] == '\0'))
                break;
            tag.Mode = 0;
        } else if (KeywordAt(p, "SRC")) {
            end = AttributeValue(p + 3, ValueForm::Name, value);
            if (!end)
                break;
            char path[FilePathCapacity];
            // snprintf returns the length it wanted to write, and a path that would be cut makes
            // no sound. An earlier SRC's channel is destroyed first, so the last SRC counts.
            const int written = std::snprintf(path, sizeof path, "%s%s", Settings.VoicePath, value);
            DestroyVoice(&tag.Voice);
            if (written >= 0 && static_cast<size_t>(written) < sizeof path)
                tag.Voice = CreateSoundChannel("VOICE", path);
        }
        p = end ? end : NextChar(p);
    }
    // The breaks above leave p on the refused keyword, while a full scan ends on the NUL, so a
    // character here means the tag is rejected.
    if (*p) {
        DestroyVoice(&tag.Voice);
        return 0;
    }
    if (!tag.Voice)
        return 1;
    int glyph = text->CurrentGlyph < 0 ? 0 : text->CurrentGlyph;
    // A glyph holds one voice: with glyph 4 taken the tag goes to 5, and CurrentGlyph moves there
    // with it.
    while (glyph < TextGlyphCapacity && text->VoiceTags[glyph])
        ++glyph;
    if (glyph == TextGlyphCapacity) {
        DestroyVoice(&tag.Voice);
        return 1;
    }
    auto* stored = static_cast<VoiceTag*>(AllocBlock(sizeof(VoiceTag)));
    if (!stored) {
        DestroyVoice(&tag.Voice);
        return 1;
    }
    *stored = tag;
    text->CurrentGlyph = glyph;
    text->VoiceTags[glyph] = stored;
    return 1;
}

// The VALUE tag's text into the replacement buffer. 0 rejects the tag.
int InsertValue(const char* attributes, char* replacement) {
    char value[ValueBufferSize];
    // The first NAME decides; the rest is not read. A tag without one is accepted and leaves the
    // replacement untouched.
    for (const char* p = attributes; *p; p = NextChar(p)) {
        if (!KeywordAt(p, "NAME"))
            continue;
        if (!AttributeValue(p + 4, ValueForm::Plain, value))
            return 0;
        ScriptVariable* variable = FindOrCreateVariable(value);
        if (!variable || !replacement)
            return 1;
        VariableLockGuard guard;
        if (variable->Type == VariableText) {
            CopySjisCut(replacement, TagReplacementSize, variable->Text);
        } else {
            // The fraction is cut towards zero, so 3.9 gives 3 and -3.9 gives -3. The negated
            // range test also catches NaN, which fails both comparisons, and turns it into 0.
            double number = std::trunc(variable->Number);
            if (!(number >= INT32_MIN && number <= INT32_MAX))
                number = 0;
            std::snprintf(replacement, TagReplacementSize, "%d", static_cast<int>(number));
        }
        return 1;
    }
    return 1;
}

// One line end after a VOICE tag's '>' goes with it: CR, LF, or a pair of line-end bytes.
const char* SwallowLineEnd(const char* p) {
    if (!IsLineEnd(*p))
        return p;
    return IsLineEnd(p[1]) ? p + 2 : p + 1;
}

} // namespace

int ParseTextTag(TextObject* text, char* replacement, int32_t* centre, int32_t* middle,
                 int sideEffects) {
    if (!text || !text->ParsePosition)
        return 0;
    FontObject* font = &text->Font;
    const char* p = text->ParsePosition;
    char attributes[TagAttributeLimit + 1];
    auto finish = [&](const char* at, int result) {
        text->ParsePosition = const_cast<char*>(at);
        return result;
    };
    // p still stands on the keyword, so parsing resumes one character into it: a refused FONT tag
    // leaves ParsePosition at ONT.
    auto reject = [&]() { return finish(NextChar(p), 0); };
    while (true) {
        // The end of the text stays the end: the layout must see the NUL.
        if (*p == '\0')
            return finish(p, 1);
        if (*p == '>')
            return finish(p + 1, 1);
        // The slash was stepped over by the last line of the loop; the first test keeps p[-1] from
        // reading before the tag.
        const bool closing = p != text->ParsePosition && p[-1] == '/';
        const int glyphOk = GlyphInRange(text);
        if (KeywordAt(p, "FONT")) {
            if (closing) {
                // Goes back to the font settings, not to the state before the matching opening
                // tag, so nested FONT tags are not unwound one by one.
                RecreateFont(font);
                p += 4;
                continue;
            }
            CopyAttributes(p + 4, attributes);
            if (!attributes[0] || !ApplyFontAttributes(text, attributes))
                return reject();
            return finish(AfterTag(p), 1);
        }
        if (LetterTagAt(p, 'I') || LetterTagAt(p, 'U') || LetterTagAt(p, 'S')) {
            const LogicalFont& lf = font->LogFont;
            const int on = closing ? 0 : 1;
            const char letter = Upper(*p);
            if (!RemakeFontStyle(font, letter == 'I' ? on : lf.Italic,
                                 letter == 'U' ? on : lf.Underline,
                                 letter == 'S' ? on : lf.StrikeOut))
                return reject();
            ++p;
            continue;
        }
        if (LetterTagAt(p, 'K')) {
            if (glyphOk) {
                text->ClickWaitState[text->CurrentGlyph] = 1;
                text->WaitIconList[text->CurrentGlyph] = WaitIcons.LineWaitIcons;
                text->BacklogLineBreak[text->CurrentGlyph] = 1;
            }
            ++p;
            continue;
        }
        if (KeywordAt(p, "CENTER") || KeywordAt(p, "MIDDLE")) {
            int32_t* flag = KeywordAt(p, "CENTER") ? centre : middle;
            if (flag)
                *flag = closing ? 0 : 1;
            p += 6;
            continue;
        }
        if (KeywordAt(p, "PRE")) {
            text->PreMode = closing ? 0 : 1;
            p += 3;
            continue;
        }
        // Closing INTERVAL and RUBY are handled ahead of the opening forms, which would reject
        // them for having no value.
        if (KeywordAt(p, "INTERVAL") && closing) {
            if (glyphOk)
                text->IntervalOverride[text->CurrentGlyph] = 0;
            p += 8;
            continue;
        }
        if (KeywordAt(p, "RUBY") && closing) {
            p += 4;
            continue;
        }
        const bool wait = KeywordAt(p, "WAIT");
        const bool interval = !wait && KeywordAt(p, "INTERVAL");
        if (wait || interval) {
            CopyAttributes(p + (wait ? 4 : 8), attributes);
            char value[ValueBufferSize];
            if (!attributes[0] || !AttributeValue(attributes, ValueForm::PlainToTagEnd, value) ||
                !IsIntegerText(value))
                return reject();
            const int32_t amount = IntegerValue(value);
            if (glyphOk && wait) {
                // Waits on one glyph add up, where an interval replaces the last: 100 and then 50
                // wait 150 but leave an interval of 50. The 64-bit sum lets the clamp work before
                // anything overflows.
                int32_t& extra = text->ExtraWait[text->CurrentGlyph];
                extra = static_cast<int32_t>(std::clamp<long long>(
                    static_cast<long long>(extra) + amount, INT32_MIN, INT32_MAX));
            } else if (glyphOk)
                text->IntervalOverride[text->CurrentGlyph] = amount;
            return finish(AfterTag(p), 1);
        }
        if (KeywordAt(p, "RUBY")) {
            CopyAttributes(p + 4, attributes);
            if (!attributes[0])
                return reject();
            // With sideEffects at 0 the tag is stepped over and succeeds without making sprites or
            // touching the font, though it still needs some attribute text.
            if (sideEffects && !MakeRuby(text, attributes, AfterTag(p)))
                return reject();
            return finish(AfterTag(p), 1);
        }
        if (KeywordAt(p, "VALUE")) {
            CopyAttributes(p + 5, attributes);
            if (!attributes[0] || !InsertValue(attributes, replacement))
                return reject();
            return finish(AfterTag(p), 1);
        }
        if (KeywordAt(p, "VOICE")) {
            CopyAttributes(p + 5, attributes);
            if (!attributes[0])
                return reject();
            if (sideEffects && !MakeVoice(text, attributes))
                return reject();
            const char* end = AfterTag(p);
            if (end[-1] == '>')
                end = SwallowLineEnd(end);
            return finish(end, 1);
        }
        // Characters that start no known keyword are passed one by one, so a tag without any is
        // skipped up to its '>' and succeeds.
        p = NextChar(p);
    }
}

} // namespace q2
