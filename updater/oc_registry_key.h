#pragma once
#include "platform/registry.h"
#include "updater/oc_string.h"

namespace q2 {

// A key of the read-only registry.
class OCRegistryKey {
  public:
    OCRegistryKey() = default;
    OCRegistryKey(const OCRegistryKey&) = delete;
    OCRegistryKey& operator=(const OCRegistryKey&) = delete;
    virtual ~OCRegistryKey();

    // The store is read only: with create set a missing key is not made either; the result is 1
    // when the key exists (and is then open).
    int Open(plat::RegistryRoot root, const char* sub_key, int create);
    // Reads the value when it fits the string's capacity with its terminator; else nothing.
    void QueryValue(const char* name, OCString& out);
    void Close();

    plat::RegistryKey key;
};

} // namespace q2
