#pragma once
// PNG files through libpng, read from a private copy of the data by a read function of our own.
#include <cstddef>
#include <cstdint>

namespace q2 {

struct FileObject;
struct Image;

// The decoder's private copy of the file, the read pointer into it and the copy's size.
struct PngMemorySource {
    uint8_t* copy;
    const uint8_t* read;
    size_t size;
};

// Copies the data into a private heap block; 0 when empty or memory is short.
int CopyPngSource(PngMemorySource* source, const FileObject* file);
void FreePngSource(PngMemorySource* source);

// Fills an empty image (AllocImage): format 0x101, B, G, R, A pixels, width rounded up to even.
// Palette files are expanded (with alpha when they carry transparency), 16-bit samples reduced
// to 8 bits, interlaced files de-interlaced, gAMA honoured against a screen gamma of 2.2. Grey
// files, broken or short data give 0 and leave the image empty.
int DecodePng(Image* image, FileObject* file);
// The same over bytes in memory.
int DecodePngData(Image* image, const uint8_t* data, size_t size);

} // namespace q2
