#include "text/backlog_statements.h"

#include "core/engine.h"
#include "core/text_helpers.h"
#include "scenegraph/render_thread.h"
#include "scripting/argument_scanner.h"
#include "scripting/save_slots.h"
#include "scripting/statement_dispatcher.h"
#include "text/backlog.h"
#include "text/backlog_record.h"
#include "text/voice_tag.h"

namespace q2 {

namespace {

// An absent or empty voice, or one that begins with NULL in any case.
bool names_no_voice(const char* voice) {
    if (!voice || !*voice)
        return true;
    for (int i = 0; i < 4; ++i)
        if ((voice[i] & ~0x20) != "NULL"[i])
            return false;
    return true;
}

} // namespace

const char* SetBacklogStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    const char* text = TakeArgument(&f, ArgumentText);
    const char* voice = TakeArgument(&f, ArgumentText);
    const char* voiceClass = TakeLastArgument(&f, ArgumentText);
    // A system screen's script writes neither the backlog nor the last text.
    if (Core.EngineState.load() == StateSystemScreen)
        return EndStatement(&f);
    // The render thread appends revealed text and draws the backlog under the scene lock.
    LockScene();
    if (!names_no_voice(voice)) {
        char cut[VoiceTagClassSize] = {};
        if (voiceClass)
            CopySjisCut(cut, sizeof cut, voiceClass);
        AppendBacklogVoice(cut, voice);
    }
    if (text && *text) {
        AppendLastText(0);
        for (const char* p = text; *p;) {
            const int length = SjisCharLength(p);
            const auto lead = static_cast<unsigned char>(p[0]);
            const int32_t code = length == 2 ? lead * 256 + static_cast<unsigned char>(p[1]) : lead;
            AppendLastText(code);
            AppendBacklog(code, nullptr);
            p += length;
        }
        AppendBacklog(BacklogLineBreak, nullptr);
    }
    UnlockScene();
    return EndStatement(&f);
}

const char* ClearBacklogStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    LockScene();
    ResetBacklog();
    UnlockScene();
    return EndStatement(&f);
}

} // namespace q2
