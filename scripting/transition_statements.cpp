// DrawTransition (a rule-image transition on the nodes of a pattern, with its wait) and SetBlur
// (their afterimage trail).
#include "core/text_helpers.h"
#include "scenegraph/afterimage_trail.h"
#include "scenegraph/transition_channel.h"
#include "scripting/node_statement_frame.h"
#include "scripting/script_context.h"
#include "scripting/script_thread.h"
#include "scripting/statement_dispatcher.h"

namespace q2 {

namespace {

// name T, time P, start P, end P, softness P, easing P, rule T, wait P.
const char* DrawTransitionStatement(ScriptBlock* block, ScriptContext* context,
                                    const char* keyword) {
    StatementFrame frame;
    if (!BeginStatement(&frame, block, context, keyword, nullptr))
        return RefuseStatement(&frame);
    char pattern[ObjectNameSize];
    const bool named = QualifyArgumentName(&frame, TakeArgument(&frame, ArgumentText), pattern);
    const char* time = TakeArgument(&frame, ArgumentPlain);
    const char* start = TakeArgument(&frame, ArgumentPlain);
    const char* end = TakeArgument(&frame, ArgumentPlain);
    const char* softness = TakeArgument(&frame, ArgumentPlain);
    const char* easing = TakeArgument(&frame, ArgumentPlain);
    const char* rule = TakeArgument(&frame, ArgumentText);
    const char* wait = TakeLastArgument(&frame, ArgumentPlain);
    if (named)
        StartTransition(StatementTreeKey(frame), block, pattern, LeadingInteger(time),
                        LeadingInteger(start), LeadingInteger(end), LeadingInteger(softness),
                        easing, rule, wait);
    return EndStatement(&frame);
}

// name T, on P (TRUE in any case, else off), copies P, opacity P, lag P.
const char* SetBlurStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame frame;
    if (!BeginStatement(&frame, block, context, keyword, nullptr))
        return RefuseStatement(&frame);
    char pattern[ObjectNameSize];
    const bool named = QualifyArgumentName(&frame, TakeArgument(&frame, ArgumentText), pattern);
    const char* on = TakeArgument(&frame, ArgumentPlain);
    const char* copies = TakeArgument(&frame, ArgumentPlain);
    const char* opacity = TakeArgument(&frame, ArgumentPlain);
    const char* lag = TakeLastArgument(&frame, ArgumentPlain);
    if (named)
        SetNodeBlur(StatementTreeKey(frame), pattern, IsTrueWord(on) ? 1 : 0,
                    LeadingInteger(copies), LeadingInteger(opacity), LeadingInteger(lag));
    return EndStatement(&frame);
}

} // namespace

void RegisterTransitionStatements() {
    SetStatementHandler("DrawTransition", DrawTransitionStatement);
    SetStatementHandler("SetBlur", SetBlurStatement);
}

} // namespace q2
