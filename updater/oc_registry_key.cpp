/*
 * Wraps one registry key that is closed before each Open and on destruction. QueryValue returns no
 * status, so a missing or oversized value shows only as the caller's string left unchanged.
 */
#include "updater/oc_registry_key.h"

#include <string>

namespace q2 {

OCRegistryKey::~OCRegistryKey() {
    Close();
}

int OCRegistryKey::Open(plat::RegistryRoot root, const char* sub_key, int create) {
    Close();
    return plat::OpenRegistryKey(root, sub_key ? sub_key : "", key);
}

void OCRegistryKey::QueryValue(const char* name, OCString& out) {
    std::string value;
    if (!key.open || !plat::QueryRegistryValue(key, name ? name : "", value))
        return;
    // Capacity is 0 until the caller reserves, so nothing fits an unreserved string; a capacity of
    // 64 takes values up to 63 bytes.
    if (static_cast<long>(value.size()) + 1 > out.Capacity)
        return;
    out.Assign(value.c_str(), static_cast<int>(value.size()));
}

void OCRegistryKey::Close() {
    key.open = 0;
    key.values.clear();
}

} // namespace q2
