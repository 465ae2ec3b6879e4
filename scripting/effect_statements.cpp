// CreateEffect (a node made to carry a named effect) and DrawEffect (an effect on the nodes of a
// pattern).
#include "core/text_helpers.h"
#include "scenegraph/effect_node.h"
#include "scripting/node_statement_frame.h"
#include "scripting/script_context.h"
#include "scripting/statement_dispatcher.h"

namespace q2 {

namespace {

// The frame hands out arguments in script order, so the takes must stay in this sequence: the
// placement arguments, width, height, then the effect name through TakeLastArgument.
const char* CreateEffectStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateEffect"))
        return RefuseStatement(&f);
    const PlacedNodeArguments placed = TakePlacedNodeArguments(&f);
    const char* width = TakeArgument(&f, ArgumentPlain);
    const char* height = TakeArgument(&f, ArgumentPlain);
    const char* effect = TakeLastArgument(&f, ArgumentText);
    char path[ObjectNameSize];
    // Width and height are passed on as text, so they are checked to be integers here. If either
    // is not, or the name cannot be qualified, no node is made and the statement still finishes
    // through EndStatement.
    if (IsIntegerText(width) && IsIntegerText(height) && QualifyArgumentName(&f, placed.Name, path))
        CreateEffectNode(width, height, effect, StatementNodeArgs(f, path, placed));
    return EndStatement(&f);
}

const char* DrawEffectStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    // Each take sits in its own statement because C++ leaves the evaluation order of a call's
    // arguments open. Nested inside the DrawNodeEffect call, they could run out of script order.
    const char* name = TakeArgument(&f, ArgumentText);
    const int32_t time = LeadingInteger(TakeArgument(&f, ArgumentPlain));
    const char* effect = TakeArgument(&f, ArgumentText);
    const int32_t start = LeadingInteger(TakeArgument(&f, ArgumentPlain));
    const int32_t end = LeadingInteger(TakeArgument(&f, ArgumentPlain));
    const char* easing = TakeLastArgument(&f, ArgumentPlain);
    char pattern[ObjectNameSize];
    if (QualifyArgumentName(&f, name, pattern))
        DrawNodeEffect(pattern, StatementTreeKey(f), time, effect, start, end, easing, context,
                       block);
    return EndStatement(&f);
}

} // namespace

void RegisterEffectStatements() {
    SetStatementHandler("CreateEffect", CreateEffectStatement);
    SetStatementHandler("DrawEffect", DrawEffectStatement);
}

} // namespace q2
