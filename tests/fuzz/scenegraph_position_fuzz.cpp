// The position grammar over arbitrary x and y texts (split at the first NUL byte), against a
// parent with a picture and a child with and without one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "graphics/image.h"
#include "graphics/sprite.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/view_region.h"

using namespace q2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Image* picture = [] {
        InitScreenRegion();
        return CreateImage(300, 200, 0, 255);
    }();
    static Sprite sprite{};
    sprite.Picture = picture;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string x = input.substr(0, split);
    const std::string y = split == std::string::npos ? std::string("0") : input.substr(split + 1);
    static SceneNode parent, child;
    std::memset(&parent, 0, sizeof parent);
    std::memset(&child, 0, sizeof child);
    parent.X = 100;
    parent.Y = 50;
    parent.Propagate = 1;
    parent.Sprite = &sprite;
    parent.ViewRegion = &ScreenRegion;
    child.Parent = &parent;
    child.ViewRegion = &ScreenRegion;
    for (Sprite* own : {static_cast<Sprite*>(nullptr), &sprite}) {
        child.Sprite = own;
        const int ok = ParseNodePosition(x.c_str(), y.c_str(), &child);
        // An empty text is never a position.
        if ((ok != 0 && ok != 1) || (ok && (x.empty() || y.empty())))
            __builtin_trap();
    }
    return 0;
}
