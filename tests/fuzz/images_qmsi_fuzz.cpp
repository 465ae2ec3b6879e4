#include "core/heap.h"
#include "graphics/image_cache.h"
#include "images_decoder_fuzz.h"

#include <cstring>

// Parsing image cache content; what parses must write back to the same leading bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    q2::Image* image = q2::ParseImageFileData(data, size);
    if (!image)
        return 0;
    if (!image->rows)
        __builtin_trap();
    CheckDecodedImage(image);
    uint8_t* written = nullptr;
    size_t written_size = 0;
    if (!q2::BuildImageFileData(image, &written, &written_size) || written_size > size ||
        std::memcmp(written, data, written_size) != 0)
        __builtin_trap();
    q2::FreeBlock(written);
    q2::DestroyImage(&image);
    return 0;
}
