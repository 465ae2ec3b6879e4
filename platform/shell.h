#pragma once
#include <string>
#include <string_view>

// The user's folders as the engine sees them (Shift-JIS text, usable with platform/fs paths).

namespace plat {

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share. 1/0 (no home, or a folder
// name without a Shift-JIS spelling).
int GetApplicationDataFolder(std::string& out);

// $XDG_DOCUMENTS_DIR, else the XDG_DOCUMENTS_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs
// (default ~/.config/user-dirs.dirs), else $HOME/Documents. 1/0 as above.
int GetDocumentsFolder(std::string& out);

// Hands the argument to xdg-open (looked up on PATH) as its one argument, never through a shell,
// running in workingFolder when that is not empty (native paths, UTF-8). The child is reaped in
// the background. 1 when it was started.
int OpenWithDesktop(const std::string& argument, const std::string& workingFolder);

// The native path of the mount point of a volume with this label (Shift-JIS), looked for as
// /media/$USER/<label>, /run/media/$USER/<label>, then /mnt/<label>. 1, or 0 when none is
// mounted or the label is not a plain folder name.
int FindMountedVolume(std::string_view label, std::string& mountPoint);

} // namespace plat
