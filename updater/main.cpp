#include "platform/fs.h"
#include "platform/gtk/gtk_dialog.h"
#include "updater/updater.h"

int main() {
    // A copy beyond the limit on the size of files fails as a write and is reported as one.
    plat::IgnoreFileSizeLimitSignal();
    plat::InstallGtkDialogBackend();
    return q2::UpdaterMain();
}
