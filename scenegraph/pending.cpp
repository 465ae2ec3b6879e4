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

SoundChannel* FindNodeSound(const char*, const char*, int32_t) { return nullptr; }

int ApplyAlias(SceneNode*, NodeRequest*) { return 0; }

int DefaultRequestHandler(SceneNode*, const char*) { return 0; }

int SpriteRequestHandler(SceneNode* node, const char* word) { return DefaultRequestHandler(node, word); }

int ProcessRequestHandler(SceneNode* node, const char* word) { return DefaultRequestHandler(node, word); }

int NodeImageSize(const char*, int32_t, int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
    return 0;
}

int TextNodeGlyphCount(const char*, int32_t) { return 0; }

} // namespace q2
