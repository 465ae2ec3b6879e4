/*
 * Turns a Shift-JIS face name and a GDI-style height into a FreeType face, and renders single
 * characters of it as 65-level grey bitmaps. CreateFont resolves the name to a file, takes a face
 * on that file's bytes, sizes it and enters the font in the live set. SelectFont then ties it to a
 * device context, and the metric and glyph calls find their font only through that tie. DeleteFont
 * unties it and hands its face on to the next font of the same file. The maps, the FreeType
 * library and the fontconfig state are all guarded by one mutex, which the public calls take and
 * the helpers expect to be held already.
 */
#include "platform/font.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include "platform/sjis.h"

namespace plat {

// One created font. File, size and metrics are fixed once CreateFont returns; only the record of
// the last rendered glyph changes afterwards.
struct Font {
    FontFile file;
    FT_Face face;
    // The font's own size object on the face. It has to be activated before the face is sized or a
    // glyph is loaded.
    FT_Size size;
    int ppem;
    int bold;
    int italic;
    TextMetrics metrics;
    // The face's glyph slot holds this code's rendered bitmap (the face is the font's own, so
    // nothing else loads into it): asking again for it renders nothing.
    int rendered;
    // The Shift-JIS code as the caller passed it, not the Unicode value; meaningful only while
    // rendered is 1.
    uint32_t renderedCode;
};

namespace {

// Everything FreeType and fontconfig hold is shared by all threads behind this one mutex.
std::mutex g_mutex;
FT_Library g_library = nullptr;
// Remembers a failed start so that FreeType is not initialised again on every call.
int g_library_failed = 0;
FcConfig* g_config = nullptr;
int g_config_tried = 0;
// Font files are read once and kept; every font holds a face of its own on those bytes, so no
// font's face state (size, transform, loaded glyph) is ever another font's. The face of a
// deleted font waits here for the next font of the same file.
std::map<std::string, std::vector<FT_Byte>> g_files;
// Keyed by path and face index, because one collection file can hold several faces.
std::map<std::pair<std::string, int>, std::vector<FT_Face>> g_spare_faces;
// Holds no null fonts: selecting null erases the entry, so an entry that is found can be used
// without a further check.
std::map<const DeviceContext*, Font*> g_selected;
// Fonts not yet deleted: selecting anything else selects nothing.
std::set<const Font*> g_live;

constexpr int DefaultCellHeight = 16;
// Larger sizes would give bitmaps far beyond what any caller can take.
constexpr int MaxPixelsPerEm = 1024;
// The lowest weight that is drawn emboldened; CreateFont compares the requested weight with it.
constexpr int BoldWeight = 600;
// About 12 degrees of slant, in 16.16.
constexpr FT_Fixed ItalicShear = 0x366A;

struct FaceAlias {
    const char* nameUtf8;
    const char* family;
};

// The Japanese system face names that scripts and settings use, and the IPA families that show
// them here.
constexpr FaceAlias FaceAliases[] = {
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "IPAGothic"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",
     "IPAPGothic"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xE6\x98\x8E\xE6\x9C\x9D", "IPAMincho"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE6\x98\x8E\xE6\x9C\x9D", "IPAPMincho"},
};

constexpr const char* LastResortFamily = "IPAGothic";
// Tried in this order, and only when fontconfig does not yield the family above.
constexpr const char* LastResortPaths[] = {
    "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
    "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
    "/usr/share/fonts/truetype/ipafont/ipag.ttf",
};

bool FileExists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// At a normal exit everything goes back, so leak checkers see only what was really lost. The
// game itself ends with _exit and never gets here.
void release_at_exit() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Faces go first: they read from the bytes in g_files and belong to g_library, so both must
    // outlive them. FT_Done_Face also frees the sizes made on a face.
    for (const Font* font : g_live)
        FT_Done_Face(font->face);
    g_live.clear();
    for (auto& entry : g_spare_faces)
        for (FT_Face face : entry.second)
            FT_Done_Face(face);
    g_spare_faces.clear();
    g_files.clear();
    if (g_library)
        FT_Done_FreeType(g_library);
    g_library = nullptr;
    if (g_config)
        FcConfigDestroy(g_config);
    g_config = nullptr;
    FcFini();
}

// Loads the fontconfig configuration on first use and remembers a failure as null, so it is tried
// only once. The exit handler is registered here too. CreateFont resolves a name before it opens a
// face, so the handler is in place before the first face exists.
FcConfig* font_config() {
    if (!g_config_tried) {
        g_config_tried = 1;
        g_config = FcInitLoadConfigAndFonts();
        std::atexit(release_at_exit);
    }
    return g_config;
}

bool same_family(const char* a, const char* b) {
    return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(a),
                              reinterpret_cast<const FcChar8*>(b)) == 0;
}

// Fontconfig's best file for a family; with exact set, only a font of that very family counts.
FontFile match_family(const std::string& family, bool exact, bool japanese) {
    FontFile found;
    // Without a configuration the result has an empty path, which callers treat as not found.
    FcConfig* config = font_config();
    if (!config)
        return found;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return found;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    if (japanese)
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcFontMatch returns the nearest font it has, even for an unknown family, so a match alone
    // does not prove that the family is installed.
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return found;
    FcChar8* file = nullptr;
    int index = 0;
    bool familyOk = !exact;
    FcChar8* name = nullptr;
    // A font can carry several family names, for example one per language, so each is compared,
    // ignoring case.
    for (int i = 0; exact && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (same_family(reinterpret_cast<const char*>(name), family.c_str()))
            familyOk = true;
    if (familyOk && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file &&
        FileExists(reinterpret_cast<const char*>(file))) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        // The string belongs to the match pattern, so it is copied before the pattern is
        // destroyed.
        found.path = reinterpret_cast<const char*>(file);
        found.index = index;
    }
    FcPatternDestroy(match);
    return found;
}

// Asks fontconfig for the exact family first and then probes the fixed paths. The route stays 0
// when neither gives a file.
FontFile last_resort() {
    FontFile found = match_family(LastResortFamily, true, false);
    if (found.path.empty()) {
        for (const char* path : LastResortPaths)
            if (FileExists(path)) {
                found.path = path;
                found.index = 0;
                break;
            }
    }
    if (!found.path.empty())
        found.route = FontRouteLastResort;
    return found;
}

// Must be called with g_mutex held; the mutex is not recursive, so nothing below may lock it
// again. An alias needs the exact UTF-8 spelling, and if its family is missing the search goes
// straight to the last resort. A null name becomes an empty one and is left to fontconfig.
FontFile resolve_locked(const char* faceSjis) {
    std::string name = faceSjis ? SjisToUtf8(faceSjis) : std::string();
    for (const FaceAlias& alias : FaceAliases) {
        if (name == alias.nameUtf8) {
            FontFile found = match_family(alias.family, true, false);
            if (found.path.empty())
                return last_resort();
            found.route = FontRouteAlias;
            return found;
        }
    }
    FontFile found = match_family(name, false, true);
    if (found.path.empty())
        return last_resort();
    found.route = FontRouteFontconfig;
    return found;
}

FT_Library freetype_library() {
    if (!g_library && !g_library_failed && FT_Init_FreeType(&g_library) != 0) {
        g_library = nullptr;
        g_library_failed = 1;
    }
    return g_library;
}

// A new face of the file, read once; null when it cannot be read or is not a scalable face.
FT_Face open_face(const FontFile& file) {
    std::vector<FT_Face>& spare = g_spare_faces[std::make_pair(file.path, file.index)];
    // A spare face was checked and given its Unicode charmap when it was first opened, so it can
    // be handed out as it is.
    if (!spare.empty()) {
        FT_Face face = spare.back();
        spare.pop_back();
        return face;
    }
    auto it = g_files.find(file.path);
    if (it == g_files.end()) {
        // Opened at the end so that tellg gives the length; the read then starts again from 0.
        std::ifstream in(file.path, std::ios::binary | std::ios::ate);
        const std::streamoff length = in ? static_cast<std::streamoff>(in.tellg()) : 0;
        if (length <= 0)
            return nullptr;
        std::vector<FT_Byte> bytes(static_cast<size_t>(length));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), length))
            return nullptr;
        // FreeType does not copy the bytes of a memory face. They stay at one address because map
        // entries do not move and the vector is not changed after this.
        it = g_files.emplace(file.path, std::move(bytes)).first;
    }
    FT_Library library = freetype_library();
    FT_Face face = nullptr;
    if (!library ||
        FT_New_Memory_Face(library, it->second.data(), static_cast<FT_Long>(it->second.size()),
                           file.index, &face) != 0)
        return nullptr;
    // Sizing divides by units_per_EM, and slant and embolden need outlines, so bitmap-only faces
    // are refused.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    return face;
}

// Converts font units to pixels, rounding halves away from zero: with upem 1000 and ppem 15, 500
// units give (7500 + 500) / 1000 = 8, and -500 give -8. The product is 64-bit so that it cannot
// overflow.
int32_t scale_units(long units, int ppem, int upem) {
    long long scaled = static_cast<long long>(units) * ppem;
    return static_cast<int32_t>((scaled + (scaled >= 0 ? upem / 2 : -(upem / 2))) / upem);
}

// Sets the pixel size from a GDI height and fills the metrics. 0 for an unusable height.
int size_font(Font* font, int32_t height, int32_t weight, int italic, int underline,
              int strikeOut) {
    FT_Face face = font->face;
    const int upem = face->units_per_EM;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    long ascentUnits = face->ascender;
    // FreeType gives the descender as a negative number below the baseline; here it is a positive
    // distance.
    long descentUnits = -face->descender;
    // Version 0xFFFF is FreeType's mark for a font without an OS/2 table. In that case, or when
    // both Windows values are 0, the face's own ascender and descender stand.
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        ascentUnits = os2->usWinAscent;
        descentUnits = os2->usWinDescent;
    }
    const long cellUnits = ascentUnits + descentUnits;
    if (cellUnits <= 0)
        return 0;
    if (height == 0)
        height = DefaultCellHeight;
    // Worked example with upem 1000, ascent 880, descent 240 and height 16: the cell is 1120
    // units, so ppem = (16000 + 560) / 1120 = 14. Ascent becomes 12 and Descent 3, one short of
    // 16, so Descent is raised to 4 below and InternalLeading is 16 - 14 = 2.
    long long ppem;
    if (height > 0)
        ppem = (static_cast<long long>(height) * upem + cellUnits / 2) / cellUnits;
    else
        ppem = -static_cast<long long>(height);
    if (ppem < 1)
        ppem = 1;
    if (ppem > MaxPixelsPerEm)
        return 0;
    font->ppem = static_cast<int>(ppem);
    // FT_Set_Pixel_Sizes changes the face's active size, so the font's own must be activated
    // first. A width of 0 means the same as the height.
    if (FT_Activate_Size(font->size) != 0 || FT_Set_Pixel_Sizes(face, 0, font->ppem) != 0)
        return 0;
    TextMetrics& tm = font->metrics;
    tm.Ascent = scale_units(ascentUnits, font->ppem, upem);
    tm.Descent = scale_units(descentUnits, font->ppem, upem);
    // A cell height asked for is the cell height delivered, as GDI does.
    if (height > 0 && height >= tm.Ascent)
        tm.Descent = height - tm.Ascent;
    tm.Height = tm.Ascent + tm.Descent;
    tm.InternalLeading = tm.Height - font->ppem;
    tm.ExternalLeading = 0;
    // Without an OS/2 table the average width is taken as half the widest advance.
    tm.AveCharWidth = scale_units(os2 && os2->version != 0xFFFF ? os2->xAvgCharWidth
                                                                : face->max_advance_width / 2,
                                  font->ppem, upem);
    tm.MaxCharWidth = scale_units(face->max_advance_width, font->ppem, upem);
    tm.Weight = weight > 0 ? weight : 400;
    tm.Italic = italic ? 1 : 0;
    tm.Underlined = underline ? 1 : 0;
    tm.StruckOut = strikeOut ? 1 : 0;
    return 1;
}

// The code point of a string holding exactly one UTF-8 character, else 0. The mask keeps the lead
// byte's payload bits, 0x0F for length 3: E3 81 82 gives 3, then 0xC1, then 0x3042.
uint32_t decode_utf8(const std::string& text) {
    if (text.empty())
        return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    if (s[0] < 0x80)
        return n == 1 ? s[0] : 0;
    int length = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC0 ? 2 : 0;
    if (length == 0 || static_cast<size_t>(length) != n)
        return 0;
    uint32_t cp = s[0] & (0x7F >> length);
    for (int i = 1; i < length; ++i)
        cp = (cp << 6) | (s[i] & 0x3F);
    return cp;
}

} // namespace

// Rebuilds the character's bytes, lead byte first, and converts them through UTF-8: 0x82A0 becomes
// the bytes 82 A0 and then U+3042. Codes below 0x100 are a single byte.
uint32_t SjisCodeToUnicode(uint32_t code) {
    char bytes[2];
    size_t n;
    if (code == 0 || code > 0xFFFF)
        return 0;
    if (code < 0x100) {
        bytes[0] = static_cast<char>(code);
        n = 1;
    } else {
        bytes[0] = static_cast<char>(code >> 8);
        bytes[1] = static_cast<char>(code & 0xFF);
        n = 2;
    }
    int complete = 0;
    std::string utf8 = SjisToUtf8(std::string_view(bytes, n), &complete);
    return complete ? decode_utf8(utf8) : 0;
}

FontFile ResolveFontFace(const char* faceSjis) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return resolve_locked(faceSjis);
}

Font* CreateFont(const char* faceSjis, int32_t height, int32_t weight, int italic, int underline,
                 int strikeOut) {
    std::lock_guard<std::mutex> lock(g_mutex);
    FontFile file = resolve_locked(faceSjis);
    if (file.path.empty())
        return nullptr;
    FT_Face face = open_face(file);
    if (!face)
        return nullptr;
    // Value-initialised, so rendered starts at 0 and the first glyph request really renders.
    Font* font = new Font{};
    font->file = file;
    font->face = face;
    font->bold = weight >= BoldWeight;
    font->italic = italic ? 1 : 0;
    if (FT_New_Size(face, &font->size) != 0) {
        FT_Done_Face(face);
        delete font;
        return nullptr;
    }
    // The face itself is still good when only the height is unusable, so it goes back to the
    // spares once its size object is freed.
    if (!size_font(font, height, weight, italic, underline, strikeOut)) {
        FT_Done_Size(font->size);
        g_spare_faces[std::make_pair(file.path, file.index)].push_back(face);
        delete font;
        return nullptr;
    }
    g_live.insert(font);
    return font;
}

// A non-null font must still be live, since its fields are read without asking g_live.
void DeleteFont(Font* font) {
    if (!font)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Every context holding the font is cleared, because the metric and glyph calls follow the
    // selected pointer without checking g_live.
    for (auto it = g_selected.begin(); it != g_selected.end();) {
        if (it->second == font)
            it = g_selected.erase(it);
        else
            ++it;
    }
    g_live.erase(font);
    FT_Done_Size(font->size);
    FT_Set_Transform(font->face, nullptr, nullptr);
    g_spare_faces[std::make_pair(font->file.path, font->file.index)].push_back(font->face);
    delete font;
}

// Read without the mutex, as the file does not change after creation; the caller must keep the
// font from being deleted meanwhile.
FontFile FontFileOf(const Font* font) {
    return font ? font->file : FontFile{};
}

int FontPixelsPerEm(const Font* font) {
    return font ? font->ppem : 0;
}

Font* SelectFont(DeviceContext* dc, Font* font) {
    if (!dc)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    Font* previous = nullptr;
    auto it = g_selected.find(dc);
    if (it != g_selected.end())
        previous = it->second;
    // Only the pointer value is looked up, so a deleted font is recognised without touching its
    // memory. The context keeps its current selection.
    if (font && !g_live.count(font))
        return nullptr;
    if (font)
        g_selected[dc] = font;
    else if (it != g_selected.end())
        g_selected.erase(it);
    return previous;
}

Font* SelectedFont(const DeviceContext* dc) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_selected.find(dc);
    return it == g_selected.end() ? nullptr : it->second;
}

int GetTextMetrics(const DeviceContext* dc, TextMetrics* out) {
    if (!dc || !out)
        return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_selected.find(dc);
    if (it == g_selected.end())
        return 0;
    *out = it->second->metrics;
    return 1;
}

// Callers can ask for the size with a null buffer and then call again with one; the second call
// reuses the rendered slot. Metrics are filled before the buffer is checked, so they are valid
// even when GlyphError reports a buffer that is too small.
uint32_t GetGlyphOutline(const DeviceContext* dc, uint32_t code, GlyphMetrics* metrics,
                         uint32_t bufferSize, uint8_t* buffer) {
    if (!dc)
        return GlyphError;
    const uint32_t unicode = SjisCodeToUnicode(code);
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_selected.find(dc);
    if (it == g_selected.end())
        return GlyphError;
    Font* font = it->second;
    FT_Face face = font->face;
    if (!font->rendered || font->renderedCode != code) {
        // Cleared before the slot is touched, so a failure part way cannot leave the old code
        // claiming a half-changed bitmap.
        font->rendered = 0;
        if (FT_Activate_Size(font->size) != 0)
            return GlyphError;
        // Each point moves right by its height times the shear, about 0.21, so a point 100 units
        // above the baseline shifts by about 21.
        FT_Matrix slant = {0x10000, ItalicShear, 0, 0x10000};
        FT_Set_Transform(face, font->italic ? &slant : nullptr, nullptr);
        // A character the font lacks (or CP932 lacks) draws the font's missing-glyph box.
        const FT_UInt index = unicode ? FT_Get_Char_Index(face, unicode) : 0;
        // The transform is applied during loading. Embedded bitmaps are refused because slanting
        // and emboldening work on the outline.
        FT_Error error = FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP);
        if (error == 0 && font->bold)
            FT_GlyphSlot_Embolden(face->glyph);
        if (error == 0)
            error = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
        FT_Set_Transform(face, nullptr, nullptr);
        if (error != 0)
            return GlyphError;
        font->rendered = 1;
        font->renderedCode = code;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const bool ink = bitmap.width > 0 && bitmap.rows > 0 && bitmap.buffer;
    GlyphMetrics gm = {};
    // The advance is in 1/64 pixel and is rounded to the nearest pixel: 800 (12.5 pixels) gives
    // 832 >> 6 = 13.
    gm.CellIncX = static_cast<int16_t>((slot->advance.x + 32) >> 6);
    gm.CellIncY = 0;
    // A space, for example, has an advance but no pixels; its origin stays 0 and no buffer is
    // written.
    if (!ink) {
        gm.BlackBoxX = 1;
        gm.BlackBoxY = 1;
        if (metrics)
            *metrics = gm;
        return 0;
    }
    gm.BlackBoxX = bitmap.width;
    gm.BlackBoxY = bitmap.rows;
    gm.OriginX = slot->bitmap_left;
    gm.OriginY = slot->bitmap_top;
    if (metrics)
        *metrics = gm;
    const uint32_t pitch = GlyphPitch(bitmap.width);
    // Computed in 64 bits so that a huge bitmap cannot wrap round or be confused with GlyphError.
    // A box 13 wide and 12 high has pitch 16 and takes 192 bytes.
    const uint64_t size64 = static_cast<uint64_t>(pitch) * bitmap.rows;
    if (size64 >= GlyphError)
        return GlyphError;
    const uint32_t size = static_cast<uint32_t>(size64);
    if (!buffer)
        return size;
    if (bufferSize < size)
        return GlyphError;
    const int sourcePitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
    for (uint32_t y = 0; y < bitmap.rows; ++y) {
        // A negative pitch means the rows are stored bottom up, so they are read in reverse and
        // the output always starts with the top row.
        const uint32_t sourceRow = bitmap.pitch < 0 ? bitmap.rows - 1 - y : y;
        const uint8_t* in = bitmap.buffer + static_cast<size_t>(sourceRow) * sourcePitch;
        uint8_t* out = buffer + static_cast<size_t>(y) * pitch;
        for (uint32_t x = 0; x < bitmap.width; ++x)
            out[x] = CoverageToLevel(in[x]);
        // Clears the padding, so the caller's buffer holds no stale bytes at the row ends.
        std::memset(out + bitmap.width, 0, pitch - bitmap.width);
    }
    return size;
}

} // namespace plat
