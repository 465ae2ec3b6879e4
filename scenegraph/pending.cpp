#include "scenegraph/render_thread.h"

namespace q2 {

int StartScene() { return 1; }

int StopScene() { return 1; }

int RepaintAllNodes() { return 1; }

} // namespace q2
