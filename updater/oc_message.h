#pragma once

namespace q2 {

// Message-box styles and answers the updater uses.
inline constexpr int kMessageOk = 0x0;
inline constexpr int kMessageAbortRetryIgnore = 0x2;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerAbort = 3;
inline constexpr int kAnswerRetry = 4;
inline constexpr int kAnswerIgnore = 5;

// Shows a Shift-JIS message box and returns the answer. Without a display it is the platform's
// one stderr line and the default button (Abort for the file question; Q2_MESSAGE_BOX_ANSWER
// chooses another).
int ShowUpdaterMessage(void* owner, const char* caption, const char* text, int style);

} // namespace q2
