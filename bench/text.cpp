// A full message window of 20 lines: its layout with a cold glyph cache (every glyph rendered)
// and a warm one (the font preloaded, glyph images shared), the reveal drawing every glyph onto
// the text surface, and FreeType's own rendering of the same glyphs into a 32-bit buffer as
// the peer.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "core/windows.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "platform/font.h"
#include "platform/sjis.h"
#include "platform/window.h"
#include "scenegraph/scene_node.h"
#include "text/glyph_cache.h"
#include "text/text_layout.h"
#include "text/text_object.h"
#include "text/text_reveal.h"
#include "text/text_settings.h"

namespace {

using namespace q2;

// Twenty lines at a 24-pixel pitch need 480 pixels, so the whole message fits the 520-pixel box
// height.
constexpr int Lines = 20;
constexpr int BoxWidth = 760;
constexpr int BoxHeight = 520;
constexpr int FontSize = 22;
constexpr int LineHeight = 24;

const char* const LineTexts[] = {
    "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。",
    "何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。",
    "吾輩はここで始めて人間というものを見た。しかもあとで聞くとそれは書生という",
    "人間中で一番獰悪な種族であったそうだ。この書生というのは時々我々を捕えて",
    "煮て食うという話である。しかしその当時は何という考もなかったから別段恐し",
};

// The five texts are used in turn, four times over. Each line, the last included, ends in CR LF,
// which Preload skips when it collects characters.
std::string MessageUtf8() {
    std::string text;
    for (int i = 0; i < Lines; ++i) {
        text += LineTexts[i % 5];
        text += "\r\n";
    }
    return text;
}

intptr_t QuietProc(plat::Window*, uint32_t, uint64_t, int64_t) {
    return 0;
}

// The engine pieces a layout needs, made once.
struct TextEngine {
    // Start and End point into this string, so it must not change while a layout or Preload walks
    // over it.
    std::string message; // Shift-JIS
    TextEngine() {
        ResetCoreRecord();
        InitThreadsAndLocks();
        InitGlyphCache();
        plat::InitWindowing();
        plat::Window* window = plat::CreateVirtualWindow(plat::Rect{0, 0, 800, 600}, QuietProc);
        WindowState.GameDc = plat::GetWindowDc(window);
        // The whole field is cleared first, so that no bytes of an earlier, longer name stay
        // behind the new one.
        std::memset(Settings.FontFace, 0, sizeof Settings.FontFace);
        std::strcpy(Settings.FontFace, "IPAGothic");
        Settings.FontSize = FontSize;
        Settings.FontWeight = 400;
        Settings.FontColour = 0xFFFFFF;
        Settings.FontOutlineColour = 0;
        Settings.FontStyle = 0;
        TextConfig.LineHeight = LineHeight;
        Core.EngineState = StateRunning;
        message = plat::Utf8ToSjis(MessageUtf8());
    }
    // The first call builds the engine and later ones return the same object, so its setup runs
    // once per process. Each benchmark calls Get before its timed loop to keep that setup out of
    // the measurement.
    static TextEngine& Get() {
        static TextEngine engine;
        return engine;
    }
    const char* Start() const { return message.c_str(); }
    const char* End() const { return message.c_str() + message.size(); }
};

TextObject* LayoutWindow(Sprite* surface) {
    // Every call starts at pen position (0, 0) and drops the end position it gets back, so
    // repeated calls lay out the same window. The caller frees the returned object with
    // FreeTextObject and must expect null on failure.
    TextEngine& e = TextEngine::Get();
    int32_t nextX = 0, nextY = 0;
    return LayoutMessageText(surface, e.Start(), e.End(), &nextX, &nextY, 0, LineHeight,
                             BoxWidth, BoxHeight);
}

int GlyphCount(const TextObject* t) {
    // Slots without a sprite are left out, so the rates count pictures and not characters of the
    // message.
    int n = 0;
    for (const GlyphSlot& g : t->Glyphs)
        n += g.GlyphSprite != nullptr;
    return n;
}

// Preloads every character of the message in the settings' font, as LoadFont does.
std::vector<int32_t> Preload() {
    TextEngine& e = TextEngine::Get();
    FontObject font;
    std::vector<int32_t> handles;
    if (!InitFontObject(&font))
        return handles;
    // The step must follow the character width: the bytes 0x82 0xA0 form the one code 0x82A0 and
    // move p by 2, while a single-byte character moves it by 1. As the texts repeat,
    // FindGlyphEntry keeps a character that is already cached from being rendered again.
    for (const char* p = e.Start(); p < e.End();) {
        const auto lead = static_cast<unsigned char>(*p);
        const bool wide = plat::IsSjisLeadByte(lead);
        const uint32_t code = wide ? lead * 256u + static_cast<unsigned char>(p[1]) : lead;
        p += wide ? 2 : 1;
        if (code != '\r' && code != '\n' && !FindGlyphEntry(&font, static_cast<int32_t>(code)))
            handles.push_back(CacheGlyphImage(&font, code));
    }
    DestroyFont(&font);
    return handles;
}

// The cold and warm runs differ only in whether Preload fills the cache before the loop. Both
// begin by clearing it, so glyphs left by an earlier benchmark do not count.
void LayoutBench(benchmark::State& state, bool warm) {
    TextEngine::Get();
    ClearGlyphCache();
    std::vector<int32_t> handles;
    if (warm)
        handles = Preload();
    Sprite* surface = CreateBlankSprite(BoxWidth, BoxHeight, 0, 0);
    int glyphs = 0;
    for (auto _ : state) {
        TextObject* t = LayoutWindow(surface);
        if (!t) {
            state.SkipWithError("layout failed");
            break;
        }
        // The count and the freeing of the text lie inside the timed loop, so each iteration's
        // time covers them as well as the layout.
        glyphs = GlyphCount(t);
        FreeTextObject(&t);
    }
    // This counter is the number of glyphs in one window, while the items processed give glyphs
    // per second over all iterations. After a failed first layout both are 0.
    state.counters["glyphs"] = glyphs;
    state.SetItemsProcessed(state.iterations() * glyphs);
    DestroySprite(&surface);
    ClearGlyphCache();
}

void BM_LayoutMessageWindowColdCache(benchmark::State& state) {
    LayoutBench(state, false);
}
BENCHMARK(BM_LayoutMessageWindowColdCache)->Unit(benchmark::kMicrosecond);

void BM_LayoutMessageWindowWarmCache(benchmark::State& state) {
    LayoutBench(state, true);
}
BENCHMARK(BM_LayoutMessageWindowWarmCache)->Unit(benchmark::kMicrosecond);

// The reveal of the whole window at once: every glyph copied onto the text surface.
void BM_DrawMessageWindowGlyphs(benchmark::State& state) {
    TextEngine::Get();
    ClearGlyphCache();
    Sprite* surface = CreateBlankSprite(BoxWidth, BoxHeight, 0, 0);
    // The layout is made once, outside the loop, so that only the drawing is timed.
    TextObject* t = LayoutWindow(surface);
    auto node = std::make_unique<SceneNode>();
    node->Sprite = surface;
    node->TextObject = t;
    t->BacklogAppend = 0;
    t->Instant = 1;
    const int glyphs = GlyphCount(t);
    for (auto _ : state) {
        // Going back to glyph 0 lets one layout serve every iteration. AdvanceText is then called
        // until it returns something other than 1.
        t->CurrentGlyph = 0;
        while (AdvanceText(node.get()) == 1) {
        }
        benchmark::DoNotOptimize(surface->Picture->pixels);
    }
    state.counters["glyphs"] = glyphs;
    state.SetItemsProcessed(state.iterations() * glyphs);
    FreeTextObject(&t);
    DestroySprite(&surface);
}
BENCHMARK(BM_DrawMessageWindowGlyphs)->Unit(benchmark::kMicrosecond);

// FreeType alone: the same characters loaded, rendered to 8-bit coverage and blended into a
// 32-bit buffer of the window's size at advancing pen positions.
void BM_FreeTypeRendersTheSameGlyphs(benchmark::State& state) {
    TextEngine::Get();
    const plat::FontFile file = plat::ResolveFontFace("IPAGothic");
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 ||
        FT_New_Face(library, file.path.c_str(), file.index, &face) != 0) {
        state.SkipWithError("no face");
        return;
    }
    // FT_Load_Char looks codes up in the selected charmap, and the lines below are converted to
    // Unicode, so the two must agree.
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    // The engine's font of cell height 22 renders at this many pixels per em.
    plat::Font* engineFont = plat::CreateFont("IPAGothic", FontSize, 400, 0, 0, 0);
    // A width of 0 makes FreeType use the height for both. The engine font exists only to be asked
    // for this size and is deleted at once.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(plat::FontPixelsPerEm(engineFont)));
    plat::DeleteFont(engineFont);
    // The texts are decoded before the timed loop, so that only FreeType and the pixel writes are
    // measured. Going through Shift-JIS gives the characters the engine sees; the line breaks are
    // not among them.
    std::vector<std::u32string> lines;
    for (int i = 0; i < Lines; ++i) {
        std::u32string line;
        const std::string sjis = plat::Utf8ToSjis(LineTexts[i % 5]);
        for (size_t k = 0; k < sjis.size();) {
            const auto lead = static_cast<unsigned char>(sjis[k]);
            const bool wide = plat::IsSjisLeadByte(lead);
            const uint32_t code = wide ? lead * 256u + static_cast<unsigned char>(sjis[k + 1]) : lead;
            k += wide ? 2 : 1;
            line.push_back(plat::SjisCodeToUnicode(code));
        }
        lines.push_back(line);
    }
    std::vector<uint32_t> buffer(static_cast<size_t>(BoxWidth) * BoxHeight);
    int glyphs = 0;
    for (auto _ : state) {
        // Set back on every pass, so that after the loop it holds the glyphs of one window and not
        // the sum of all passes.
        glyphs = 0;
        std::memset(buffer.data(), 0, buffer.size() * 4);
        // FreeType gives the ascender in 1/64 pixel, so a value of 1216 becomes 19, and y is the
        // baseline of the first line, 29 in that case.
        int y = 10 + static_cast<int>(face->size->metrics.ascender >> 6);
        for (const std::u32string& line : lines) {
            int x = 0;
            for (char32_t c : line) {
                // A character that fails to load neither moves the pen nor counts as a glyph.
                if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0)
                    continue;
                const FT_GlyphSlot slot = face->glyph;
                const FT_Bitmap& bm = slot->bitmap;
                for (unsigned row = 0; row < bm.rows; ++row) {
                    const int sy = y - slot->bitmap_top + static_cast<int>(row);
                    if (sy < 0 || sy >= BoxHeight)
                        continue;
                    for (unsigned col = 0; col < bm.width; ++col) {
                        const int sx = x + slot->bitmap_left + static_cast<int>(col);
                        // Rows lie pitch bytes apart, which can be more than the bitmap's width.
                        const uint8_t a = bm.buffer[row * bm.pitch + col];
                        // Coverage becomes the alpha of a white pixel, so 128 gives 0x80FFFFFF.
                        // Zero coverage writes nothing, which keeps an empty bitmap corner from
                        // erasing a neighbouring glyph; where two glyphs overlap, the later value
                        // replaces the earlier.
                        if (a && sx >= 0 && sx < BoxWidth)
                            buffer[static_cast<size_t>(sy) * BoxWidth + sx] =
                                0x00FFFFFFu | static_cast<uint32_t>(a) << 24;
                    }
                }
                x += static_cast<int>(slot->advance.x >> 6);
                ++glyphs;
            }
            y += LineHeight;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["glyphs"] = glyphs;
    state.SetItemsProcessed(state.iterations() * glyphs);
    // The face belongs to the library, so it has to be released first.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeRendersTheSameGlyphs)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
