// The statements that change existing nodes by name pattern: requests, deletion, disabling,
// chips, aliases, anchors, shades, tones, picture replacement and pasting.
#include <cstring>

#include "core/text_helpers.h"
#include "graphics/image.h"
#include "scenegraph/node_commands.h"
#include "scripting/node_statement_frame.h"
#include "scripting/statement_dispatcher.h"

namespace q2 {

namespace {

// The frame of these statements: the node name first, then what each takes.
struct CommandFrame {
    StatementFrame f;
    // Not initialised: it may be read only after QualifyArgumentName has succeeded.
    char Path[ObjectNameSize];
};

// Shows the shape the other handlers here share: begin or refuse, take the arguments in written
// order with the last one through TakeLastArgument, qualify the name, run the command, end the
// statement. The arguments are taken even when the name turns out empty, so only the command is
// skipped.
const char* RequestStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    CommandFrame c;
    // A statement that could not begin leaves through RefuseStatement and never reaches
    // EndStatement.
    if (!BeginStatement(&c.f, block, context, keyword, nullptr))
        return RefuseStatement(&c.f);
    const char* name = TakeArgument(&c.f, ArgumentText);
    const char* word = TakeLastArgument(&c.f, ArgumentText);
    if (QualifyArgumentName(&c.f, name, c.Path))
        SendNodeRequest(c.Path, StatementTreeKey(c.f), word);
    return EndStatement(&c.f);
}

// Delete and Disable: the name alone.
template <int (*Command)(const char*, int32_t)>
const char* NameOnlyStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    // The command is a template argument, not a runtime one, because a registered handler has a
    // fixed signature with no room for it. Each command thus gets a handler function of its own.
    CommandFrame c;
    if (!BeginStatement(&c.f, block, context, keyword, nullptr))
        return RefuseStatement(&c.f);
    const char* name = TakeLastArgument(&c.f, ArgumentText);
    if (QualifyArgumentName(&c.f, name, c.Path))
        Command(c.Path, StatementTreeKey(c.f));
    return EndStatement(&c.f);
}

// The four chip values go on as the texts the script gave, so reading them as numbers is left to
// SetNodeChip.
const char* SetChipStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    CommandFrame c;
    if (!BeginStatement(&c.f, block, context, keyword, nullptr))
        return RefuseStatement(&c.f);
    const char* name = TakeArgument(&c.f, ArgumentText);
    const char* x = TakeArgument(&c.f, ArgumentPlain);
    const char* y = TakeArgument(&c.f, ArgumentPlain);
    const char* width = TakeArgument(&c.f, ArgumentPlain);
    const char* height = TakeLastArgument(&c.f, ArgumentPlain);
    if (QualifyArgumentName(&c.f, name, c.Path))
        SetNodeChip(c.Path, StatementTreeKey(c.f), x, y, width, height);
    return EndStatement(&c.f);
}

const char* SetAliasStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    CommandFrame c;
    if (!BeginStatement(&c.f, block, context, keyword, nullptr))
        return RefuseStatement(&c.f);
    const char* name = TakeArgument(&c.f, ArgumentText);
    const char* alias = TakeLastArgument(&c.f, ArgumentText);
    // The scanner returns null for an empty pair of quotes as well as for a missing argument. Both
    // reach the command as an empty alias.
    if (QualifyArgumentName(&c.f, name, c.Path))
        SetNodeAlias(c.Path, StatementTreeKey(c.f), alias ? alias : "");
    return EndStatement(&c.f);
}

// As with the chip, x and y are handed over as text and not checked here.
const char* SetVertexStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    CommandFrame c;
    if (!BeginStatement(&c.f, block, context, keyword, nullptr))
        return RefuseStatement(&c.f);
    const char* name = TakeArgument(&c.f, ArgumentText);
    const char* x = TakeArgument(&c.f, ArgumentPlain);
    const char* y = TakeLastArgument(&c.f, ArgumentPlain);
    if (QualifyArgumentName(&c.f, name, c.Path))
        SetNodeVertex(c.Path, StatementTreeKey(c.f), x, y);
    return EndStatement(&c.f);
}

// SetShade and SetTone: the word goes first to the command, the pattern second.
template <int (*Command)(const char*, const char*, int32_t)>
const char* WordStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    CommandFrame c;
    if (!BeginStatement(&c.f, block, context, keyword, nullptr))
        return RefuseStatement(&c.f);
    const char* name = TakeArgument(&c.f, ArgumentText);
    // Taken in plain mode, unlike the word of Request: quotes written around it would stay part of
    // the word.
    const char* word = TakeLastArgument(&c.f, ArgumentPlain);
    if (QualifyArgumentName(&c.f, name, c.Path))
        Command(word, c.Path, StatementTreeKey(c.f));
    return EndStatement(&c.f);
}

const char* SetImageStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    CommandFrame c;
    if (!BeginStatement(&c.f, block, context, keyword, nullptr))
        return RefuseStatement(&c.f);
    const char* name = TakeArgument(&c.f, ArgumentText);
    const char* image = TakeLastArgument(&c.f, ArgumentText);
    // Checked before the picture is looked for, so a statement without a usable name loads
    // nothing.
    if (!QualifyArgumentName(&c.f, name, c.Path))
        return EndStatement(&c.f);
    PictureSource source = FindPictureArgument(c.f, image, false);
    // When no picture is found the nodes keep the one they have.
    if (source.Picture) {
        // The command takes a loaded picture in every case, and copies a node's.
        SetNodeImage(c.Path, StatementTreeKey(c.f), source.Picture);
        // Ownership of a loaded picture has passed to the command; left set, the release below
        // would free a picture the nodes now use.
        source.Owned = false;
    }
    ReleasePictureArgument(source);
    return EndStatement(&c.f);
}

const char* SetCompositeStatement(ScriptBlock* block, ScriptContext* context,
                                  const char* keyword) {
    CommandFrame c;
    if (!BeginStatement(&c.f, block, context, keyword, nullptr))
        return RefuseStatement(&c.f);
    const char* name = TakeArgument(&c.f, ArgumentText);
    const char* xText = TakeArgument(&c.f, ArgumentPlain);
    const char* yText = TakeArgument(&c.f, ArgumentPlain);
    const char* image = TakeLastArgument(&c.f, ArgumentText);
    int x = 0;
    int y = 0;
    // The coordinates are converted here, unlike those of the chip. If either is refused, the
    // statement ends before a picture is loaded and nothing is pasted at a default of 0.
    if (!RequiredInteger(xText, &x) || !RequiredInteger(yText, &y) ||
        !QualifyArgumentName(&c.f, name, c.Path))
        return EndStatement(&c.f);
    PictureSource source = FindPictureArgument(c.f, image, false);
    // Pasting does not take the picture over, so Owned stays as it was found and the release below
    // gives back a loaded one. This is the difference from SetImage.
    if (source.Picture)
        SetNodeComposite(c.Path, StatementTreeKey(c.f), x, y, source.Picture);
    // Runs whether or not a picture was found, so every path after the lookup passes through one
    // release.
    ReleasePictureArgument(source);
    return EndStatement(&c.f);
}

} // namespace

// Delete and Disable share one template, SetShade and SetTone another; a further command with the
// same parameters needs only a line here.
void RegisterCommandStatements() {
    SetStatementHandler("Request", RequestStatement);
    SetStatementHandler("Delete", NameOnlyStatement<DeleteNodes>);
    SetStatementHandler("Disable", NameOnlyStatement<DisableNodes>);
    SetStatementHandler("SetChip", SetChipStatement);
    SetStatementHandler("SetAlias", SetAliasStatement);
    SetStatementHandler("SetVertex", SetVertexStatement);
    SetStatementHandler("SetShade", WordStatement<SetNodeShade>);
    SetStatementHandler("SetTone", WordStatement<SetNodeTone>);
    SetStatementHandler("SetImage", SetImageStatement);
    SetStatementHandler("SetComposite", SetCompositeStatement);
}

} // namespace q2
