#include "platform/gtk/gtk_dialog.h"
#include "updater/updater.h"

int main() {
    plat::InstallGtkDialogBackend();
    return q2::UpdaterMain();
}
