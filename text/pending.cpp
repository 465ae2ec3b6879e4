/*
 * Answers the backlog's calls with fixed results and stores no lines; only InitBacklog does work,
 * opening and loading the system ini file and returning 1 when both succeed.
 */
#include "core/file_object.h"
#include "text/backlog.h"

namespace q2 {

int InitBacklog() {
    FileObject ini;
    int loaded = OpenFileObject(&ini, "./system/System.ini") && ini.FileOpLoad(&ini);
    ReleaseFileObject(&ini);
    return loaded ? 1 : 0;
}

int FreeBacklog() { return 0; }

int ResetBacklog() { return 1; }

int OpenBacklog(int32_t) { return 0; }

int IsBacklogVisible() { return 0; }

int BacklogNeedsRedraw() { return 0; }

int BacklogLineCount() { return 0; }

int BacklogScrollOffset() { return 0; }

int AppendBacklog(int32_t, const VoiceTag*) { return 1; }

} // namespace q2
