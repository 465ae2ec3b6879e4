// Backlog records of arbitrary bytes: a restore keeps the buffer's invariants, and what it took
// is written back out as a record that restores to the same buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/heap.h"
#include "text/backlog.h"
#include "text/backlog_record.h"

using namespace q2;

namespace {

std::vector<uint16_t> codes_of(const Backlog* log) {
    return std::vector<uint16_t>(log->Codes, log->Codes + BacklogCodeCount(log));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Backlog* log = [] {
        auto* made = static_cast<Backlog*>(AllocBlock(sizeof(Backlog)));
        made->WritePosition = made->Codes;
        return made;
    }();
    TheBacklog = log;
    std::vector<uint8_t> exact(data, data + size);
    const int restored = RestoreBacklog(exact.data(), static_cast<uint32_t>(exact.size()));
    if (!restored)
        return 0;
    if (BacklogCodeCount(log) > static_cast<size_t>(BacklogCapacity) || log->Column < 0 ||
        log->Column > BacklogLineLength || log->LineCount < 0)
        std::abort();
    const std::vector<uint16_t> before = codes_of(log);
    const int32_t column = log->Column;
    const int32_t lines = log->LineCount;
    uint32_t length = 0;
    uint8_t* record = BuildBacklogSaveRecord(&length);
    if (!record)
        std::abort();
    const int again = RestoreBacklog(record, length);
    FreeBlock(record);
    if (!again || codes_of(log) != before || log->Column != column || log->LineCount != lines)
        std::abort();
    ResetBacklog();
    return 0;
}
