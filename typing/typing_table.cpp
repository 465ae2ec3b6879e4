/*
 * Turns the text of typing.ini into the sorted table that typed keys are matched against, and
 * loads the pictures that go with it. LoadTypingTable runs the whole path: it resets the round,
 * empties the shared table, reads the file, parses it, sorts it, then gets the caret bar and the
 * key glyphs. A step that fails records its piece in g_fault and returns 0, so later steps are not
 * tried. ParseTypingTable and SortTypingTable touch just the table handed to them.
 */
#include "typing/typing_table.h"

#include <cstring>
#include <utility>

#include "core/file_object.h"
#include "core/text_helpers.h"
#include "graphics/image.h"
#include "typing/key_glyphs.h"
#include "typing/typing_round.h"

namespace q2 {

namespace {

TypingTable g_table;
Image* g_caret_bar = nullptr;

constexpr char CaretBarName[] = "cg/sys/type/type_bar.png";
constexpr char TypingIniPath[] = "./system/typing.ini";
TypingTableFault g_fault{};

// Reads one character at p (before end) as its code and steps past it.
int32_t take_code(const char*& p, const char* end) {
    const auto lead = static_cast<unsigned char>(p[0]);
    // A lead byte that is the last one, or has a NUL after it, is taken alone, so p does not pass
    // end. The pair 0x82 0xA0 gives 130 * 256 + 160 = 33440.
    if (IsSjisLeadByte(lead) && p + 1 < end && p[1] != 0) {
        const auto trail = static_cast<unsigned char>(p[1]);
        p += 2;
        return lead * 256 + trail;
    }
    p += 1;
    return lead;
}

// Stores the code when there is room before the terminating zero; counts it either way.
void store_code(int32_t* codes, int* taken, int32_t code) {
    if (*taken < TypingEntryCodes - 1)
        codes[*taken] = code;
    ++*taken;
}

int count_codes(const int32_t* codes) {
    int n = 0;
    while (n < TypingEntryCodes && codes[n] != 0)
        ++n;
    return n;
}

} // namespace

TypingTable& EngineTypingTable() {
    return g_table;
}

Image* TypingCaretBar() {
    return g_caret_bar;
}

int ParseTypingTable(const char* text, size_t size, TypingTable* table) {
    std::memset(table, 0, sizeof *table);
    if (!text)
        return 0;
    const char* p = text;
    const char* end = static_cast<const char*>(std::memchr(text, 0, size));
    if (!end)
        end = text + size;
    while (p < end && table->Count < TypingTableCapacity) {
        TypingTableEntry& entry = table->Entries[table->Count];
        std::memset(&entry, 0, sizeof entry);
        int taken = 0;
        // Keys end at the first comma, so the comma key is written as a line opening ",,".
        if (end - p >= 2 && p[0] == ',' && p[1] == ',')
            store_code(entry.Keys, &taken, take_code(p, end));
        while (p < end && *p != ',')
            store_code(entry.Keys, &taken, take_code(p, end));
        if (p < end)
            ++p; // the ','
        taken = 0;
        while (p < end && *p != '\r' && *p != '\n')
            store_code(entry.Kana, &taken, take_code(p, end));
        // Counted from what was stored and not from taken, which runs past 15 when a line is cut.
        entry.KeyCount = count_codes(entry.Keys);
        entry.KanaCount = count_codes(entry.Kana);
        if (p < end) {
            ++p;
            if (p < end && (*p == '\r' || *p == '\n'))
                ++p;
        }
        // An entry without kana would agree with any text; it is left out.
        if (entry.KanaCount == 0) {
            std::memset(&entry, 0, sizeof entry);
            continue;
        }
        ++table->Count;
    }
    return table->Count;
}

void SortTypingTable(TypingTable* table) {
    const int count = table->Count;
    // The inner loop starts at 0, not at i + 1, and that is why the result ascends although the
    // test swaps on less-than: counts 2, 1, 3 become 3, 1, 2 after i = 0, then 1, 3, 2, then 1, 2,
    // 3.
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j)
            if (table->Entries[i].KanaCount < table->Entries[j].KanaCount)
                std::swap(table->Entries[i], table->Entries[j]);
}

int LoadTypingTable() {
    ResetTypingRound(&EngineTypingRound());
    std::memset(&g_table, 0, sizeof g_table);
    g_fault = {};
    FileObject ini;
    if (!OpenFileObject(&ini, TypingIniPath) || !ini.FileOpLoad(&ini)) {
        ReleaseFileObject(&ini);
        g_fault = {"the typing table", TypingIniPath};
        return 0;
    }
    ParseTypingTable(ini.DataBuffer, ini.DataSize, &g_table);
    ReleaseFileObject(&ini);
    SortTypingTable(&g_table);
    // A picture from an earlier load is kept, so loading again does not fetch it twice.
    if (!g_caret_bar)
        g_caret_bar = LoadImageByName(CaretBarName);
    if (!g_caret_bar) {
        g_fault = {"the caret picture", CaretBarName};
        return 0;
    }
    if (!MakeKeyGlyphs()) {
        g_fault = {"the key glyphs", nullptr};
        return 0;
    }
    return 1;
}

TypingTableFault LastTypingTableFault() {
    return g_fault;
}

} // namespace q2
