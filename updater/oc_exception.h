#pragma once
#include <cstdint>

#include "updater/oc_string.h"

namespace q2 {

// The status thrown when memory cannot be committed; nothing catches it and the program ends.
constexpr uint32_t OutOfMemoryStatus = 0xC0000017u;

class OCException {
  public:
    explicit OCException(int code) : code(code) {}
    OCException(const OCException& other) = default;
    virtual ~OCException() = default;

    int code;
};

// A failure the user is told about: the system error code current at construction and a text.
class OCErrorException : public OCException {
  public:
    explicit OCErrorException(const char* message);
    OCErrorException(const OCErrorException& other) = default;

    OCString message;
};

} // namespace q2
