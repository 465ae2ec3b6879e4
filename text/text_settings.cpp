/*
 * Holds the shared text settings and fills them from defaults, a script variable and the ini file.
 * LoadTextSettings sets the defaults first and then overwrites them, so they stand when the file
 * cannot be loaded. The reveal interval comes from the script variable that SetTextInterval
 * writes, not from the file. The line-break checks search the two character sets loaded here.
 */
#include "text/text_settings.h"

#include <cmath>
#include <cstring>

#include "core/file_object.h"
#include "core/system_settings.h"
#include "core/system_variable_names.h"
#include "core/text_helpers.h"
#include "scripting/script_variable.h"

namespace q2 {

TextSettings TextConfig;

namespace {

constexpr char TextIntervalName[] = "$SYSTEM_text_interval";

// A variable that exists already keeps its value.
void EnsureNumberVariable(const char* name, double value) {
    if (!FindVariable(name))
        SetNumberVariable(name, value);
}

int32_t ReadInteger(const char* ini, const char* key) {
    int32_t value = 0;
    ReadIniValue(ini, IniSectionText, key, &value, sizeof value, IniInteger);
    return value;
}

// Two bytes are joined with the lead byte high: 0x81 and 0x41 give 0x8141. A lead byte at the very
// end of the string counts as a single character, so the terminator is never swallowed.
int32_t CodeAt(const char* p, int* length) {
    const auto lead = static_cast<unsigned char>(p[0]);
    if (IsSjisLeadByte(lead) && p[1] != '\0') {
        *length = 2;
        return lead * 256 + static_cast<unsigned char>(p[1]);
    }
    *length = 1;
    return lead;
}

int InSet(const char* set, int32_t code) {
    for (int i = 0; i < KinsokuSetSize && set[i];) {
        int length = 1;
        if (CodeAt(set + i, &length) == code)
            return 1;
        // Moving by whole characters keeps a trail byte from being compared as a character of its
        // own.
        i += length;
    }
    return 0;
}

} // namespace

int LoadTextSettings() {
    EnsureNumberVariable("#SYSTEM_text_auto", 0);
    EnsureNumberVariable(TextSpeedName, 1000);
    double interval = DefaultTextInterval;
    if (FindVariable(TextIntervalName) && GetVariableNumber(TextIntervalName, &interval)) {
        interval = std::trunc(interval);
        // The negated test also turns away NaN, which fails both comparisons, and it keeps the
        // cast to int32_t in range.
        if (!(interval >= 0 && interval <= INT32_MAX))
            interval = DefaultTextInterval;
    }
    TextConfig.TextInterval = static_cast<int32_t>(interval);
    TextConfig.RubyRate = 0.0f;
    TextConfig.LetterSpacing = 0;
    TextConfig.LineHeight = DefaultLineHeight;
    std::memset(TextConfig.BadStart, 0, KinsokuSetSize);
    std::memset(TextConfig.BadEnd, 0, KinsokuSetSize);
    FileObject ini;
    if (OpenFileObject(&ini, SystemIniPath) && ini.FileOpLoad(&ini) && ini.DataBuffer) {
        const char* text = ini.DataBuffer;
        TextConfig.LetterSpacing = ReadInteger(text, "margin_line");
        TextConfig.LineHeight = ReadInteger(text, "margin_row");
        ReadIniValue(text, IniSectionText, "bad_start", TextConfig.BadStart, KinsokuSetSize,
                     IniText);
        ReadIniValue(text, IniSectionText, "bad_end", TextConfig.BadEnd, KinsokuSetSize, IniText);
        // The rate is stored as a percentage: 50 becomes 0.5, which makes RubyHeight return 12 for
        // a font height of 24.
        TextConfig.RubyRate = static_cast<float>(ReadInteger(text, "ruby_rate")) / 100.0f;
    }
    ReleaseFileObject(&ini);
    return 1;
}

int SetTextInterval(int interval) {
    if (interval < 0)
        return 0;
    TextConfig.TextInterval = interval;
    SetNumberVariable(TextIntervalName, interval);
    return 1;
}

int RubyHeight(int fontHeight) {
    if (TextConfig.RubyRate == 0.0f)
        return 10;
    return static_cast<int>(TextConfig.RubyRate * static_cast<float>(fontHeight));
}

int IsLineStartForbidden(int32_t code) {
    return InSet(TextConfig.BadStart, code);
}

int IsLineEndForbidden(int32_t code) {
    return InSet(TextConfig.BadEnd, code);
}

} // namespace q2
