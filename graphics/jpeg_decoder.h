#pragma once
// JFIF files through libjpeg, read from memory by a source manager of our own.
#include <cstddef>
#include <cstdint>

namespace q2 {

struct FileObject;
struct Image;

// Where the source manager reads: the file's data, the read position and the size. Each decode
// has its own, with its own input buffer, so decodes never share state even when the image lock
// lets threads through during shutdown.
struct JpegMemorySource {
    const uint8_t* data;
    size_t position;
    size_t size;
};

// Bytes the source manager hands libjpeg per refill.
inline constexpr size_t JpegInputChunk = 4096;

// 1 when the data starts with start-of-image and a 16-byte JFIF APP0 (all 11 bytes compared).
int IsJfif(const FileObject* file);
int IsJfifData(const uint8_t* data, size_t size);
// Points the source at the file object's data, position 0.
int SetJpegSource(JpegMemorySource* source, const FileObject* file);

// Fills an empty image (AllocImage) with the decoded picture: format 1, width as decoded, B, G, R,
// 255 pixels. 0 when the data is not JFIF, has neither 3 nor 1 output components, or cannot be
// decoded; the image is then left empty.
int DecodeJpeg(FileObject* file, Image* image);
// The same over bytes in memory.
int DecodeJpegData(const uint8_t* data, size_t size, Image* image);

} // namespace q2
