// The statements of choice buttons and scroll bars: the button with its four state groups, the
// focus links between buttons, the scroll bar with its knob and its link to the backlog.
#include <cstdio>
#include <cstring>

#include "graphics/sprite.h"
#include "scenegraph/buttons.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/scrollbar.h"
#include "scripting/node_statement_frame.h"
#include "scripting/statement_dispatcher.h"
#include "text/backlog_node.h"

namespace q2 {

namespace {

// In the order they are made; the first is the one the hit test reads.
constexpr const char* ChoiceGroups[] = {"MouseUsual", "MouseOver", "MouseLeave", "MouseClick"};

// A state group starts hidden, is left out of saves (the choice's statement makes it again)
// and keeps its requests to itself.
void prepare_group(int32_t key, const char* path) {
    // The node pointer is looked up and used under one lock, so it is not kept beyond the time the
    // scene is held.
    LockScene();
    if (SceneNode* group = FindNodeByPath(FindTreeFirstNode(key), path)) {
        group->NotSaved = 1;
        group->NodeSlots.RenderSlot = SlotHidden;
        group->Propagate = 0;
    }
    UnlockScene();
}

// Makes a name node for the choice and, below it, one name node per state group: a choice ok gets
// ok/MouseUsual and so on. All of them carry the same creator text.
const char* CreateChoiceStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateChoice"))
        return RefuseStatement(&f);
    const char* name = TakeLastArgument(&f, ArgumentText);
    char path[ObjectNameSize];
    const int32_t key = StatementTreeKey(f);
    // The parent comes first because the group paths lie under it; without a name or a parent no
    // group is attempted.
    if (!QualifyArgumentName(&f, name, path) ||
        !CreateNameNode(path, f.Creator, key, StatementFolder(f)))
        return EndStatement(&f);
    for (const char* group : ChoiceGroups) {
        char groupPath[ObjectNameSize];
        const int n = std::snprintf(groupPath, sizeof groupPath, "%s/%s", path, group);
        // A cut name would make a different node, so the loop stops instead. With "/MouseUsual"
        // adding 11 bytes, a path of 117 already fails the buffer check. The choice and the groups
        // made before stay.
        if (n < 0 || static_cast<size_t>(n) >= sizeof groupPath ||
            static_cast<size_t>(n) >= static_cast<size_t>(NodeNameSize) ||
            !CreateNameNode(groupPath, f.Creator, key, StatementFolder(f)))
            break;
        prepare_group(key, groupPath);
    }
    return EndStatement(&f);
}

// The script writes the direction last, while the link command wants it first. The arguments are
// taken in written order because each take moves on through the list.
const char* SetNextFocusStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    const char* name = TakeArgument(&f, ArgumentText);
    const char* neighbour = TakeArgument(&f, ArgumentText);
    const char* direction = TakeLastArgument(&f, ArgumentPlain);
    char from[ObjectNameSize];
    char to[ObjectNameSize];
    // Both buttons are qualified the same way, and an empty name on either side leaves the links
    // as they are.
    if (QualifyArgumentName(&f, name, from) && QualifyArgumentName(&f, neighbour, to))
        LinkFocusNeighbour(direction, StatementTreeKey(f), from, to);
    return EndStatement(&f);
}

// Ties a scroll bar to the backlog it serves, by name; if either name is empty the statement ends
// without a link.
const char* SetScrollbarStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    const char* name = TakeArgument(&f, ArgumentText);
    const char* target = TakeLastArgument(&f, ArgumentText);
    char bar[ObjectNameSize];
    char backlog[ObjectNameSize];
    if (QualifyArgumentName(&f, name, bar) && QualifyArgumentName(&f, target, backlog))
        SetNodeScrollbar(bar, StatementTreeKey(f), backlog);
    return EndStatement(&f);
}

const char* CreateScrollbarStatement(ScriptBlock* block, ScriptContext* context,
                                     const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateScrollbar"))
        return RefuseStatement(&f);
    const char* name = TakeArgument(&f, ArgumentText);
    const char* z = TakeArgument(&f, ArgumentPlain);
    // These five follow z in the script and are passed on in the same order. Only they become
    // integers here; z stays text for StatementNodeArgs.
    int32_t numbers[5];
    for (int32_t& n : numbers)
        n = LeadingInteger(TakeArgument(&f, ArgumentPlain));
    const char* orientation = TakeArgument(&f, ArgumentPlain);
    const char* image = TakeLastArgument(&f, ArgumentText);
    // Leaves before a sprite exists or the scene is locked, so there is nothing to undo.
    if (!image)
        return EndStatement(&f);
    // A node's picture stays held until the creator has taken the sprite over it.
    Sprite* knob = CreateSpriteFromFile(image);
    // Records that the lock is taken, whether or not the node lookup then yields a sprite; the
    // unlock at the end depends on this alone.
    const bool held = !knob;
    if (held) {
        LockScene();
        knob = CreateSpriteForImage(FindNodeImage(image, StatementFolder(f), StatementTreeKey(f)));
    }
    char path[ObjectNameSize];
    if (knob && QualifyArgumentName(&f, name, path)) {
        CreateScrollbarNode(numbers[0], numbers[1], numbers[2], numbers[3], numbers[4],
                            orientation, knob, StatementNodeArgs(f, path, z, nullptr, nullptr));
    } else if (knob && knob->SpriteDestroy) {
        // Without a usable name no scroll bar took the sprite over, so it is destroyed here.
        knob->SpriteDestroy(&knob);
    }
    // Comes after both branches: a sprite destroyed above may still refer to a node's picture,
    // which the lock keeps in place.
    if (held)
        UnlockScene();
    return EndStatement(&f);
}

} // namespace

// The handlers are local to this file, so scripts reach them only through these keywords.
void RegisterButtonStatements() {
    SetStatementHandler("CreateScrollbar", CreateScrollbarStatement);
    SetStatementHandler("CreateChoice", CreateChoiceStatement);
    SetStatementHandler("SetNextFocus", SetNextFocusStatement);
    SetStatementHandler("SetScrollbar", SetScrollbarStatement);
}

} // namespace q2
