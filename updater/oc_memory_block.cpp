#include "updater/oc_memory_block.h"

#include <cstdlib>

#include "updater/oc_exception.h"

namespace q2 {

OCMemoryBlock::~OCMemoryBlock() {
    Free();
}

void OCMemoryBlock::Allocate(int new_size) {
    Free();
    if (new_size < 0)
        throw OutOfMemoryStatus;
    // Zeroed like freshly committed pages; one spare byte keeps an empty block addressable.
    address = static_cast<char*>(std::calloc(static_cast<size_t>(new_size) + 1, 1));
    if (!address)
        throw OutOfMemoryStatus;
    size = new_size;
}

void OCMemoryBlock::Free() {
    std::free(address);
    address = nullptr;
    size = 0;
}

} // namespace q2
