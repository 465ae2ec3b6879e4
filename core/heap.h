#pragma once
// The engine's heap blocks: a block asked for n bytes has ((n + 63) rounded down to 64) + 64
// bytes, zero-filled and 64-byte aligned, so every block can be cleared and copied in whole
// 64-byte blocks and has at least 64 spare bytes behind the requested size.
#include <cstddef>

namespace q2 {

// The size actually allocated for n bytes.
size_t BlockSize(size_t n);
// Zero-filled block, null on failure.
void* AllocBlock(size_t n);
// Frees a block from AllocBlock; null does nothing.
void FreeBlock(void* block);
// Clears the length rounded up to a multiple of 64. 0 for a null buffer, else 1.
int ZeroBlocks(void* buffer, size_t length);
// Copies the length rounded up to a multiple of 64. 0 when either is null, else 1.
int CopyBlocks(void* destination, const void* source, size_t length);

} // namespace q2
