/*
 * Runs the CreateSystem script statement: takes a name, a number and a kind word in that order,
 * and starts a typing round when the kind word asks for one; otherwise it ends normally.
 */
#include "scripting/statement_dispatcher.h"
#include "typing/typing_game.h"

namespace q2 {

const char* CreateSystemStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateSystem"))
        return RefuseStatement(&f);
    const char* name = TakeArgument(&f, ArgumentText);
    const char* z = TakeArgument(&f, ArgumentPlain);
    const char* kind = TakeLastArgument(&f, ArgumentText);
    if (IsTypingKindWord(kind))
        StartTypingRound(context, block, f.Creator, name, LeadingInteger(z));
    return EndStatement(&f);
}

} // namespace q2
