// Fuzzes the markup tag parser: every '<' of an arbitrary text is handed to it the way the
// layouts do, with the current glyph and the side-effects flag taken from the first bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/heap.h"
#include "core/system_settings.h"
#include "core/windows.h"
#include "graphics/sprite.h"
#include "platform/window.h"
#include "sound/sound_channel.h"
#include "text/font_object.h"
#include "text/markup_parser.h"
#include "text/text_object.h"

namespace {

intptr_t QuietProc(plat::Window*, uint32_t, uint64_t, int64_t) {
    return 0;
}

// Makes the single text object that all inputs share. Its font is created once here, and
// ResetGlyphs clears the rest before each input.
q2::TextObject* Setup() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!plat::InitWindowing())
        std::abort();
    plat::Window* window = plat::CreateVirtualWindow(plat::Rect{0, 0, 800, 600}, QuietProc);
    q2::WindowState.GameDc = plat::GetWindowDc(window);
    std::strcpy(q2::Settings.FontFace, q2::DefaultFontFace);
    q2::Settings.FontSize = 16;
    q2::Settings.FontWeight = 400;
    q2::Settings.FontColour = 0xFFFFFF;
    auto* text = static_cast<q2::TextObject*>(q2::AllocBlock(sizeof(q2::TextObject)));
    if (!text || !q2::InitFontObject(&text->Font))
        std::abort();
    return text;
}

// Brings the shared object back to a fresh state. What the last input left in the slots and tags
// is released first, because the memset would wipe the only pointers to it held here.
void ResetGlyphs(q2::TextObject* text) {
    for (q2::GlyphSlot& slot : text->RubySlots)
        if (slot.GlyphSprite)
            q2::DestroySprite(&slot.GlyphSprite);
    // The voice goes before its tag, since the tag's memory holds the pointer to it. The reference
    // lets the loop clear the array entry itself.
    for (q2::VoiceTag*& tag : text->VoiceTags) {
        if (tag && tag->Voice && tag->Voice->DestroySlot)
            tag->Voice->DestroySlot(&tag->Voice);
        q2::FreeBlock(tag);
        tag = nullptr;
    }
    // Kept aside over the memset, so that the font made in Setup is not lost.
    q2::FontObject font = text->Font;
    std::memset(static_cast<void*>(text), 0, sizeof(q2::TextObject));
    text->Font = font;
    // These two arrays start at -1, not 0, so they are filled after the memset.
    for (int i = 0; i < q2::TextGlyphCapacity; ++i) {
        text->IntervalOverride[i] = -1;
        text->RubyStart[i] = -1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static q2::TextObject* text = Setup();
    // Byte 0 picks the glyph index and bit 0 of byte 1 the side effects; the text follows.
    if (size < 2)
        return 0;
    ResetGlyphs(text);
    // Glyph indexes from -1 to past the last slot.
    text->CurrentGlyph = static_cast<int32_t>((data[0] * 9) % (q2::TextGlyphCapacity + 2)) - 1;
    const int sideEffects = data[1] & 1;
    std::string source(reinterpret_cast<const char*>(data + 2), size - 2);
    char* begin = source.data();
    // The text ends at its first NUL, even when more input bytes follow it.
    char* end = begin + std::strlen(begin);
    char replacement[q2::TagReplacementSize];
    int32_t centre = 0, middle = 0;
    // In "a<b>c" the parser is called once, at index 1; if it leaves ParsePosition at 4, the scan
    // goes on from "c".
    for (char* p = begin; *p;) {
        if (*p != '<') {
            ++p;
            continue;
        }
        text->ParsePosition = p;
        // Emptied for each tag, so the strlen below finds a terminator even when the parser writes
        // no replacement.
        replacement[0] = '\0';
        q2::ParseTextTag(text, replacement, &centre, &middle, sideEffects);
        char* next = text->ParsePosition;
        // The parser always moves on and never leaves the text.
        if (next <= p || next > end || std::strlen(replacement) >= sizeof replacement)
            std::abort();
        p = next;
    }
    // ResetGlyphs carries the font over to the next input, so it is rebuilt here, once the last
    // tag is parsed.
    q2::RecreateFont(&text->Font);
    return 0;
}
