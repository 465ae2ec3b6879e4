#include "scripting/save_slots.h"

#include "core/system_settings.h"
#include "platform/fs.h"

#include <cstdio>
#include <string>

namespace q2 {

int MakeSaveFolders(int slot) {
    const std::string root = Settings.SavePath;
    if (root.empty())
        return 0;
    if (!plat::MakeFolders(root) || !plat::MakeFolders(root + "/common") ||
        !plat::MakeFolders(root + "/images"))
        return 0;
    if (slot > 0) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d", slot);
        if (!plat::MakeFolders(root + "/" + name))
            return 0;
    }
    return 1;
}

} // namespace q2
