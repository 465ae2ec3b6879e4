#pragma once

namespace q2 {

// A block of read-write memory owned by the object; failing to get one throws
// OutOfMemoryStatus.
class OCMemoryBlock {
  public:
    OCMemoryBlock() = default;
    OCMemoryBlock(const OCMemoryBlock&) = delete;
    OCMemoryBlock& operator=(const OCMemoryBlock&) = delete;
    virtual ~OCMemoryBlock();

    void Allocate(int size);
    void Free();

    int size = 0;
    char* address = nullptr;
};

} // namespace q2
