#include "core/input_events.h"
#include "core/thread_list.h"
#include "scenegraph/buttons.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/timed_actions.h"
#include "scenegraph/action_wait.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scrollbar.h"
#include "scenegraph/node_input.h"
#include "scenegraph/window_movie.h"

namespace q2 {

int StartScene() { return CreateInputEvents(); }

int StopScene() {
    CloseInputEvents();
    return 1;
}

int RepaintAllNodes() { return 1; }

int SetRenderActive(int) { return 1; }

int ResetNodeClocks() { return 1; }

int SuspendMediaForOverlay() { return 1; }

int SetActionsRunning(int) { return 1; }

int CreateNameNode(const char*, const char*, int32_t, const char*) { return 1; }

void ClearCurrentButton() {}

int IsInputHeld() { return 0; }

int ResetButtonHover() { return 1; }

int TestButton(int32_t, const char*, ScriptBlock*, int) { return 0; }

int IsRenderThreadRunning() {
    return GetThreadState(-1, RenderThreadEntry()) == ThreadRunning ? 1 : 0;
}

int AddNodeTree(int32_t key) { return key != -1 ? 1 : 0; }

int RemoveNodeTree(int32_t) { return 0; }

SceneNode* FindTreeRoot(int32_t) { return nullptr; }

int DeleteNodes(const char* pattern, int32_t) { return pattern && *pattern ? 1 : 0; }

int FinishTextNodes() { return 0; }

int DispatchNodeInput(int32_t) { return 0; }

int StopWindowMovie() { return 0; }

int PauseWindowMovie() { return 0; }

int RunWindowMovie() { return 0; }

int WindowMovieIsBreakable() { return 0; }

int ActionTimeLeft(const char*) { return 0; }

int ActionTotalTime(const char*) { return 0; }

double ScrollbarPosition(const char*) { return 0; }

int NodeImageSize(const char*, int32_t, int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
    return 0;
}

int TextNodeGlyphCount(const char*, int32_t) { return 0; }

} // namespace q2
