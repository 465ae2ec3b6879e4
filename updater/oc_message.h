#pragma once

#include "platform/message_box.h"

namespace q2 {

// Message-box styles and answers the updater uses.
inline constexpr int kMessageOk = plat::kMbOk;
inline constexpr int kMessageAbortRetryIgnore = plat::kMbAbortRetryIgnore;
inline constexpr int kAnswerOk = plat::kIdOk;
inline constexpr int kAnswerAbort = plat::kIdAbort;
inline constexpr int kAnswerRetry = plat::kIdRetry;
inline constexpr int kAnswerIgnore = plat::kIdIgnore;

// Shows a Shift-JIS message box, top-most whatever the style says, and returns the answer.
// Without a display it is the platform's one stderr line and the default button (Abort for the
// file question; Q2_MESSAGE_BOX_ANSWER chooses another).
int ShowUpdaterMessage(void* owner, const char* caption, const char* text, int style);

} // namespace q2
