#include "graphics/sprite.h"
#include "scenegraph/buttons.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/timed_actions.h"
#include "scenegraph/action_wait.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/scrollbar.h"
#include "scenegraph/node_input.h"
#include "text/text_object.h"

namespace q2 {

int TextNodeGlyphCount(const char*, int32_t) { return 0; }

} // namespace q2
