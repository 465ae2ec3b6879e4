#include <cstdlib>

#include "core/lifecycle.h"

// Detached threads may still run when the chain has finished, so the process ends without
// running static destructors under them.
int main() { std::_Exit(q2::RunProgram()); }
