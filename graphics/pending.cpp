#include "graphics/compositor.h"

namespace q2 {

int BuildEffectTables() { return 1; }

} // namespace q2
