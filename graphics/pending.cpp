#include "graphics/compositor.h"

namespace q2 {

} // namespace q2
