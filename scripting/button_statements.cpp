// The statements of choice buttons: the button with its four state groups and the focus links
// between buttons.
#include <cstdio>
#include <cstring>

#include "scenegraph/buttons.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scripting/node_statement_frame.h"
#include "scripting/statement_dispatcher.h"

namespace q2 {

namespace {

// In the order they are made; the first is the one the hit test reads.
constexpr const char* ChoiceGroups[] = {"MouseUsual", "MouseOver", "MouseLeave", "MouseClick"};

// A state group starts hidden, is left out of saves (the choice's statement makes it again)
// and keeps its requests to itself.
void prepare_group(int32_t key, const char* path) {
    LockScene();
    if (SceneNode* group = FindNodeByPath(FindTreeFirstNode(key), path)) {
        group->NotSaved = 1;
        group->NodeSlots.RenderSlot = SlotHidden;
        group->Propagate = 0;
    }
    UnlockScene();
}

const char* CreateChoiceStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateChoice"))
        return RefuseStatement(&f);
    const char* name = TakeLastArgument(&f, ArgumentText);
    char path[ObjectNameSize];
    const int32_t key = StatementTreeKey(f);
    if (!QualifyArgumentName(&f, name, path) ||
        !CreateNameNode(path, f.Creator, key, StatementFolder(f)))
        return EndStatement(&f);
    for (const char* group : ChoiceGroups) {
        char groupPath[ObjectNameSize];
        const int n = std::snprintf(groupPath, sizeof groupPath, "%s/%s", path, group);
        if (n < 0 || static_cast<size_t>(n) >= sizeof groupPath ||
            static_cast<size_t>(n) >= static_cast<size_t>(NodeNameSize) ||
            !CreateNameNode(groupPath, f.Creator, key, StatementFolder(f)))
            break;
        prepare_group(key, groupPath);
    }
    return EndStatement(&f);
}

const char* SetNextFocusStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    const char* name = TakeArgument(&f, ArgumentText);
    const char* neighbour = TakeArgument(&f, ArgumentText);
    const char* direction = TakeLastArgument(&f, ArgumentPlain);
    char from[ObjectNameSize];
    char to[ObjectNameSize];
    if (QualifyArgumentName(&f, name, from) && QualifyArgumentName(&f, neighbour, to))
        LinkFocusNeighbour(direction, StatementTreeKey(f), from, to);
    return EndStatement(&f);
}

} // namespace

void RegisterButtonStatements() {
    SetStatementHandler("CreateChoice", CreateChoiceStatement);
    SetStatementHandler("SetNextFocus", SetNextFocusStatement);
}

} // namespace q2
