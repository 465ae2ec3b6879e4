// CreateSound, SetVolume, SetPan, SetFrequency, SetLoop, SetStream and WaitPlay: sound nodes
// made around channels, the settings of the sound nodes a pattern names, and the wait for them.
#include "core/engine.h"
#include "core/text_helpers.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "scenegraph/action_wait.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/sound_node.h"
#include "scripting/node_statement_frame.h"
#include "scripting/script_context.h"
#include "scripting/script_thread.h"
#include "scripting/statement_dispatcher.h"
#include "scripting/wait_statements.h"
#include "sound/sound_channel.h"

namespace q2 {

namespace {

// Takes the name, the kind and the file in script order. The creator keyword starts a normalised
// copy of the statement, which goes to NextArgument with each argument, so all three are taken
// before the frame is handed to StatementNodeArgs.
const char* CreateSoundStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateSound"))
        return RefuseStatement(&f);
    const char* name = TakeArgument(&f, ArgumentText);
    const char* kind = TakeArgument(&f, ArgumentPlain);
    const char* file = TakeLastArgument(&f, ArgumentText);
    char path[ObjectNameSize];
    // The name is settled before a channel exists, so a name that cannot be qualified leaves no
    // channel behind without an owner.
    if (!QualifyArgumentName(&f, name, path))
        return EndStatement(&f);
    SoundChannel* channel = CreateSoundChannel(kind, file);
    if (channel) // the creator owns the channel from here on, also when it fails
        CreateSoundNode(channel, StatementNodeArgs(f, path, "0", nullptr, nullptr));
    return EndStatement(&f);
}

using NodeSetting = int (*)(const char*, int32_t, const char*, int32_t, const char*);

// The shared body of the three settings that run over a time. The script gives name, time, value,
// easing, but the setting function takes the value before the time; keep both orders in mind when
// changing either. Value and easing go on as text, for the setting function to read.
const char* FadedSetting(ScriptBlock* block, ScriptContext* context, const char* keyword,
                         NodeSetting setting) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    const char* name = TakeArgument(&f, ArgumentText);
    const char* timeText = TakeArgument(&f, ArgumentPlain);
    const char* value = TakeArgument(&f, ArgumentPlain);
    const char* easing = TakeLastArgument(&f, ArgumentPlain);
    int time = 0;
    char pattern[ObjectNameSize];
    // A time that is not an integer drops the whole setting instead of counting as 0, and the
    // statement is still stepped over.
    if (RequiredInteger(timeText, &time) && QualifyArgumentName(&f, name, pattern))
        setting(pattern, StatementTreeKey(f), value, time, easing);
    return EndStatement(&f);
}

const char* SetVolumeStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    return FadedSetting(block, context, keyword, SetNodeVolume);
}

const char* SetPanStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    return FadedSetting(block, context, keyword, SetNodePan);
}

const char* SetFrequencyStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    return FadedSetting(block, context, keyword, SetNodeFrequency);
}

// The count is passed on as text, unlike the position of SetStream, so its reading is left to
// SetNodeLoop.
const char* SetLoopStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    const char* name = TakeArgument(&f, ArgumentText);
    const char* count = TakeLastArgument(&f, ArgumentPlain);
    char pattern[ObjectNameSize];
    if (QualifyArgumentName(&f, name, pattern))
        SetNodeLoop(pattern, StatementTreeKey(f), count);
    return EndStatement(&f);
}

// The position goes through LeadingInteger, so an absent or non-numeric one becomes 0 and the
// setting is still made.
const char* SetStreamStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    const char* name = TakeArgument(&f, ArgumentText);
    const char* position = TakeLastArgument(&f, ArgumentPlain);
    char pattern[ObjectNameSize];
    if (QualifyArgumentName(&f, name, pattern))
        SetNodeStream(pattern, StatementTreeKey(f), LeadingInteger(position));
    return EndStatement(&f);
}

// Absent, NULL... or TRUE: no limit (-1); else the leading integer in ms.
int32_t WaitLimit(const char* text) {
    // The null test has to come first, as the text is dereferenced right after it. NULL matches as
    // a prefix, TRUE only as a whole word.
    if (!text || !*text || IsNullWord(text) || IsTrueWord(text))
        return -1;
    // A negative number becomes 0, since the caller reads any negative limit as no limit: "2500"
    // gives 2500, "-5" gives 0. Text without digits gives 0 too.
    const int32_t limit = LeadingInteger(text);
    return limit < 0 ? 0 : limit;
}

bool Interrupted() {
    return Core.QuitFlag.load() != 0 || ScriptStopRequested() != 0 ||
           !IsRunningState(Core.EngineState.load());
}

// The length of one wait step: the current frame time divided by the play speed, so 16 ms become 8
// at factor 2 and 32 at factor 0.5. The result is at least 1, which keeps the step from becoming a
// zero timeout.
uint32_t FrameWaitMs() {
    const ScreenRecord& screen = Screen();
    const double factor = CurrentSpeedFactor();
    int32_t frame = screen.FrameTimes[screen.FrameRateIndex % FrameTableSize];
    if (frame <= 0)
        frame = 16;
    const double ms = factor > 0 ? frame / factor : frame;
    return ms < 1 ? 1 : static_cast<uint32_t>(ms);
}

// Re-tests the nodes once a frame until none of them plays, the limit (play-speed-scaled ms)
// passes, the block's event interrupts it or the engine leaves the running states. The time a
// system screen holds the wait does not count toward the limit.
void WaitForPlayEnd(const char* pattern, int32_t key, ScriptBlock* block, int32_t limit) {
    // Only a wait that began in the running state is held by a system screen. One that began on
    // such a screen goes on testing its nodes, or it would hold itself for as long as the screen
    // stays.
    const int32_t entryState = Core.EngineState.load();
    uint32_t start = plat::TimeMs();
    while (!Interrupted()) {
        if (entryState == StateRunning && Core.EngineState.load() == StateSystemScreen) {
            const uint32_t held = plat::TimeMs();
            while (Core.EngineState.load() == StateSystemScreen && !Interrupted())
                ScriptWait(WaitQuit | WaitStateChanged, plat::kNoHandle, HoldStepMs);
            // Quitting and loading end the wait here, before the node clocks are touched.
            if (Core.QuitFlag.load() || Core.EngineState.load() == StateLoading)
                return;
            ResetNodeClocks();
            // Moves the start forward by the time held: with start 1000 and a hold from 4000 to
            // 9000 it becomes 6000, so at 9500 the wait counts 3500 ms, 3000 before the hold and
            // 500 after it.
            start += plat::TimeMs() - held;
            continue;
        }
        // The scene lock covers just the count and is given back before the wait below, which
        // would otherwise keep every other user of the lock out for a whole step.
        LockScene();
        const int playing = CountPlayingNodes(pattern, key);
        UnlockScene();
        if (playing == 0)
            return;
        // Real time is scaled by the current speed: 1500 ms at factor 2 meet a limit of 3000. A
        // limit of 0 is met on the first pass, so the nodes are tested once and the wait ends.
        if (limit >= 0 && static_cast<uint32_t>((plat::TimeMs() - start) * CurrentSpeedFactor()) >=
                              static_cast<uint32_t>(limit))
            return;
        const plat::Handle event = block ? block->Event : plat::kNoHandle;
        const uint32_t woke = ScriptWait(WaitQuit | WaitStateChanged, event, FrameWaitMs());
        if (woke == WaitExtraHandle) {
            // The event has done its work with this wait; left set, it could end the next wait on
            // it at once.
            plat::ResetEvent(event);
            return;
        }
        // A zero result gets a short sleep, so that a run of immediate returns cannot turn the
        // loop into a busy one.
        if (woke == 0)
            plat::SleepMs(1);
    }
}

} // namespace

// The frames go on being drawn after the wait, until a later statement pauses them.
const char* WaitPlayStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    const char* name = TakeArgument(&f, ArgumentText);
    const char* limitText = TakeLastArgument(&f, ArgumentPlain);
    char pattern[ObjectNameSize];
    if (!QualifyArgumentName(&f, name, pattern))
        return EndStatement(&f);
    // Comes after the name check, so a refused name leaves the rendering as it was, and before the
    // wait, so that it is in force while the script thread is blocked.
    SwitchRenderForWait(1, block);
    WaitForPlayEnd(pattern, StatementTreeKey(f), block, WaitLimit(limitText));
    return EndStatement(&f);
}

// SetStatementHandler compares case and all and ignores an unknown keyword, so each name must be
// spelled as in the statement table.
void RegisterSoundStatements() {
    SetStatementHandler("CreateSound", CreateSoundStatement);
    SetStatementHandler("SetVolume", SetVolumeStatement);
    SetStatementHandler("SetPan", SetPanStatement);
    SetStatementHandler("SetFrequency", SetFrequencyStatement);
    SetStatementHandler("SetLoop", SetLoopStatement);
    SetStatementHandler("SetStream", SetStreamStatement);
}

} // namespace q2
