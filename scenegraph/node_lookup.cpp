#include <cstdio>
#include <cstring>

#include "graphics/sprite.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/scene_node.h"

namespace q2 {

namespace {

Image* picture_of(const SceneNode* node) {
    if (!node)
        return nullptr;
    if (node->Sprite && node->Sprite->Picture)
        return node->Sprite->Picture;
    return node->Image;
}

} // namespace

Image* FindNodeImage(const char* path, const char* folder, int32_t key) {
    if (!path || !*path)
        return nullptr;
    if (key == -1) {
        for (NodeTree* tree = &FirstNodeTree; tree; tree = tree->Next) {
            if (tree->Key == -1)
                continue;
            SceneNode* node = FindNodeByPath(tree->Root.FirstChild, path);
            if (node && (node->Sprite || node->Image))
                return picture_of(node);
        }
        return nullptr;
    }
    if (path[0] == '@')
        return picture_of(FindNodeByAlias(path + 1));
    if (folder && folder[0] == 1)
        ++folder;
    char joined[2 * NodeNameSize];
    if (folder && *folder) {
        const int n = std::snprintf(joined, sizeof joined, "%s/%s", folder, path);
        if (n < 0 || n >= static_cast<int>(sizeof joined))
            return nullptr; // never a cut name that could be another node's
        path = joined;
    }
    return picture_of(FindNodeByPath(FindTreeFirstNode(key), path));
}

} // namespace q2
