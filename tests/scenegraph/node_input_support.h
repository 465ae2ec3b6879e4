// The input sweep as the window procedures run it, for the button and scroll-bar tests.
#pragma once

#include <cstdint>

#include "scenegraph/node_input.h"
#include "scenegraph/node_request.h"

namespace q2::test {

// Offers the input code to the trees being shown; 1 when a node used it (the walk ended).
inline int SweepInput(int32_t code) {
    NodeRequest request{};
    request.Number = code;
    request.Callback = ApplyInput;
    SweepShownTrees(&request);
    return request.Callback == &ReturnZero ? 1 : 0;
}

} // namespace q2::test
