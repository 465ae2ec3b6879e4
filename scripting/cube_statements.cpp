// CreateCube: a cube node over six square pictures of one size; SetFov: the field of view of
// cube nodes.
#include "graphics/image.h"
#include "scenegraph/cube_node.h"
#include "scripting/node_statement_frame.h"
#include "scripting/statement_dispatcher.h"

namespace q2 {
namespace {

const char* CreateCubeStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateCube"))
        return RefuseStatement(&f);
    const char* name = TakeArgument(&f, ArgumentText);
    const char* z = TakeArgument(&f, ArgumentPlain);
    const char* files[CubeFaceCount];
    for (int i = 0; i < CubeFaceCount; ++i)
        files[i] = i + 1 < CubeFaceCount ? TakeArgument(&f, ArgumentText)
                                         : TakeLastArgument(&f, ArgumentText);
    // The faces load in order; the first that is missing, not square or of another size ends
    // the checks.
    Image* faces[CubeFaceCount] = {};
    bool usable = true;
    for (int i = 0; i < CubeFaceCount && usable; ++i) {
        faces[i] = files[i] ? LoadImageByName(files[i]) : nullptr;
        usable =
            faces[i] && faces[i]->width == faces[i]->height && faces[i]->width == faces[0]->width;
    }
    char path[ObjectNameSize];
    if (usable && QualifyArgumentName(&f, name, path))
        CreateCubeNode(faces, StatementNodeArgs(f, path, z, nullptr, nullptr));
    // The cube made its own textures: the loaded pictures are the statement's to free.
    for (Image*& face : faces)
        if (face && face->destroy)
            face->destroy(&face);
    return EndStatement(&f);
}

// SetFov (name, angle): a negative angle does nothing.
const char* SetFovStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    const char* name = TakeArgument(&f, ArgumentText);
    const char* angle = TakeLastArgument(&f, ArgumentPlain);
    const int32_t degrees = LeadingInteger(angle);
    char path[ObjectNameSize];
    if (angle && degrees >= 0 && QualifyArgumentName(&f, name, path))
        SetNodeFov(path, StatementTreeKey(f), degrees);
    return EndStatement(&f);
}

} // namespace

void RegisterCubeStatements() {
    SetStatementHandler("CreateCube", CreateCubeStatement);
    SetStatementHandler("SetFov", SetFovStatement);
}

} // namespace q2
