#pragma once
#include <cstddef>
#include <cstdint>

// The QMSF container of every file the engine saves: a 16-byte header, then the zlib stream of
// the content with its first bytes substituted through ScrambleTable with a key byte taken from
// the file name (FileNameKey).

namespace q2 {

// Little-endian on disk, as laid out here.
struct PackedHeader {
    char Magic[4];          // "QMSF"
    uint32_t ContentLength; // length before compression
    uint32_t Scrambled;     // non-zero: the first body bytes are substituted
    uint32_t Compressed;    // non-zero: the body is a zlib stream
};
static_assert(sizeof(PackedHeader) == 16);

inline constexpr size_t PackedHeaderSize = sizeof(PackedHeader);

// Follows the 4-byte magic of every record file the engine packs.
inline constexpr uint32_t SaveFileMarker = 0xF1F25BC5u;

// 1 when the buffer starts with the container magic.
int IsPackedContainer(const void* data, size_t length);

// Compress and scramble content into a new heap block (AllocBlock) of header + body.
// Fails (0, outputs untouched) for null pointers or an empty content.
int PackBuffer(const void* content, uint32_t contentLength, uint32_t key, char** outContainer,
               uint32_t* outContainerLength);

// Check and unpack a container into a new zero-filled heap block one byte longer than the
// content. The container itself is left unchanged. Fails (0, outputs untouched) for anything
// short or inconsistent: no magic, a body shorter than the header claims, a damaged stream, or a
// stream that inflates to another length than the header's.
int UnpackBuffer(uint32_t* outContentLength, const char* container, uint32_t containerLength,
                 uint32_t key, char** outContent);

// zlib stream (level 6, 15-bit window, memory level 8) of the input in a malloc'ed buffer that
// the caller frees with std::free. Returns the compressed length, 0 or less on failure.
int64_t DeflateBuffer(const void* input, size_t inputLength, unsigned char** outBuffer);

// Inflate a whole zlib stream into output (capacity bytes). 1 when the stream ends cleanly
// inside the capacity; *produced (when given) receives the inflated length.
int InflateBuffer(void* output, const void* input, size_t inputLength, size_t outputCapacity,
                  size_t* produced = nullptr);

} // namespace q2
