#pragma once
// What the node-creating statements share: the context's tree key, the block's folder, the
// leading name, z, x and y arguments and the creator arguments made of them.

#include "graphics/image.h"
#include "scenegraph/node_creation.h"
#include "scripting/statement_dispatcher.h"

namespace q2 {

// The ContextId of the frame's context (-1 without one) and the block's object folder.
int32_t StatementTreeKey(const StatementFrame& frame);
const char* StatementFolder(const StatementFrame& frame);

// The name (text), z, x and y (plain) arguments that most node statements begin with.
struct PlacedNodeArguments {
    const char* Name;
    const char* Z;
    const char* X;
    const char* Y;
};
PlacedNodeArguments TakePlacedNodeArguments(StatementFrame* frame);

// The creator arguments for a node at path: the frame's key, folder and creator statement, z
// as its leading integer, x and y as position texts.
NodeCreateArgs StatementNodeArgs(const StatementFrame& frame, const char* path, const char* z,
                                 const char* x, const char* y);
inline NodeCreateArgs StatementNodeArgs(const StatementFrame& frame, const char* path,
                                        const PlacedNodeArguments& placed) {
    return StatementNodeArgs(frame, path, placed.Z, placed.X, placed.Y);
}

// A picture argument: a file when one of that name loads (Owned: the caller's to destroy or hand
// on), else the picture of a node (borrowed; SceneLock is held from the lookup until the
// release). markSeen records a loaded file as seen.
struct PictureSource {
    Image* Picture = nullptr;
    bool Owned = false;
    bool SceneHeld = false;
};
PictureSource FindPictureArgument(const StatementFrame& frame, const char* argument, bool markSeen);
// Destroys an owned picture that is still Owned and lets go of a held SceneLock.
void ReleasePictureArgument(PictureSource& source);

} // namespace q2
