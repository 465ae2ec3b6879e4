#include "scripting/node_statement_frame.h"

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

} // namespace q2
