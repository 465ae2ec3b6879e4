#include "updater/oc_message.h"

#include "platform/message_box.h"

namespace q2 {

// The updater has no window of the platform layer (its dialog is GTK's), and none of its boxes has
// an owner: each stands on its own.
int ShowUpdaterMessage(void* owner, const char* caption, const char* text, int style) {
    return plat::ShowMessageBox(nullptr, caption, text, static_cast<uint32_t>(style));
}

} // namespace q2
