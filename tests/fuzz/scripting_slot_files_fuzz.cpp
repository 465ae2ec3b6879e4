// Slot files of arbitrary bytes, taken as each of the four files a restore reads (script,
// frames, bklg, val): a container is unpacked with that file name's key, anything else is taken
// as content. What comes out goes through the checks a restore makes before stopping anything;
// a record they pass must hold its stated length, and the variable and backlog records are then
// restored.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/file_object.h"
#include "core/heap.h"
#include "core/packed_container.h"
#include "scripting/save_slots.h"
#include "scripting/script_variable.h"
#include "text/backlog.h"
#include "text/backlog_record.h"

using namespace q2;

namespace {

constexpr const char* FileNames[SlotRecordCount] = {"script.qmf", "frames.qmf", "bklg.qmf",
                                                    "val.qmf"};

uint32_t Word(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void Examine(int index, const uint8_t* content, uint32_t size) {
    std::vector<uint8_t> exact(content, content + size);
    if (!CheckSlotRecord(index, exact.data(), size))
        return;
    if (size < 12 || Word(exact.data() + 4) != SaveFileMarker || Word(exact.data() + 8) != size)
        std::abort();
    if (index == SlotRecordValues)
        RestoreLocalVariables(reinterpret_cast<const char*>(exact.data()), size);
    if (index == SlotRecordBacklog) {
        RestoreBacklog(exact.data(), size);
        if (BacklogCodeCount(TheBacklog) > static_cast<size_t>(BacklogCapacity))
            std::abort();
        ResetBacklog();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        auto* log = static_cast<Backlog*>(AllocBlock(sizeof(Backlog)));
        log->WritePosition = log->Codes;
        TheBacklog = log;
        return true;
    }();
    (void)ready;
    std::vector<char> container(data, data + size);
    const uint32_t length = static_cast<uint32_t>(container.size());
    for (int index = 0; index < SlotRecordCount; ++index) {
        if (!IsPackedContainer(container.data(), length)) {
            Examine(index, data, length);
            continue;
        }
        uint32_t contentLength = 0;
        char* content = nullptr;
        if (UnpackBuffer(&contentLength, container.data(), length, FileNameKey(FileNames[index]),
                         &content)) {
            Examine(index, reinterpret_cast<const uint8_t*>(content), contentLength);
            FreeBlock(content);
        }
    }
    ClearLocalVariables();
    return 0;
}
