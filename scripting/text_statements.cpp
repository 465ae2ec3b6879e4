// The text and font statements that need no text node, and the last-text keeper.
#include <cstring>

#include "core/engine.h"
#include "core/system_settings.h"
#include "core/text_helpers.h"
#include "scripting/argument_scanner.h"
#include "scripting/save_slots.h"
#include "scripting/script_variable.h"
#include "scripting/statement_dispatcher.h"
#include "text/font_object.h"
#include "text/text_settings.h"

namespace q2 {
namespace {

// The keeper holds at most this many bytes of text (and one last character past them).
constexpr size_t LastTextLimit = 120;
constexpr size_t LastTextSize = 128;
char g_last_text[LastTextSize] = {};

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// text begins with word, letters in any case.
bool BeginsWith(const char* text, const char* word) {
    for (; *word; ++word, ++text)
        if (Upper(*text) != *word)
            return false;
    return true;
}

bool EqualsWord(const char* text, const char* word) {
    return BeginsWith(text, word) && text[std::strlen(word)] == '\0';
}

int32_t FontWeightOf(const char* text) {
    static const struct {
        const char* word;
        int32_t weight;
    } Weights[] = {{"DONTCARE", 0},   {"THIN", 100},   {"EXTRALIGHT", 200}, {"LIGHT", 300},
                   {"NORMAL", 400},   {"MEDIUM", 500}, {"SEMIBOLD", 600},   {"BOLD", 700},
                   {"EXTRABOLD", 800}, {"HEAVY", 900}};
    if (!text)
        return 400;
    for (const auto& w : Weights)
        if (BeginsWith(text, w.word))
            return w.weight;
    int value = 0;
    return RequiredInteger(text, &value) ? value : 400;
}

int32_t FontStyleOf(const char* text) {
    static const struct {
        const char* word;
        int32_t style;
    } Styles[] = {{"LEFT", 0x1},         {"RIGHT", 0x10},       {"DOWN", 0x100},
                  {"UP", 0x1000},        {"LEFTDOWN", 0x101},   {"LEFTUP", 0x1001},
                  {"RIGHTDOWN", 0x110},  {"RIGHTUP", 0x1010},   {"AROUND", 0x1111}};
    if (!text)
        return 0;
    for (const auto& s : Styles)
        if (EqualsWord(text, s.word))
            return s.style;
    return 0;
}

} // namespace

int AppendLastText(int character) {
    if (Core.EngineState.load() == StateSystemScreen)
        return 1;
    if (character == 0) {
        std::memset(g_last_text, 0, sizeof g_last_text);
        SetTextVariable("$SYSTEM_last_text", "");
        return 1;
    }
    const size_t length = std::strlen(g_last_text);
    if (length >= LastTextLimit)
        return 1;
    if (character > 0xFF) {
        g_last_text[length] = static_cast<char>((character >> 8) & 0xFF);
        g_last_text[length + 1] = static_cast<char>(character & 0xFF);
    } else {
        g_last_text[length] = static_cast<char>(character);
    }
    SetTextVariable("$SYSTEM_last_text", g_last_text);
    return 1;
}

namespace {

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
        char value[ArgumentValueSize] = {};
        CopySjisCut(value, sizeof value, argument);
        for (size_t n = std::strlen(value); n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t');)
            value[--n] = '\0';
        int interval = 0;
        if (RequiredInteger(value, &interval))
            SetTextInterval(interval);
    }
    return EndStatement(&f);
}

} // namespace

void RegisterTextStatements() {
    SetStatementHandler("SetFont", SetFontStatement);
    SetStatementHandler("SetBaseTextInterval", SetBaseTextIntervalStatement);
}

} // namespace q2
