// QMSF unpacking of arbitrary bytes: a result is either refused or has the header's length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/heap.h"
#include "core/packed_container.h"

using namespace q2;

// Unpacks the input under three keys, then packs it and unpacks the result, aborting when an
// outcome breaks a rule.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> container(data, data + size);
    for (uint32_t key : {0u, 0x5Au, 0xFFu}) {
        uint32_t length = 0;
        char* content = nullptr;
        if (UnpackBuffer(&length, container.data(), static_cast<uint32_t>(container.size()), key,
                         &content)) {
            // An accepted result must have a zero just past its reported length, so content spans
            // at least length + 1 bytes.
            if (content[length] != 0)
                std::abort();
            FreeBlock(content);
        }
    }
    if (std::vector<char>(data, data + size) != container)
        std::abort(); // the caller's container is never changed
    // The first input byte doubles as the packing key, so empty input cannot take this path.
    if (size > 0) {
        char* packed = nullptr;
        uint32_t packedLength = 0;
        if (PackBuffer(data, static_cast<uint32_t>(size), data[0], &packed, &packedLength)) {
            uint32_t length = 0;
            char* content = nullptr;
            // Whatever PackBuffer accepts must unpack under the same key: 10 bytes in must give
            // length 10.
            if (!UnpackBuffer(&length, packed, packedLength, data[0], &content) || length != size)
                std::abort();
            FreeBlock(content);
            FreeBlock(packed);
        }
    }
    return 0;
}
