#include "updater/oc_message.h"

#include "platform/message_box.h"

namespace q2 {

int ShowUpdaterMessage(void* owner, const char* caption, const char* text, int style) {
    return plat::ShowMessageBox(owner, caption, text, static_cast<uint32_t>(style));
}

} // namespace q2
