// Each effect's frame after chosen steps, with the repeatable clock and random numbers, compared
// byte for byte with its golden picture (made by tools/make_effect_goldens.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/graphics/effects_support.h"
#include "tests/support/temp_folder.h"

namespace q2 {
namespace {

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EffectFrames, EveryEffectDrawsItsGoldenFrame) {
    const testsupport::TempFolder folder("effect-frames");
    ASSERT_FALSE(folder.path().empty());
    for (const test::GoldenFrame& frame : test::GoldenFrames()) {
        const std::string expected = ReadFileBytes(test::GoldenPath(frame));
        ASSERT_FALSE(expected.empty()) << "missing golden " << frame.File;
        const std::string frameBytes = test::RenderGoldenFrame(frame, folder.path());
        EXPECT_TRUE(frameBytes == expected) << frame.File << " differs from its golden";
    }
}

TEST(EffectFrames, FramesDependOnTheStepsTaken) {
    // Guards the goldens against an effect that never changes its picture.
    const testsupport::TempFolder folder("effect-steps");
    ASSERT_FALSE(folder.path().empty());
    test::GoldenFrame still{"", "Ripple", 1000, 1000, 2000, 0, 0, 0};
    const std::string before = test::RenderGoldenFrame(still, folder.path());
    for (const test::GoldenFrame& frame : test::GoldenFrames()) {
        if (frame.SurfaceWidth != 0)
            continue;
        EXPECT_NE(test::RenderGoldenFrame(frame, folder.path()), before) << frame.File;
    }
}

} // namespace
} // namespace q2
