#include "updater/oc_message.h"

#include <cstdlib>
#include <cstring>

#include "platform/message_box.h"

namespace q2 {

int ShowUpdaterMessage(void* owner, const char* caption, const char* text, int style) {
    if (style != kMessageAbortRetryIgnore)
        return plat::ShowMessageBox(owner, caption, text, static_cast<uint32_t>(style));
    // The platform's boxes offer OK, OK/Cancel and Yes/No(/Cancel): the question is shown with
    // OK (Abort) and Cancel (Ignore); the answer for tests comes from the environment.
    int shown = plat::ShowMessageBox(owner, caption, text, plat::kMbOkCancel | plat::kMbIconError);
    const char* answer = std::getenv("Q2_UPDATER_FILE_ANSWER");
    if (answer && std::strcmp(answer, "ignore") == 0)
        return kAnswerIgnore;
    if (answer && std::strcmp(answer, "abort") == 0)
        return kAnswerAbort;
    return shown == plat::kIdCancel ? kAnswerIgnore : kAnswerAbort;
}

} // namespace q2
