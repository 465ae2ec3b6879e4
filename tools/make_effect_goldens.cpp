// Writes the golden frames of the effect tests into tests/data/effects (PPM). Run only by hand,
// through tools/make_effect_goldens.sh, after a deliberate change of an effect's picture.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/graphics/effects_support.h"
#include "tests/support/temp_folder.h"

int main() {
    // Removed on every way out, and of this run alone.
    const testsupport::TempFolder scratch("goldens");
    if (scratch.path().empty())
        return 1;
    for (const q2::test::GoldenFrame& frame : q2::test::GoldenFrames()) {
        const std::string bytes = q2::test::RenderGoldenFrame(frame, scratch.path());
        std::ofstream out(q2::test::GoldenPath(frame), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", q2::test::GoldenPath(frame).c_str());
            return 1;
        }
        std::printf("%s\n", q2::test::GoldenPath(frame).c_str());
    }
    return 0;
}
