#include "core/file_object.h"
#include "text/backlog.h"
#include "text/text_object.h"
#include "text/text_settings.h"
#include "text/wait_icon.h"

namespace q2 {

int InitBacklog() {
    FileObject ini;
    int loaded = OpenFileObject(&ini, "./system/System.ini") && ini.FileOpLoad(&ini);
    ReleaseFileObject(&ini);
    return loaded ? 1 : 0;
}

int FreeBacklog() { return 0; }

int ResetBacklog() { return 1; }

int LoadTextSettings() { return 1; }

int SetTextInterval(int interval) { return interval >= 0 ? 1 : 0; }

int RubyHeight(int) { return 10; }

int OpenBacklog(int32_t) { return 0; }

int IsBacklogVisible() { return 0; }

int BacklogNeedsRedraw() { return 0; }

int BacklogLineCount() { return 0; }

int BacklogScrollOffset() { return 0; }

void ClearWaitIconStates() {}

int StepWaitIcon() { return 0; }

int DrawWaitIcon() { return 0; }

TextObject* LayoutText(const char*, Sprite*) { return nullptr; }

int MeasureText(const char*, int32_t*, int32_t*, int32_t, int32_t) { return 0; }

int FreeTextObject(TextObject** text) { return text && *text ? 1 : 0; }

} // namespace q2
