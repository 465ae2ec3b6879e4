/*
 * Runs a table of UTF-8 texts through CopyInformationText and checks the Shift-JIS text left in
 * the buffer, the returned length and what happens to the bytes after the text.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/engine.h"
#include "core/lifecycle.h"

using namespace q2;

namespace {

struct InformationCase {
    const char* Name;
    const char* Utf8;
    // Counts the terminator: with 4, "abcdef" keeps three bytes, and two double-byte characters
    // keep only one, since a third byte would split the second.
    int Size;
    int Drop;
    const char* Expected; // Shift-JIS
};

const InformationCase InformationCases[] = {
    {"ASCII stays as it is", "Linux 6.1 x86_64", 128, 1, "Linux 6.1 x86_64"},
    {"Japanese becomes Shift-JIS", "\xE6\x97\xA5\xE6\x9C\xAC GPU", 128, 1, "\x93\xFA\x96\x7B GPU"},
    {"a character the code page lacks leaves no gap", "Caf\xC3\xA9 GPU", 128, 1, "Caf GPU"},
    {"every question mark goes", "a?b??c", 128, 1, "abc"},
    {"the memory text keeps its question marks", "1?2 MB", 128, 0, "1?2 MB"},
    {"the cut keeps whole characters", "\xE6\x97\xA5\xE6\x9C\xAC", 4, 1, "\x93\xFA"},
    {"the cut keeps the terminator", "abcdef", 4, 1, "abc"},
};

} // namespace

TEST(SystemInformation, TextsAreShiftJisWithoutSubstitutes) {
    for (const InformationCase& c : InformationCases) {
        char field[128];
        // The nonzero fill makes missing zero padding visible and leaves a marker at field[Size]
        // that an overrun would change.
        std::memset(field, 0x7E, sizeof field);
        const int kept = CopyInformationText(field, c.Size, c.Utf8, c.Drop);
        EXPECT_STREQ(field, c.Expected) << c.Name;
        EXPECT_EQ(kept, static_cast<int>(std::strlen(c.Expected))) << c.Name;
        for (int i = kept; i < c.Size; ++i)
            ASSERT_EQ(field[i], 0) << c.Name << " at " << i;
        if (c.Size < static_cast<int>(sizeof field)) {
            EXPECT_EQ(field[c.Size], 0x7E) << c.Name << ": written past its size";
        }
    }
    EXPECT_EQ(CopyInformationText(nullptr, 8, "x", 1), 0);
}
