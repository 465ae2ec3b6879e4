/*
 * Decodes the input as a PNG and, if the decoder accepts it, reads back the picture.
 */
#include "graphics/png_decoder.h"
#include "images_decoder_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    q2::Image* image = q2::AllocImage();
    if (image && q2::DecodePngData(image, data, size))
        CheckDecodedImage(image);
    q2::DestroyImage(&image);
    return 0;
}
