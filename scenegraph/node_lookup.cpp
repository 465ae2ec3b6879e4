#include "graphics/sprite.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/scene_node.h"
#include "scripting/argument_scanner.h"

namespace q2 {

namespace {

// The node's picture, handed out: whoever asks may show it beside the node.
Image* picture_of(const SceneNode* node) {
    if (!node)
        return nullptr;
    Image* picture = node->Sprite && node->Sprite->Picture ? node->Sprite->Picture : node->Image;
    LendPicture(picture);
    return picture;
}

} // namespace

Image* FindNodeImage(const char* path, const char* folder, int32_t key) {
    if (!path || !*path)
        return nullptr;
    if (key != -1 && path[0] == '@')
        return picture_of(FindNodeByAlias(path + 1));
    if (folder && folder[0] == 1)
        ++folder;
    // Qualified and cut as the node's creation qualified and cut its name, so a name too long
    // for the field finds the node it made.
    char qualified[ObjectNameSize];
    if (!QualifyObjectName(path, key == -1 ? nullptr : folder, qualified))
        return nullptr;
    if (key == -1) {
        for (NodeTree* tree = &FirstNodeTree; tree; tree = tree->Next) {
            if (tree->Key == -1)
                continue;
            SceneNode* node = FindNodeByPath(tree->Root.FirstChild, qualified);
            if (node && (node->Sprite || node->Image))
                return picture_of(node);
        }
        return nullptr;
    }
    return picture_of(FindNodeByPath(FindTreeFirstNode(key), qualified));
}

} // namespace q2
