#pragma once
#include <string>

// The user's folders as the engine sees them (Shift-JIS text, usable with platform/fs paths).

namespace plat {

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share. 1/0 (no home, or a folder
// name without a Shift-JIS spelling).
int GetApplicationDataFolder(std::string& out);

// $XDG_DOCUMENTS_DIR, else the XDG_DOCUMENTS_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs
// (default ~/.config/user-dirs.dirs), else $HOME/Documents. 1/0 as above.
int GetDocumentsFolder(std::string& out);

} // namespace plat
