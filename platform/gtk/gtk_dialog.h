#pragma once
// The GTK 3 windows of the updater's dialog and folder browser. Only the updater links this.

namespace plat {

// Makes GTK the backend of platform/folder_dialog.h.
void InstallGtkDialogBackend();

} // namespace plat
