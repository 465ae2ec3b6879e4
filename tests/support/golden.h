#pragma once
// Checking read-back pictures: chosen pixels against expected colours, whole pictures against a
// golden PNG kept in tests/data/goldens/, and PNG files for fixtures.
//
// A missing golden fails. A mismatch writes "<name>-ACTUAL.png" into the build folder's
// golden-actual/ folder beside a copy of the golden. Goldens are written only when
// Q2_UPDATE_GOLDENS=1 is set, which tools/update_goldens.sh does.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/x_readback.h"

namespace testsupport {

// 0xAARRGGBB from its bytes.
constexpr uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
    return Argb(255, r, g, b);
}

// One pixel the picture must show: the colour's R, G and B bytes, each within the tolerance.
struct PixelProbe {
    int x;
    int y;
    uint32_t colour;
    const char* what = "";
};

// Every probe that misses is listed in the failure, with what it shows and what it should.
::testing::AssertionResult PixelsMatch(const Picture& picture,
                                       const std::vector<PixelProbe>& probes, int tolerance = 2);

// Whether every probe matches (for a ShowScene ready test).
bool AllProbesMatch(const Picture& picture, const std::vector<PixelProbe>& probes,
                    int tolerance = 2);

// The picture against tests/data/goldens/<name>.png, every R, G and B byte within the tolerance.
::testing::AssertionResult MatchesGolden(const Picture& picture, const std::string& name,
                                         int tolerance = 0);

// Whether this run writes goldens (Q2_UPDATE_GOLDENS=1) instead of comparing with them.
bool WritingGoldens();

// A scene's whole check: runs it with ShowScene until the probes show, then expects the marker,
// the read-back, the probes and the golden; with a first stage in the options, that its picture
// was seen first. A golden is written only for a picture whose probes all matched.
ShownScene ShowAndCheckScene(const GameFolder& game, const std::vector<PixelProbe>& probes,
                             const std::string& golden, int tolerance = 2,
                             SceneRunOptions options = {});

// PNG files of 8-bit RGBA from and to pictures (alpha kept).
bool WritePng(const std::string& path, const Picture& picture);
bool ReadPng(const std::string& path, Picture& picture);

// A picture of one colour.
Picture FilledPicture(int width, int height, uint32_t colour);
// Four opaque quadrants: red top left, green top right, blue bottom left, white bottom right.
Picture QuadrantsPicture(int size);

} // namespace testsupport
