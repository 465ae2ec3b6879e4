// The timed-action statements (Move, MoveCamera, MoveCube, BezierMove, Zoom, Rotate, Shake, Fade) and the
// node waits (WaitMove, WaitFade, WaitZoom, WaitRotate, WaitShake, WaitAction).
#include <cstring>

#include "scripting/action_statements.h"

#include "core/text_helpers.h"
#include "scenegraph/action_wait.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/timed_actions.h"
#include "scripting/node_statement_frame.h"
#include "scripting/script_context.h"
#include "scripting/script_thread.h"
#include "scripting/statement_dispatcher.h"

namespace q2 {

namespace {

// A statement of the family: the node name (qualified into Pattern), then its plain arguments.
struct ActionArguments {
    StatementFrame Frame;
    char Pattern[ObjectNameSize];
    // False when the name could not be qualified: the statement still takes its arguments but
    // starts nothing.
    bool Named;
    // Shake has the longest list and fills all eight; a larger count would write past the end.
    const char* Values[8];
};

// Takes the name and count plain arguments (the last closes the list); false when the argument
// list is refused. rawPathAt: the index of the raw path argument, or -1.
bool take_action_arguments(ActionArguments* a, ScriptBlock* block, ScriptContext* context,
                           const char* keyword, int count, int rawPathAt = -1,
                           char* path = nullptr, size_t pathSize = 0) {
    if (!BeginStatement(&a->Frame, block, context, keyword, nullptr))
        return false;
    // Each call takes the next argument, so this order is the order in the script. The values are
    // taken even when Named is false, so that the list is read to its end.
    a->Named = QualifyArgumentName(&a->Frame, TakeArgument(&a->Frame, ArgumentText), a->Pattern);
    for (int i = 0; i < count; ++i) {
        // The raw path must not be the last argument, as this branch bypasses TakeLastArgument,
        // which closes the list.
        if (i == rawPathAt)
            a->Values[i] = TakeRawPath(&a->Frame.ArgumentCursor, path, pathSize);
        else
            a->Values[i] = i + 1 == count ? TakeLastArgument(&a->Frame, ArgumentPlain)
                                          : TakeArgument(&a->Frame, ArgumentPlain);
    }
    return true;
}

int32_t key_of(const ActionArguments& a) { return StatementTreeKey(a.Frame); }

// Script order after the name is duration, x, y, easing, wait; z goes on as null. A duration that
// is not integer text starts no action, yet the statement still ends normally.
const char* MoveStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    ActionArguments a;
    if (!take_action_arguments(&a, block, context, keyword, 5))
        return RefuseStatement(&a.Frame);
    const char* const* v = a.Values;
    if (a.Named && IsIntegerText(v[0]))
        StartMove(key_of(a), block, a.Pattern, LeadingInteger(v[0]), v[1], v[2], nullptr, v[3],
                  v[4]);
    return EndStatement(&a.Frame);
}

// Takes z between y and the easing, which moves easing and wait to v[4] and v[5]. MoveCube is
// registered with this handler too.
const char* MoveCameraStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    ActionArguments a;
    if (!take_action_arguments(&a, block, context, keyword, 6))
        return RefuseStatement(&a.Frame);
    const char* const* v = a.Values;
    if (a.Named && IsIntegerText(v[0]))
        StartMove(key_of(a), block, a.Pattern, LeadingInteger(v[0]), v[1], v[2], v[3], v[4], v[5]);
    return EndStatement(&a.Frame);
}

const char* BezierMoveStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    ActionArguments a;
    // v[1] points into this buffer, so it has to last until StartBezierMove returns. The path is
    // taken raw because it may hold commas inside brackets.
    char path[ArgumentListSize];
    if (!take_action_arguments(&a, block, context, keyword, 4, 1, path, sizeof path))
        return RefuseStatement(&a.Frame);
    const char* const* v = a.Values;
    if (a.Named && IsIntegerText(v[0]))
        StartBezierMove(key_of(a), block, a.Pattern, LeadingInteger(v[0]), v[1], v[2], v[3]);
    return EndStatement(&a.Frame);
}

const char* ZoomStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    ActionArguments a;
    if (!take_action_arguments(&a, block, context, keyword, 5))
        return RefuseStatement(&a.Frame);
    const char* const* v = a.Values;
    // Unlike the moves, there is no integer test: whatever LeadingInteger makes of the text is the
    // duration. Rotate, Shake and Fade work the same way.
    if (a.Named)
        StartZoom(key_of(a), block, a.Pattern, LeadingInteger(v[0]), v[1], v[2], v[3], v[4]);
    return EndStatement(&a.Frame);
}

const char* RotateStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    ActionArguments a;
    if (!take_action_arguments(&a, block, context, keyword, 6))
        return RefuseStatement(&a.Frame);
    const char* const* v = a.Values;
    if (a.Named)
        StartRotate(key_of(a), block, a.Pattern, LeadingInteger(v[0]), v[1], v[2], v[3], v[4],
                    v[5]);
    return EndStatement(&a.Frame);
}

const char* ShakeStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    ActionArguments a;
    if (!take_action_arguments(&a, block, context, keyword, 8))
        return RefuseStatement(&a.Frame);
    // Duration, start x and y, end x and y, then rate, as StartShake expects them; easing and wait
    // stay text.
    int32_t n[6];
    for (int i = 0; i < 6; ++i)
        n[i] = LeadingInteger(a.Values[i]);
    if (a.Named)
        StartShake(key_of(a), block, a.Pattern, n[0], n[1], n[2], n[3], n[4], n[5], a.Values[6],
                   a.Values[7]);
    return EndStatement(&a.Frame);
}

const char* FadeStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    ActionArguments a;
    if (!take_action_arguments(&a, block, context, keyword, 4))
        return RefuseStatement(&a.Frame);
    const char* const* v = a.Values;
    if (a.Named)
        StartFade(key_of(a), block, a.Pattern, LeadingInteger(v[0]), v[1], v[2], v[3]);
    return EndStatement(&a.Frame);
}

// The node waits: the name, then the limit.
const char* node_wait(ScriptBlock* block, ScriptContext* context, const char* keyword,
                      int32_t kind) {
    ActionArguments a;
    if (!take_action_arguments(&a, block, context, keyword, 1))
        return RefuseStatement(&a.Frame);
    if (a.Named) {
        // Switched to 1 just ahead of the wait, for a named node only; the call with 0 below is
        // shared by both paths and must follow the wait.
        SwitchRenderForWait(1, block);
        WaitForAction(a.Pattern, key_of(a), block, NodeWaitLimit(a.Values[0]), kind);
    }
    SwitchRenderForWait(0, block);
    return EndStatement(&a.Frame);
}

// Handlers share one signature with no place for a slot kind, so each kind gets its own instance.
template <int32_t Kind>
const char* NodeWaitStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    return node_wait(block, context, keyword, Kind);
}

} // namespace

// Takes the text up to the first comma outside brackets and leaves the cursor after it:
// "(100,200)(50,60),2000" gives "(100,200)(50,60)" with the cursor at 2000. Each bracket flips one
// flag, so brackets must not be nested: in "((1,2))" the second one turns it off and the comma
// ends the path. size must be at least 1.
const char* TakeRawPath(char** cursor, char* out, size_t size) {
    const char* p = *cursor;
    bool inside = false;
    size_t n = 0;
    while (*p && (inside || *p != ',')) {
        // A double-byte character is passed over as a unit, because its second byte can equal { or
        // }. A lead byte right before the terminator counts as one byte, so the end is not stepped
        // over.
        const int width = IsSjisLeadByte(static_cast<unsigned char>(*p)) && p[1] ? 2 : 1;
        if (*p == '(' || *p == ')' || *p == '{' || *p == '}')
            inside = !inside;
        // Bytes that no longer fit are dropped but still read, so the cursor lands after the whole
        // argument and one byte stays free for the terminator.
        for (int k = 0; k < width; ++k, ++p)
            if (n + 1 < size)
                out[n++] = *p;
    }
    out[n] = 0;
    if (*p == ',')
        ++p;
    *cursor = const_cast<char*>(p);
    return out;
}

// Missing text, the null word and the true word all mean no limit; other text gives its leading
// integer, so "500" gives 500.
int32_t NodeWaitLimit(const char* text) {
    if (!text || IsNullWord(text) || IsTrueWord(text))
        return -1;
    return LeadingInteger(text);
}

void RegisterActionStatements() {
    SetStatementHandler("Move", MoveStatement);
    SetStatementHandler("MoveCamera", MoveCameraStatement);
    SetStatementHandler("MoveCube", MoveCameraStatement);
    SetStatementHandler("BezierMove", BezierMoveStatement);
    SetStatementHandler("Zoom", ZoomStatement);
    SetStatementHandler("Rotate", RotateStatement);
    SetStatementHandler("Shake", ShakeStatement);
    SetStatementHandler("Fade", FadeStatement);
    SetStatementHandler("WaitMove", NodeWaitStatement<SlotIdStepMove>);
    SetStatementHandler("WaitFade", NodeWaitStatement<SlotIdStepFade>);
    SetStatementHandler("WaitZoom", NodeWaitStatement<SlotIdStepZoom>);
    SetStatementHandler("WaitRotate", NodeWaitStatement<SlotIdStepRotate>);
    SetStatementHandler("WaitShake", NodeWaitStatement<SlotIdStepShake>);
    SetStatementHandler("WaitAction", NodeWaitStatement<SlotIdNone>);
    SetStatementHandler("WaitText", NodeWaitStatement<SlotIdStepText>);
}

} // namespace q2
