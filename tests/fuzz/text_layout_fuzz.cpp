// Fuzzes the text layouts, the measures and the reveal: an arbitrary text laid out as a
// standalone or a message text into a small surface, measured, and revealed to its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/engine.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "core/windows.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "platform/window.h"
#include "scenegraph/scene_node.h"
#include "text/text_layout.h"
#include "text/text_object.h"
#include "text/text_reveal.h"
#include "text/text_settings.h"

namespace {

// Answers each message with 0 and does nothing else, so the window serves only as a source of a
// device context.
intptr_t QuietProc(plat::Window*, uint32_t, uint64_t, int64_t) {
    return 0;
}

void Setup() {
    // Must be set before InitWindowing, so that SDL comes up without a display; the final 1
    // replaces a value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!plat::InitWindowing())
        std::abort();
    q2::ResetCoreRecord();
    q2::InitThreadsAndLocks();
    plat::Window* window = plat::CreateVirtualWindow(plat::Rect{0, 0, 800, 600}, QuietProc);
    q2::WindowState.GameDc = plat::GetWindowDc(window);
    std::strcpy(q2::Settings.FontFace, q2::DefaultFontFace);
    q2::Settings.FontSize = 16;
    q2::Settings.FontWeight = 400;
    q2::Settings.FontColour = 0xFFFFFF;
    // "、。" may not begin a line, "「" may not end one.
    std::strcpy(q2::TextConfig.BadStart, "\x81\x41\x81\x42");
    std::strcpy(q2::TextConfig.BadEnd, "\x81\x75");
    q2::Core.EngineState = q2::StateRunning;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static's initialiser runs Setup on the first input only; later inputs share the same
    // window and global settings.
    static bool ready = (Setup(), true);
    (void)ready;
    // Two bytes choose the settings and the rest is text, so a size of 2 gives an empty text.
    if (size < 2 || size > 4096)
        return 0;
    const bool message = data[0] & 1;
    q2::TextConfig.RubyRate = (data[0] & 2) ? 0.5f : 0.0f;
    // The low seven bits give a width of 40 to 548 in steps of 4, the top bit a height of 20 or
    // 220. For example, 0x85 gives 40 + 5 * 4 = 60 by 220.
    const int32_t width = 40 + (data[1] & 0x7F) * 4;
    const int32_t height = 20 + (data[1] >> 7) * 200;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    text = text.c_str(); // the layouts see NUL-terminated script text
    q2::Sprite* surface = q2::CreateBlankSprite(width, height, 0, 0);
    if (!surface)
        std::abort();
    int32_t measuredW = 0, measuredH = 0;
    q2::TextObject* t = nullptr;
    if (message) {
        const char* start = text.c_str();
        const char* end = start + text.size();
        // Measures with the same line settings and limits as the layout below. The sizes are not
        // compared with anything; the call is made to run the measuring code.
        q2::MeasureMessageText(start, end, &measuredW, &measuredH, 1, 16, width, height);
        int32_t nextX = 0, nextY = 0;
        t = q2::LayoutMessageText(surface, start, end, &nextX, &nextY, 1, 16, width, height);
    } else {
        q2::MeasureText(text.c_str(), &measuredW, &measuredH, width, 0);
        t = q2::LayoutText(text.c_str(), surface);
    }
    // A layout may give no text object; then only the surface is left to destroy.
    if (t) {
        if (!t->GlyphDrawSlot)
            t->GlyphDrawSlot = q2::BlitImage;
        auto node = std::make_unique<q2::SceneNode>();
        node->Sprite = surface;
        node->TextObject = t;
        t->Instant = 1;
        // Skipping passes every click wait; a text ends within its slots.
        q2::Core.SkipMode = 1;
        // The bound ends the loop even if AdvanceText keeps returning nonzero, and running out of
        // steps is not reported as a failure.
        for (int step = 0; step < 3 * q2::TextGlyphCapacity; ++step) {
            const int result = q2::AdvanceText(node.get());
            // CurrentGlyph may equal the capacity, one past the last slot, once the slots are used
            // up.
            if (t->CurrentGlyph < 0 || t->CurrentGlyph > q2::TextGlyphCapacity)
                std::abort();
            if (result == 0)
                break;
        }
        // SkipMode is global, so it is cleared before the next input is laid out.
        q2::Core.SkipMode = 0;
        t->TextDestroySlot(&t);
    }
    q2::DestroySprite(&surface);
    return 0;
}
