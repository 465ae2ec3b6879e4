// The text and font statements and the last-text keeper.
#include <cstdio>
#include <cstring>

#include "core/engine.h"
#include "core/heap.h"
#include "core/locks.h"
#include "core/system_settings.h"
#include "core/text_helpers.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/scene_snapshot.h"
#include "scripting/argument_scanner.h"
#include "scripting/node_statement_frame.h"
#include "scripting/save_slots.h"
#include "scripting/script_context.h"
#include "scripting/script_variable.h"
#include "scripting/statement_dispatcher.h"
#include "text/font_object.h"
#include "text/glyph_cache.h"
#include "text/text_layout.h"
#include "text/text_node.h"
#include "text/text_object.h"
#include "text/text_settings.h"

namespace q2 {
namespace {

constexpr char LastTextName[] = "$SYSTEM_last_text";

// The keeper holds at most this many bytes of text (and one last character past them).
constexpr size_t LastTextLimit = 120;
// A two-byte character that starts at byte 119 ends at byte 120 and makes 121 bytes of text, so
// 128 leaves room for it and the closing zero.
constexpr size_t LastTextSize = 128;
// Bytes past the text stay zero, since the buffer starts zeroed and is cleared whole, so
// AppendLastText finds the end with strlen and writes no terminator.
char g_last_text[LastTextSize] = {};

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// text begins with word, letters in any case.
bool BeginsWith(const char* text, const char* word) {
    // A text shorter than the word also fails here, because its closing zero differs from the
    // word's letter. The word must be in capitals, as only the text is raised.
    for (; *word; ++word, ++text)
        if (Upper(*text) != *word)
            return false;
    return true;
}

bool EqualsWord(const char* text, const char* word) {
    // The prefix test comes first because it proves the text is at least as long as the word,
    // which makes the index valid.
    return BeginsWith(text, word) && text[std::strlen(word)] == '\0';
}

// Tries the table words first, then takes an integer as written. A missing argument, or one that
// is neither, gives 400.
int32_t FontWeightOf(const char* text) {
    static const struct {
        const char* word;
        int32_t weight;
    } Weights[] = {{"DONTCARE", 0},    {"THIN", 100},   {"EXTRALIGHT", 200}, {"LIGHT", 300},
                   {"NORMAL", 400},    {"MEDIUM", 500}, {"SEMIBOLD", 600},   {"BOLD", 700},
                   {"EXTRABOLD", 800}, {"HEAVY", 900}};
    if (!text)
        return 400;
    // Words match as prefixes, so BOLDER also gives 700. No word in the table begins another, so
    // the order of the rows does not matter.
    for (const auto& w : Weights)
        if (BeginsWith(text, w.word))
            return w.weight;
    int value = 0;
    return RequiredInteger(text, &value) ? value : 400;
}

// Each side has a bit of its own and the joined words combine them: LEFTDOWN is 0x1 | 0x100 =
// 0x101. A missing or unknown word gives 0.
int32_t FontStyleOf(const char* text) {
    static const struct {
        const char* word;
        int32_t style;
    } Styles[] = {{"LEFT", 0x1},        {"RIGHT", 0x10},     {"DOWN", 0x100},
                  {"UP", 0x1000},       {"LEFTDOWN", 0x101}, {"LEFTUP", 0x1001},
                  {"RIGHTDOWN", 0x110}, {"RIGHTUP", 0x1010}, {"AROUND", 0x1111}};
    if (!text)
        return 0;
    // The whole word must match here, unlike for weights: by prefix, LEFTDOWN would stop at LEFT
    // and lose its 0x100.
    for (const auto& s : Styles)
        if (EqualsWord(text, s.word))
            return s.style;
    return 0;
}

} // namespace

// Adds one character code to the kept text and copies the result into the script variable; code 0
// empties both. While a system screen is up nothing changes, not even for code 0, because that
// test comes first.
int AppendLastText(int character) {
    if (Core.EngineState.load() == StateSystemScreen)
        return 1;
    if (character == 0) {
        std::memset(g_last_text, 0, sizeof g_last_text);
        SetTextVariable(LastTextName, "");
        return 1;
    }
    const size_t length = std::strlen(g_last_text);
    if (length >= LastTextLimit)
        return 1;
    // The high byte goes first, so 0x82A0 is stored as 0x82, 0xA0, the byte order of a double-byte
    // character in a string.
    if (character > 0xFF) {
        g_last_text[length] = static_cast<char>((character >> 8) & 0xFF);
        g_last_text[length + 1] = static_cast<char>(character & 0xFF);
    } else {
        g_last_text[length] = static_cast<char>(character);
    }
    SetTextVariable(LastTextName, g_last_text);
    return 1;
}

namespace {

// Accepts null, so failure paths can call it whether or not the surface was made.
void DestroySurface(Sprite* sprite) {
    if (sprite && sprite->SpriteDestroy)
        sprite->SpriteDestroy(&sprite);
}

// A size argument: its integer, the measured size for AUTO (any word beginning with it), or
// false.
bool BoxSide(const char* text, int32_t measured, int32_t* out) {
    if (text && BeginsWith(text, "AUTO")) {
        *out = measured;
        return true;
    }
    // The number is read into a local so that out is written only on success.
    int value = 0;
    if (!RequiredInteger(text, &value))
        return false;
    *out = value;
    return true;
}

// An AUTO or missing side gives 0, and any other argument gives its leading integer, which
// CreateTextStatement passes to MeasureText as that side's limit.
int32_t LimitOf(const char* text) {
    return text && !BeginsWith(text, "AUTO") ? LeadingInteger(text) : 0;
}

// Measures if a side is AUTO, makes a blank surface of the final size, lays the text out on it and
// hands both to a new node. Until that hand-over, every failure has to destroy what was made so
// far.
const char* CreateTextStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateText"))
        return RefuseStatement(&f);
    const PlacedNodeArguments placed = TakePlacedNodeArguments(&f);
    const char* widthText = TakeArgument(&f, ArgumentPlain);
    const char* heightText = TakeArgument(&f, ArgumentPlain);
    const char* text = TakeLastArgument(&f, ArgumentText);
    if (!text)
        return EndStatement(&f);
    int32_t measuredW = 0, measuredH = 0;
    const bool autoSize = (widthText && BeginsWith(widthText, "AUTO")) ||
                          (heightText && BeginsWith(heightText, "AUTO"));
    // With width 300 and height AUTO, the text is measured with limits 300 and 0, and the box
    // becomes 300 by the measured height. Two plain numbers skip the measuring, and the zeros in
    // measuredW and measuredH are then not used.
    if (autoSize &&
        !MeasureText(text, &measuredW, &measuredH, LimitOf(widthText), LimitOf(heightText)))
        return EndStatement(&f);
    int32_t width = 0, height = 0;
    if (!BoxSide(widthText, measuredW, &width) || !BoxSide(heightText, measuredH, &height))
        return EndStatement(&f);
    Sprite* surface = CreateBlankSprite(width, height, 0, 0);
    TextObject* laid = surface ? LayoutText(text, surface) : nullptr;
    // Covers both a surface that could not be made and a layout that failed on an existing one.
    if (!laid) {
        DestroySurface(surface);
        return EndStatement(&f);
    }
    laid->OwningContext = StatementTreeKey(f);
    laid->GlyphDrawSlot = BlitImage;
    char path[ObjectNameSize];
    // The layout was made for this surface, so it is destroyed first and the surface after it.
    if (!QualifyArgumentName(&f, placed.Name, path)) {
        laid->TextDestroySlot(&laid);
        DestroySurface(surface);
        return EndStatement(&f);
    }
    // Both objects are passed on here, and this statement does not free them afterwards.
    CreateTextNode(surface, laid, StatementNodeArgs(f, path, placed));
    return EndStatement(&f);
}

// The node at the path takes the alias.
void SetAliasOfPath(int32_t key, const char* path, const char* alias) {
    // The lock spans the lookup and the copy, so the node found cannot be changed or removed by
    // another holder of the lock in between.
    LockScene();
    if (SceneNode* node = FindNodeByPath(FindTreeFirstNode(key), path))
        CopyBounded(node->Alias, NodeNameSize, alias);
    UnlockScene();
}

// Finds a script block by name, then makes one text node for each of its stored texts whose
// section and label match. The nodes are placed one after another from the positions the layout
// reports. While a slot is loading, it makes at most the one node being restored.
const char* LoadTextStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "LoadText"))
        return RefuseStatement(&f);
    const char* blockName = TakeArgument(&f, ArgumentText);
    const char* section = TakeArgument(&f, ArgumentText);
    const char* pattern = TakeArgument(&f, ArgumentText);
    const char* widthText = TakeArgument(&f, ArgumentPlain);
    const char* heightText = TakeArgument(&f, ArgumentPlain);
    const char* spacingText = TakeArgument(&f, ArgumentPlain);
    const char* lineText = TakeLastArgument(&f, ArgumentPlain);
    // The defaults 800 and 600 apply only when the argument is missing; a given one goes through
    // LeadingInteger.
    const int32_t boxWidth = widthText ? LeadingInteger(widthText) : 800;
    const int32_t boxHeight = heightText ? LeadingInteger(heightText) : 600;
    int spacing = TextConfig.LetterSpacing, lineHeight = TextConfig.LineHeight;
    // The configured value is set again on failure, so the result does not depend on what a failed
    // parse left in the variable.
    if (!RequiredInteger(spacingText, &spacing))
        spacing = TextConfig.LetterSpacing;
    if (!RequiredInteger(lineText, &lineHeight))
        lineHeight = TextConfig.LineHeight;
    ScriptBlock* source = nullptr;
    // The first block with the name wins. A null context or a missing name leaves source null,
    // which ends the statement below.
    for (ScriptBlock* b = context ? &context->FirstBlock : nullptr; b && blockName;
         b = b->NextBlock)
        if (StringsEqual(b->BlockName, blockName)) {
            source = b;
            break;
        }
    if (!source || !section)
        return EndStatement(&f);
    char prefix[ObjectNameSize] = {};
    // The pattern becomes a plain prefix: "@text0*" turns into "text0" and matches the label
    // "text01". An empty or missing pattern, or just "*", matches every label in the section.
    CopyBounded(prefix, sizeof prefix, pattern ? (pattern[0] == '@' ? pattern + 1 : pattern) : "");
    if (char* star = std::strchr(prefix, '*'))
        *star = '\0';
    const size_t prefixLength = std::strlen(prefix);
    char folder[ObjectNameSize * 2] = {};
    const char* own = StatementFolder(f) ? StatementFolder(f) : "";
    // While a slot is loaded the statement is replayed in the folder its node was made in (the
    // section's folder already), and it makes only the node being restored.
    const bool restoring = Core.EngineState.load() == StateLoading;
    if (restoring)
        std::snprintf(folder, sizeof folder, "%s", own);
    else
        std::snprintf(folder, sizeof folder, "%s%s%s", own, own[0] ? "/" : "", section);
    int32_t x = 0, y = 0;
    const int32_t key = StatementTreeKey(f);
    for (const PreTextEntry* e = source->PreTexts; e; e = e->NextEntry) {
        // Skipped entries do not move x and y, so the matching ones follow each other without gaps
        // for the rest.
        if (std::strcmp(e->SectionName, section) != 0 ||
            std::strncmp(e->Label, prefix, prefixLength) != 0)
            continue;
        if (restoring) {
            if (std::strcmp(e->Label, RestoringNodeName) != 0)
                continue;
            // A node that is already in the tree is left as it is, and the search goes on.
            LockScene();
            const int exists = NodeExists(e->Label, folder, key);
            UnlockScene();
            if (exists)
                continue;
        }
        int32_t width = 0, height = 0;
        // Measuring and layout get the same spacing, line height and box, so the surface has the
        // size the layout needs.
        MeasureMessageText(e->TextStart, e->TextEnd, &width, &height, spacing, lineHeight, boxWidth,
                           boxHeight);
        Sprite* surface = CreateBlankSprite(width, height, 0, 0);
        // A failure ends the whole loop, but the nodes made for earlier entries stay.
        if (!surface)
            break;
        int32_t nextX = 0, nextY = 0;
        TextObject* laid = LayoutMessageText(surface, e->TextStart, e->TextEnd, &nextX, &nextY,
                                             spacing, lineHeight, boxWidth, boxHeight);
        if (!laid) {
            DestroySurface(surface);
            break;
        }
        laid->OwningContext = key;
        char path[ObjectNameSize];
        if (!e->Label[0] || !QualifyObjectName(e->Label, folder, path)) {
            laid->TextDestroySlot(&laid);
            DestroySurface(surface);
            break;
        }
        // The node arguments take positions as text; 16 bytes hold the longest int, "-2147483648",
        // with its terminator.
        char xText[16], yText[16];
        std::snprintf(xText, sizeof xText, "%d", x);
        std::snprintf(yText, sizeof yText, "%d", y);
        const NodeCreateArgs args{key, path,  folder, f.Creator[0] ? f.Creator : nullptr,
                                  -1,  xText, yText};
        // The alias is the bare label, while the node's path also carries the folder.
        if (CreateTextNode(surface, laid, args))
            SetAliasOfPath(key, path, e->Label);
        if (restoring)
            break;
        // Offsets add up, and a zero returns that axis to the start: at x 40, a nextX of 20 gives
        // 60 and a nextX of 0 gives 0.
        x = nextX == 0 ? 0 : x + nextX;
        y = nextY == 0 ? 0 : y + nextY;
    }
    return EndStatement(&f);
}

// The glyph list of a font node: one handle per character, ending with -1.
int32_t* AllocGlyphList(size_t characters) {
    // Rounds the handles up to 64 bytes and adds 64 more, so the closing -1 has a place even when
    // the handles fill their part: 10 characters need 40 bytes and get 128, 16 need 64 and also
    // get 128.
    const size_t bytes = (characters * 4 + 63) / 64 * 64 + 64;
    auto* list = static_cast<int32_t*>(AllocBlock(bytes));
    if (list)
        list[0] = -1;
    return list;
}

// Takes the glyphs out of the cache before freeing the list, whose handles are the only record of
// them here. The list must not be null and must end with -1.
void DropGlyphList(int32_t* list) {
    for (int i = 0; list[i] != -1; ++i)
        RemoveCachedGlyph(list[i]);
    FreeBlock(list);
}

// Renders each given character into the glyph cache with a temporary font, then gives the list of
// handles to a font node. The font itself is destroyed before the node is made.
const char* LoadFontStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "LoadFont"))
        return RefuseStatement(&f);
    const char* name = TakeArgument(&f, ArgumentText);
    const char* face = TakeArgument(&f, ArgumentText);
    const char* size = TakeArgument(&f, ArgumentPlain);
    const char* colour = TakeArgument(&f, ArgumentPlain);
    const char* outline = TakeArgument(&f, ArgumentPlain);
    const char* weight = TakeArgument(&f, ArgumentPlain);
    const char* style = TakeArgument(&f, ArgumentPlain);
    const char* characters = TakeLastArgument(&f, ArgumentText);
    if (!characters)
        characters = "";
    // The byte length is an upper bound for the number of handles, since a double-byte character
    // takes two bytes but one handle.
    int32_t* list = AllocGlyphList(std::strlen(characters));
    if (!list)
        return EndStatement(&f);
    uint32_t textColour = 0, outlineColour = 0;
    int height = 0;
    // No glyph is cached yet, so freeing the block alone is enough on this path.
    if (!colour || !outline || !ParseColour(colour, &textColour, nullptr) ||
        !ParseColour(outline, &outlineColour, nullptr) || !RequiredInteger(size, &height)) {
        FreeBlock(list);
        return EndStatement(&f);
    }
    FontObject font;
    // Held from the font's set-up until it is destroyed, so every way out in between must destroy
    // the font and release the lock.
    AcquireLock(TextLayoutLock);
    if (!InitFontObject(&font) ||
        !SetFontFace(&font, face ? face : "", height, FontWeightOf(weight), 0, 0, 0)) {
        DestroyFont(&font);
        ReleaseLock(TextLayoutLock);
        FreeBlock(list);
        return EndStatement(&f);
    }
    font.GlyphStyle = FontStyleOf(style);
    font.TextColour = textColour & 0xFFFFFF;
    font.OutlineColour = outlineColour & 0xFFFFFF;
    int count = 0;
    bool failed = false;
    // A quit ends the loop without counting as a failure, so the glyphs made so far still go to
    // the node.
    for (const char* p = characters; *p && !Core.QuitFlag.load();) {
        const int length = SjisCharLength(p);
        const auto lead = static_cast<unsigned char>(p[0]);
        // The lead byte is the high one: 0x82 followed by 0xA0 gives 0x82A0. The unsigned casts
        // keep bytes above 0x7F from turning negative.
        const uint32_t code = length == 2 ? lead * 256u + static_cast<unsigned char>(p[1]) : lead;
        p += length;
        const int32_t handle = CacheGlyphImage(&font, code);
        if (handle == -1) {
            failed = true;
            break;
        }
        list[count++] = handle;
        // The end mark moves with every handle, so the list can be dropped or handed over wherever
        // the loop stops.
        list[count] = -1;
    }
    DestroyFont(&font);
    ReleaseLock(TextLayoutLock);
    char path[ObjectNameSize];
    if (failed || !QualifyArgumentName(&f, name, path)) {
        DropGlyphList(list);
        return EndStatement(&f);
    }
    LoadFontNode(list, StatementNodeArgs(f, path, nullptr, nullptr, nullptr));
    return EndStatement(&f);
}

const char* SetFontStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    const char* face = TakeArgument(&f, ArgumentText);
    const char* size = TakeArgument(&f, ArgumentPlain);
    const char* colour = TakeArgument(&f, ArgumentPlain);
    const char* outline = TakeArgument(&f, ArgumentPlain);
    const char* weight = TakeArgument(&f, ArgumentPlain);
    const char* style = TakeLastArgument(&f, ArgumentPlain);
    uint32_t textColour = 0, outlineColour = 0;
    int height = 0;
    // Nothing is set unless the face is given and both colours and the size parse. Weight and
    // style may be missing and then become 400 and 0.
    if (face && colour && outline && ParseColour(colour, &textColour, nullptr) &&
        ParseColour(outline, &outlineColour, nullptr) && RequiredInteger(size, &height))
        SetFontSettings(face, height, static_cast<int32_t>(textColour),
                        static_cast<int32_t>(outlineColour), FontWeightOf(weight),
                        FontStyleOf(style));
    return EndStatement(&f);
}

const char* SetBaseTextIntervalStatement(ScriptBlock* block, ScriptContext* context,
                                         const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    const char* argument = TakeLastArgument(&f, ArgumentPlain);
    if (argument) {
        // The argument is const, so trailing blanks are trimmed in a local copy: "30 \t" becomes
        // "30" before the number is read.
        char value[ArgumentValueSize] = {};
        CopySjisCut(value, sizeof value, argument);
        for (size_t n = std::strlen(value); n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t');)
            value[--n] = '\0';
        int interval = 0;
        // Anything that is not a number leaves the current interval as it was.
        if (RequiredInteger(value, &interval))
            SetTextInterval(interval);
    }
    return EndStatement(&f);
}

} // namespace

// The handlers are private to the unnamed namespace, so a script reaches them only through the
// names set here.
void RegisterTextStatements() {
    SetStatementHandler("CreateText", CreateTextStatement);
    SetStatementHandler("LoadText", LoadTextStatement);
    SetStatementHandler("LoadFont", LoadFontStatement);
    SetStatementHandler("SetFont", SetFontStatement);
    SetStatementHandler("SetBaseTextInterval", SetBaseTextIntervalStatement);
}

} // namespace q2
