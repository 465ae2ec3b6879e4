// Each effect's frame after chosen steps, with the repeatable clock and random numbers, compared
// byte for byte with its golden picture (made by tools/make_effect_goldens.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/graphics/effects_support.h"

namespace q2 {
namespace {

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EffectFrames, EveryEffectDrawsItsGoldenFrame) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("q2_effect_frames_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (const test::GoldenFrame& frame : test::GoldenFrames()) {
        const std::string expected = ReadFileBytes(test::GoldenPath(frame));
        ASSERT_FALSE(expected.empty()) << "missing golden " << frame.File;
        const std::string frameBytes = test::RenderGoldenFrame(frame, folder.string());
        EXPECT_TRUE(frameBytes == expected) << frame.File << " differs from its golden";
    }
    std::filesystem::remove_all(folder);
}

TEST(EffectFrames, FramesDependOnTheStepsTaken) {
    // Guards the goldens against an effect that never changes its picture.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("q2_effect_steps_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    test::GoldenFrame still{"", "Ripple", 1000, 1000, 2000, 0, 0, 0};
    const std::string before = test::RenderGoldenFrame(still, folder.string());
    for (const test::GoldenFrame& frame : test::GoldenFrames()) {
        if (frame.SurfaceWidth != 0)
            continue;
        EXPECT_NE(test::RenderGoldenFrame(frame, folder.string()), before) << frame.File;
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace q2
