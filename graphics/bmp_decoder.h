#pragma once
// Windows bitmap files, 8-bit with palette and 24-bit, uncompressed.
#include <cstddef>
#include <cstdint>

namespace q2 {

struct FileObject;
struct Image;

// Fills an empty image (AllocImage): format 2, rows top first, B, G, R, 255 pixels. Refused (0,
// image left empty): data not starting with "BM", a bit count other than 8 or 24, compressed
// data, a height that is not positive, and any size, offset or palette the data does not hold.
int DecodeBmp(FileObject* file, Image* image);
int DecodeBmpData(const uint8_t* data, size_t size, Image* image);

} // namespace q2
