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

int StartMove(int32_t, ScriptBlock*, const char*, int32_t, const char*, const char*, const char*,
              const char*, const char*) {
    return 1;
}

int StartFade(int32_t, ScriptBlock*, const char*, int32_t, const char*, const char*, const char*) {
    return 1;
}

int StartZoom(int32_t, ScriptBlock*, const char*, int32_t, const char*, const char*, const char*,
              const char*) {
    return 1;
}


int ActionTimeLeft(const char*) { return 0; }

int ActionTotalTime(const char*) { return 0; }



int StepMove(SceneNode*) { return SlotResultIdle; }

int StepFade(SceneNode*) { return SlotResultIdle; }

int StepZoom(SceneNode*) { return SlotResultIdle; }

int StepRotate(SceneNode*) { return SlotResultIdle; }

int StepShake(SceneNode*) { return SlotResultIdle; }

int StepTransition(SceneNode*) { return SlotResultIdle; }


int TextNodeGlyphCount(const char*, int32_t) { return 0; }

} // namespace q2
