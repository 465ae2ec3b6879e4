/*
 * Turns the frame of a running statement into input for the node creators and looks up pictures
 * named by an argument. Leading arguments are taken in script order, then joined with the frame's
 * key, folder and creator. A picture lookup may leave the scene locked, so each
 * FindPictureArgument is paired with a ReleasePictureArgument once the picture is no longer used.
 */
#include "scripting/node_statement_frame.h"

#include "scenegraph/node_commands.h"
#include "scenegraph/render_thread.h"
#include "scripting/script_variable.h"

namespace q2 {

int32_t StatementTreeKey(const StatementFrame& frame) {
    return frame.Context ? frame.Context->Id : -1;
}

const char* StatementFolder(const StatementFrame& frame) {
    return frame.Block ? frame.Block->ObjectFolder : nullptr;
}

PlacedNodeArguments TakePlacedNodeArguments(StatementFrame* frame) {
    PlacedNodeArguments placed{};
    placed.Name = TakeArgument(frame, ArgumentText);
    placed.Z = TakeArgument(frame, ArgumentPlain);
    placed.X = TakeArgument(frame, ArgumentPlain);
    placed.Y = TakeArgument(frame, ArgumentPlain);
    return placed;
}

NodeCreateArgs StatementNodeArgs(const StatementFrame& frame, const char* path, const char* z,
                                 const char* x, const char* y) {
    return NodeCreateArgs{StatementTreeKey(frame),
                          path,
                          StatementFolder(frame),
                          frame.Creator,
                          LeadingInteger(z),
                          x,
                          y};
}

// A null argument returns an empty source with no lock taken. A loaded file wins over a node of
// the same name.
PictureSource FindPictureArgument(const StatementFrame& frame, const char* argument, bool markSeen) {
    PictureSource source;
    if (!argument)
        return source;
    source.Picture = LoadImageByName(argument);
    if (source.Picture) {
        source.Owned = true;
        if (markSeen)
            MarkImageSeen(argument);
        return source;
    }
    LockScene();
    // Set before the lookup, so the lock is released even when no node matches and Picture is
    // null.
    source.SceneHeld = true;
    source.Picture = FindNodeImage(argument, StatementFolder(frame), StatementTreeKey(frame));
    return source;
}

void ReleasePictureArgument(PictureSource& source) {
    if (source.Owned && source.Picture && source.Picture->destroy)
        source.Picture->destroy(&source.Picture);
    // The borrowed pointer is dropped before the lock that covers it.
    source.Picture = nullptr;
    source.Owned = false;
    if (source.SceneHeld)
        UnlockScene();
    source.SceneHeld = false;
}

} // namespace q2
