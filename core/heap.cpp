/*
 * Hands out zeroed 64-byte aligned blocks with a spare tail, which lets the clear and copy
 * routines run on to the next multiple of 64.
 */
#include "core/heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace q2 {

namespace {
size_t round_up64(size_t n) {
    return (n + 63) & ~static_cast<size_t>(63);
}
} // namespace

size_t BlockSize(size_t n) {
    // For 100 bytes: 163 rounds down to 128, plus 64 gives 192.
    return ((n + 63) & ~static_cast<size_t>(63)) + 64;
}

void* AllocBlock(size_t n) {
    // BlockSize adds up to 127, which must not wrap.
    if (n > SIZE_MAX - 128)
        return nullptr;
    const size_t size = BlockSize(n);
    void* block = std::aligned_alloc(64, size);
    if (block)
        std::memset(block, 0, size);
    return block;
}

void FreeBlock(void* block) {
    std::free(block);
}

int ZeroBlocks(void* buffer, size_t length) {
    if (!buffer)
        return 0;
    std::memset(buffer, 0, round_up64(length));
    return 1;
}

int CopyBlocks(void* destination, const void* source, size_t length) {
    if (!destination || !source)
        return 0;
    std::memmove(destination, source, round_up64(length));
    return 1;
}

} // namespace q2
