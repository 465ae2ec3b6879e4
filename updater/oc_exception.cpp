/*
 * Captures errno at construction, so nothing may overwrite it first.
 */
#include "updater/oc_exception.h"

#include <cerrno>

namespace q2 {

OCErrorException::OCErrorException(const char* message) : OCException(errno), message(message) {}

} // namespace q2
