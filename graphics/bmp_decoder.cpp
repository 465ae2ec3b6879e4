/*
 * Turns a bitmap held in memory into a top-down image of four bytes per pixel. DecodeBmpData
 * checks the header, the pixel range and any palette before it allocates, so a refusal has nothing
 * to free and leaves the image untouched. DecodeBmp only hands it the bytes of a loaded file.
 */
#include "graphics/bmp_decoder.h"

#include "core/byte_order.h"
#include "core/file_object.h"
#include "graphics/image.h"

#include <cstring>

namespace q2 {

namespace {

// File header (14 bytes) and the 40-byte information header the palette follows.
constexpr size_t BmpDataOffsetField = 10;
constexpr size_t BmpInfoSizeField = 14;
constexpr size_t BmpWidthField = 18;
constexpr size_t BmpHeightField = 22;
constexpr size_t BmpBitCountField = 28;
constexpr size_t BmpCompressionField = 30;
constexpr size_t BmpColoursUsedField = 46;
constexpr size_t BmpPaletteOffset = 54;
constexpr uint32_t BmpInfoHeaderSize = 40;
constexpr uint32_t BmpUncompressed = 0;

} // namespace

int DecodeBmpData(const uint8_t* data, size_t size, Image* image) {
    if (!image || image->pixels || !data || size < 2 || data[0] != 'B' || data[1] != 'M')
        return 0;
    // Covers the fixed header fields read below, the last of which ends at byte 50.
    if (size < BmpPaletteOffset)
        return 0;
    int bits = ReadU16Le(data + BmpBitCountField);
    if (bits != 8 && bits != 24)
        return 0;
    if (ReadU32Le(data + BmpCompressionField) != BmpUncompressed)
        return 0;
    int32_t width = static_cast<int32_t>(ReadU32Le(data + BmpWidthField));
    int32_t height = static_cast<int32_t>(ReadU32Le(data + BmpHeightField));
    // Values from 2^31 up turn negative in the cast and are refused here, and so are top-down
    // bitmaps, which store a negative height.
    if (width <= 0 || width > ImageMaxSide || height <= 0 || height > ImageMaxSide)
        return 0;
    size_t offset = ReadU32Le(data + BmpDataOffsetField);
    // Stored rows are padded to a multiple of 4 bytes: a width of 5 takes 16 bytes at 24 bits and
    // 8 bytes at 8 bits.
    size_t row_bytes = bits == 24 ? (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}
                                  : (static_cast<size_t>(width) + 3) & ~size_t{3};
    // Sides are capped, so the product cannot overflow.
    size_t pixel_bytes = row_bytes * static_cast<size_t>(height);
    // Testing offset first keeps size - offset from wrapping round.
    if (offset > size || pixel_bytes > size - offset)
        return 0;

    uint32_t palette[256];
    size_t palette_count = 0;
    if (bits == 8) {
        // The palette is read right behind a 40-byte information header.
        if (ReadU32Le(data + BmpInfoSizeField) != BmpInfoHeaderSize)
            return 0;
        palette_count = ReadU32Le(data + BmpColoursUsedField);
        // A count of 0 stands for the full 256 entries.
        if (palette_count == 0 || palette_count > 256)
            palette_count = 256;
        // The palette must end before the pixels begin: 256 entries need an offset of at least 54
        // + 1024 = 1078.
        if (offset < BmpPaletteOffset || (offset - BmpPaletteOffset) / 4 < palette_count)
            return 0;
        // All 256 slots are filled, so any pixel byte is a valid index.
        for (size_t i = 0; i < 256; ++i) {
            // Indices past the palette come out opaque black.
            palette[i] = 0xFF000000u;
            // The mask drops each entry's fourth byte, keeping alpha at 255.
            if (i < palette_count)
                palette[i] |= ReadU32Le(data + BmpPaletteOffset + i * 4) & 0x00FFFFFFu;
        }
    }

    uint8_t* pixels = AllocImagePixels(width, height);
    if (!pixels)
        return 0;
    size_t stride = static_cast<size_t>(width) * 4;
    for (int32_t y = 0; y < height; ++y) {
        // Rows are stored bottom-up: the last stored row is the top one.
        const uint8_t* in = data + offset + row_bytes * static_cast<size_t>(height - 1 - y);
        uint8_t* out = pixels + stride * y;
        if (bits == 24) {
            ConvertBgrToBgra(in, out, width);
        } else {
            for (int32_t x = 0; x < width; ++x, ++in, out += 4)
                std::memcpy(out, &palette[*in], 4);
        }
    }
    AdoptDecodedPixels(image, pixels, width, height, ImageFormatBmp);
    return 1;
}

int DecodeBmp(FileObject* file, Image* image) {
    if (!file)
        return 0;
    return DecodeBmpData(reinterpret_cast<const uint8_t*>(file->DataBuffer), file->DataSize, image);
}

} // namespace q2
