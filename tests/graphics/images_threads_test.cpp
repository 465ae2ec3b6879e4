#include "graphics/image.h"
#include "graphics/jpeg_decoder.h"
#include "images_fixtures.h"
#include "images_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace q2;
using fixtures::Bytes;
using fixtures::Words;

namespace {

Bytes RampJpeg(int width, int height, int seed) {
    fixtures::JpegSpec spec;
    spec.width = width;
    spec.height = height;
    spec.samples.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < spec.samples.size(); ++i)
        spec.samples[i] = static_cast<uint8_t>(i * seed + 11);
    return fixtures::MakeJpeg(spec);
}

} // namespace

// Once the quit flag is set the image lock lets every thread through, so decodes that were under
// way on two threads go on side by side: each must read only its own data.
TEST(JpegDecoderThreads, TwoDecodesAtOnceEachReadTheirOwnData) {
    const Bytes files[2] = {RampJpeg(160, 120, 37), RampJpeg(96, 200, 53)};
    std::vector<uint32_t> expected[2];
    for (int i = 0; i < 2; ++i) {
        fixtures::ImageRef h;
        ASSERT_EQ(DecodeJpegData(files[i].data(), files[i].size(), h.image), 1);
        expected[i] = Words(h.image);
    }
    std::atomic<int> mismatches{0};
    auto run = [&](int which) {
        for (int round = 0; round < 40; ++round) {
            fixtures::ImageRef h;
            if (DecodeJpegData(files[which].data(), files[which].size(), h.image) != 1 ||
                Words(h.image) != expected[which])
                ++mismatches;
        }
    };
    std::thread first(run, 0), second(run, 1);
    first.join();
    second.join();
    EXPECT_EQ(mismatches.load(), 0);
}
