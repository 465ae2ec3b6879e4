// Expression evaluator over arbitrary statement texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "scripting/expression.h"
#include "scripting/script_variable.h"

using namespace q2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int runs = 0;
    // The store fills up over a run; clearing now and then covers both full and empty ranges.
    if (++runs % 512 == 0) {
        ClearGlobalVariables();
        ClearLocalVariables();
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    char out[ExpressionTextSize];
    EvaluateExpression(out, nullptr, text.c_str());
    const char* cursor = text.c_str();
    if (size < ExpressionTextSize) {
        char form[ExpressionTextSize];
        EvalAssignAndLogic(nullptr, &cursor, form);
        if (cursor < text.c_str() || cursor > text.c_str() + text.size())
            __builtin_trap();
    }
    return 0;
}
