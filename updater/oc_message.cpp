#include "updater/oc_message.h"

namespace q2 {

// The updater has no window of the platform layer (its dialog is GTK's), and none of its boxes has
// an owner: each stands on its own, top-most, so that neither the dialog nor another program's
// window hides it.
int ShowUpdaterMessage(void* owner, const char* caption, const char* text, int style) {
    return plat::ShowMessageBox(nullptr, caption, text,
                                static_cast<uint32_t>(style) | plat::kMbTopMost);
}

} // namespace q2
