#pragma once
// The handles of one wait on several events and threads, each with the reason it stands for.
// The list holds as many as its user sizes it for; a handle added past that is refused, never
// written beyond the list.
#include <cstdint>

#include "platform/sync.h"

namespace q2 {

template <int Capacity> struct WaitList {
    static_assert(Capacity > 0 && Capacity <= plat::kMaxWaitHandles, "one wait takes so many");

    plat::Handle Handles[Capacity];
    uint32_t Reasons[Capacity];
    int Count = 0;

    // Adds the handle with the reason its signal gives the wait. A missing handle is left out;
    // false when the handle was not added (missing, or the list full).
    bool Add(plat::Handle handle, uint32_t reason) {
        if (handle == plat::kNoHandle || Count >= Capacity)
            return false;
        Handles[Count] = handle;
        Reasons[Count] = reason;
        ++Count;
        return true;
    }

    // Waits on every handle added: the index of the one that ended the wait (its reason in
    // Reasons), or WaitForAny's kWaitTimedOut / kWaitFailed (also for an empty list).
    int Wait(uint32_t timeoutMs) const { return plat::WaitForAny(Handles, Count, timeoutMs); }
};

} // namespace q2
