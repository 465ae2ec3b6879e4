#include "scripting/script_thread.h"

namespace q2 {

int StartMainScript() { return 1; }

int StopAllScripts() { return 1; }

} // namespace q2
