#include "graphics/jpeg_decoder.h"
#include "images_decoder_fuzz.h"

namespace {

// libjpeg fills whatever the data leaves out, so a few bytes that state a frame of many million
// pixels cost as much as a whole picture of that size: seconds to minutes an input, time the
// target would spend on one input instead of many. The decoder's paths are the same for a frame of
// a few million pixels, so frames beyond that are passed over. Every start-of-frame marker in the
// data counts (libjpeg takes the first one it reaches, which may lie after a false one).
constexpr uint64_t FuzzedPixelLimit = 4u * 1024 * 1024;

bool states_a_large_frame(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 9 <= size; ++i) {
        if (data[i] != 0xFF)
            continue;
        const uint8_t marker = data[i + 1];
        // SOF0..SOF15 but for DHT (C4), JPG (C8) and DAC (CC).
        if (marker < 0xC0 || marker > 0xCF || marker == 0xC4 || marker == 0xC8 || marker == 0xCC)
            continue;
        const uint64_t height = static_cast<uint64_t>(data[i + 5]) << 8 | data[i + 6];
        const uint64_t width = static_cast<uint64_t>(data[i + 7]) << 8 | data[i + 8];
        if (width * height > FuzzedPixelLimit)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (states_a_large_frame(data, size))
        return 0;
    q2::Image* image = q2::AllocImage();
    if (image && q2::DecodeJpegData(data, size, image))
        CheckDecodedImage(image);
    q2::DestroyImage(&image);
    return 0;
}
