#include "scripting/control_statements.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/engine.h"
#include "core/input_events.h"
#include "core/text_helpers.h"
#include "core/wait_list.h"
#include "core/windows.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "scenegraph/buttons.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/render_thread.h"
#include "scripting/argument_scanner.h"
#include "scripting/expression.h"
#include "scripting/script_loader.h"
#include "scripting/script_thread.h"
#include "scripting/script_variable.h"
#include "scripting/statement_dispatcher.h"

namespace q2 {

namespace {

constexpr int TargetSize = 512;
constexpr int DebugMessageSize = 256;

bool ends_control_keyword(const char* p) {
    char c = *p;
    return c == ' ' || c == '\t' || c == '(' || c == ';' || c == '{' || c == '\r' || c == '\n' ||
           static_cast<unsigned char>(c) == 0x81;
}

bool ends_word_run(const char* p) {
    return *p == 0 || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || IsFullWidthSpace(p);
}

// The run of bytes from p up to a blank, TAB, full-width space, CR, LF or the end.
const char* word_run_end(const char* p) {
    while (!ends_word_run(p))
        ++p;
    return p;
}

const char* skip_blanks_only(const char* p) {
    for (;;) {
        if (*p == ' ' || *p == '\t')
            ++p;
        else if (IsFullWidthSpace(p))
            p += 2;
        else
            return p;
    }
}

// The target word of a call or shift: file and block parts, the cursor after it.
struct Target {
    char file[TargetSize];
    char block[TargetSize];
    bool hasFile;
};

const char* read_target(const char* p, Target* target, bool stripAll, bool split) {
    target->file[0] = target->block[0] = 0;
    target->hasFile = false;
    p = SkipScriptBlanks(p);
    const char* start = p;
    const char* end = word_run_end(p);
    const char* after = SkipScriptBlanks(end);
    if (stripAll) {
        while (end > start && (end[-1] == ';' || end[-1] == '}' || end[-1] == '/'))
            --end;
    } else if (end > start && end[-1] == ';') {
        --end;
    }
    int length = static_cast<int>(end - start);
    if (length >= TargetSize)
        length = TargetSize - 1;
    char word[TargetSize];
    std::memcpy(word, start, static_cast<size_t>(length));
    word[length] = 0;
    if (split) {
        target->hasFile = true;
        if (char* arrow = std::strstr(word, "->")) {
            *arrow = 0;
            std::snprintf(target->block, TargetSize, "%s", arrow + 2);
        }
        std::snprintf(target->file, TargetSize, "%s", word);
    } else {
        std::snprintf(target->block, TargetSize, "%s", word);
    }
    return after;
}

ScriptBlock* find_block(ScriptContext* context, BlockKind kind, const char* name, int fileIndex) {
    if (!context || !name || !*name)
        return nullptr;
    for (ScriptBlock* b = &context->FirstBlock; b; b = b->NextBlock) {
        if (!b->InUse || b->Kind != kind || std::strcmp(b->BlockName, name) != 0)
            continue;
        if (fileIndex >= 0 && b->FileIndex != fileIndex)
            continue;
        return b;
    }
    return nullptr;
}

// A block whose own process thread is alive runs (or may run) there.
bool run_by_process_thread(const ScriptBlock* target) {
    return target->ProcessThread != plat::kNoHandle && plat::IsThreadAlive(target->ProcessThread);
}

// A block a call must not enter: the calling block or one of its callers, a block waiting
// for its own callee, one linked as a callee already, or one a live process thread runs.
bool is_busy(const ScriptBlock* target, const ScriptBlock* block) {
    for (const ScriptBlock* b = block; b; b = b->Caller)
        if (b == target)
            return true;
    if (run_by_process_thread(target))
        return true;
    return target->Caller != nullptr || target->State == BlockCallPending;
}

// The group node of a scene or cut under the folder of the block it returns to; the program
// quits when it cannot be made.
void make_group_node(ScriptBlock* target, const char* returnFolder, ScriptContext* context) {
    char creator[CreatorStatementSize];
    bool ok = QualifyObjectName(target->BlockName, returnFolder, target->ObjectFolder) != 0;
    if (ok) {
        int n = std::snprintf(creator, sizeof creator, "CreateName(\"%s\");", target->BlockName);
        ok = n > 0 && n < static_cast<int>(sizeof creator) &&
             CreateNameNode(target->ObjectFolder, creator, context ? context->Id : -1,
                            returnFolder ? returnFolder : "");
    }
    if (!ok)
        RequestQuit();
}

const char* exec_call_chapter(ScriptBlock* block, const char* p, ScriptContext* context) {
    Target t;
    p = read_target(p, &t, true, true);
    if (!context)
        return p;
    if (t.file[0] != '@') {
        if (!t.file[0])
            return p;
        ScriptContext* called = LoadScriptContext(t.file, t.block[0] ? t.block : "main", context);
        if (!called)
            return p;
        context->CalledContext = called;
        if (called->EntryBlock)
            called->EntryBlock->DeleteObjectsAtEnd = 1;
        called->CallerContext = context;
        context->Running.store(0);
        called->Running.store(1);
        block->State = BlockCallPending;
        return p;
    }
    if (!t.block[0])
        return p;
    ScriptBlock* target = find_block(context, BlockKindChapter, t.block, -1);
    if (!target || is_busy(target, block))
        return p;
    target->DeleteObjectsAtEnd = 1;
    LinkCallee(block, target);
    return p;
}

// The scene of call_scene and shift_scene: in a freshly added copy of the file, or with '@'
// in the calling block's file.
ScriptBlock* find_scene_target(ScriptBlock* block, ScriptContext* context, const Target& t) {
    const char* name = t.block[0] ? t.block : "Main";
    int fileIndex = block->FileIndex;
    if (t.file[0] != '@') {
        if (!t.file[0])
            return nullptr;
        fileIndex = AddScriptFile(t.file, context);
        if (fileIndex < 0)
            return nullptr;
    }
    return find_block(context, BlockKindScene, name, fileIndex);
}

const char* exec_call_scene(ScriptBlock* block, const char* p, ScriptContext* context) {
    Target t;
    p = read_target(p, &t, true, true);
    if (!context)
        return p;
    ScriptBlock* target = find_scene_target(block, context, t);
    if (!target || is_busy(target, block))
        return p;
    LinkCallee(block, target);
    target->DeleteObjectsAtEnd = 1;
    make_group_node(target, block->ObjectFolder, context);
    return p;
}

const char* exec_call_cut(ScriptBlock* block, const char* p, ScriptContext* context,
                          bool ownFolder) {
    Target t;
    p = read_target(p, &t, true, false);
    ScriptBlock* target = find_block(context, BlockKindCut, t.block, block->FileIndex);
    if (!target || is_busy(target, block))
        return p;
    LinkCallee(block, target);
    if (ownFolder) {
        target->DeleteObjectsAtEnd = 1;
        make_group_node(target, block->ObjectFolder, context);
    } else {
        target->DeleteObjectsAtEnd = 0;
        std::memcpy(target->ObjectFolder, block->ObjectFolder, ObjectFolderSize);
    }
    return p;
}

const char* exec_shift(ScriptBlock* block, const char* p, ScriptContext* context, bool scene) {
    Target t;
    p = read_target(p, &t, false, scene);
    if (!context)
        return p;
    ScriptBlock* target = scene ? find_scene_target(block, context, t)
                                : find_block(context, BlockKindCut, t.block, block->FileIndex);
    if (!target || target == block || (target->Caller && target->Caller != block) ||
        target->State == BlockCallPending || run_by_process_thread(target))
        return p;
    ScriptBlock* returnTo = block->Caller;
    block->Callee = target;
    target->Caller = returnTo;
    block->Caller = nullptr;
    block->State = BlockDone;
    target->ResumePos = target->BodyStart;
    target->Cursor = target->BodyStart;
    target->State = BlockRunning;
    if (block->ObjectFolder[0])
        DeleteNodes(block->ObjectFolder, context->Id);
    target->DeleteObjectsAtEnd = 1;
    make_group_node(target, returnTo ? returnTo->ObjectFolder : "", context);
    return p;
}

const char* exec_break(ScriptBlock* block, const char* p) {
    bool whileOpen = block->WhileCondition != nullptr;
    bool selectOpen = block->SelectStart != nullptr;
    if (whileOpen && selectOpen) {
        if (block->WhileCondition > block->SelectStart)
            selectOpen = false;
        else
            whileOpen = false;
    }
    if (whileOpen) {
        const char* end = block->WhileEnd;
        block->WhileCondition = nullptr;
        block->WhileEnd = nullptr;
        return end ? end : p;
    }
    if (selectOpen) {
        const char* end = block->SelectEnd;
        block->SelectStart = nullptr;
        block->SelectEnd = nullptr;
        SetCursorId(plat::CursorArrow);
        return end ? end : p;
    }
    return p;
}

const char* exec_return(ScriptBlock* block) {
    block->WhileCondition = block->WhileEnd = nullptr;
    block->SelectStart = block->SelectEnd = nullptr;
    SetCursorId(plat::CursorArrow);
    return block->BodyEnd;
}

// The argument of wait and debugmessage: the run after the blanks, its final ';' dropped.
const char* literal_argument(const char* p, const char** start, int* length) {
    p = skip_blanks_only(p);
    const char* end = word_run_end(p);
    *start = p;
    *length = static_cast<int>(end - p);
    if (*length > 0 && end[-1] == ';')
        --*length;
    return end;
}

const char* exec_wait(ScriptBlock* block, const char* p) {
    const char* start = nullptr;
    int length = 0;
    const char* after = literal_argument(p, &start, &length);
    char number[32];
    if (length <= 0 || length >= static_cast<int>(sizeof number))
        return after;
    std::memcpy(number, start, static_cast<size_t>(length));
    number[length] = 0;
    if (!IsIntegerText(number))
        return after;
    block->Cursor = after;
    WaitScriptTime(block, std::atoi(number));
    return after;
}

const char* exec_while(ScriptBlock* block, const char* p) {
    // A loop entered anew starts its selects afresh.
    block->ChosenSelect = nullptr;
    const char* condition = SkipScriptBlanks(p);
    const char* end = FindBlockEnd(condition);
    block->Cursor = condition;
    int value = RunExpressionStatement(block);
    if (!end)
        return block->Cursor;
    if (value == 0)
        return end;
    // The condition was evaluated for this pass; the loop range evaluates it at each '}'.
    block->WhileCondition = condition;
    block->WhileEnd = end;
    return block->Cursor;
}

constexpr int32_t kSelectResetCodes[] = {
    InputEnter, InputLeftDown, InputLeftUp, InputEnterUp, InputWheelUp,  InputWheelDown, InputLeft,
    InputRight, InputUp,       InputDown,   InputPageUp,  InputPageDown, InputEnd,       InputHome,
};

void reset_select_inputs() {
    for (int32_t code : kSelectResetCodes)
        if (plat::Handle h = GetInputEvent(code); h != plat::kNoHandle)
            plat::ResetEvent(h);
    plat::ResetEvent(ClickNotedEvent());
}

// The wake-up of a click noted in the press record, among the select's wait reasons.
constexpr uint32_t SelectClickNoted = 0x8000;

void reset_engine_events() {
    for (plat::Handle h : {Core.StateChangedEvent.load(), Core.SystemVariableEvent.load()})
        if (h != plat::kNoHandle)
            plat::ResetEvent(h);
}

void note_cursor(ScriptBlock* block) {
    GetGameCursorPos(WindowState.GameWindow, &block->SelectMouseX, &block->SelectMouseY);
    block->LookPointerX = block->SelectMouseX;
    block->LookPointerY = block->SelectMouseY;
}

// A press the select counts as its own: one made while it was open, or one made while its chosen
// case ran that nothing used up (the case's text or key wait, another select).
bool counts_for_select(const Press& press, const ScriptBlock* block) {
    return PressAfter(press.Serial, block->OpenedAfterPress) || !press.Taken;
}

void test_where(ScriptBlock* block, PicturePoint at) {
    block->SelectMouseX = at.X;
    block->SelectMouseY = at.Y;
}

// The held flag the select's buttons are tested with, and where they are tested. A press of its
// own that came since the block last looked is ButtonFreshPress, tested where it went down, or,
// let go again already, ButtonFreshClick, which presses where it went down and clicks where it
// came up in the same test. The press the select follows is ButtonHeldDown while held, tested
// where the UI thread last had the pointer (the press's own point until a move was handled: the
// pointer a script reads runs ahead of the messages handled, and a quick hand has left by then);
// the first look that sees it up tests where it came up. Any other press held (one from before
// the select, one used up) is ButtonHeldElsewhere. Every other look tests where the pointer is.
ButtonHeldFlag look_at_presses(ScriptBlock* block, ButtonHeldFlag heldBefore) {
    if (!block->PressesSeen) {
        // A select restored from a slot, open already: it counts the presses from now on.
        block->SeenPresses = block->OpenedAfterPress = MarkPresses().Serial;
        block->FollowedPress = 0;
    }
    Press got[PressesPerLook];
    PressMark mark{block->SeenPresses};
    const int n = NewPresses(&mark, PressClick, got, PressesPerLook);
    const int heldNow = IsInputHeld();
    block->PressesSeen = 1;
    block->SeenPresses = mark.Serial;
    for (int i = n - 1; i >= 0; --i) {
        if (!counts_for_select(got[i], block))
            continue;
        block->FollowedPress = got[i].Serial;
        test_where(block, got[i].Down);
        if (!got[i].Released)
            return ButtonFreshPress;
        // A scroll bar takes the press as held now and its release at the next look.
        block->ReleasePending = 1;
        return ButtonFreshClick;
    }
    Press followed{};
    if (block->FollowedPress && FindPress(block->FollowedPress, &followed)) {
        if (!followed.Released) {
            test_where(block, followed.At);
            return ButtonHeldDown;
        }
        if (OwnPressDown(heldBefore)) {
            test_where(block, followed.Up);
            return ButtonNotHeld;
        }
    }
    return heldNow ? ButtonHeldElsewhere : ButtonNotHeld;
}

// The select at the keyword starts again after one of its cases ran: the loop around it brought
// the cursor back with nothing between that began a select or a loop afresh.
bool select_starts_again(const ScriptBlock* block, const char* keyword) {
    return block->PressesSeen && block->ChosenSelect == keyword && block->WhileCondition &&
           block->WhileEnd && block->WhileCondition < keyword && keyword < block->WhileEnd;
}

// The input events the select wakes on, after the engine's three events and before the block's
// event, the script event and the click note.
constexpr int32_t SelectWaitCodes[] = {InputActivity, InputEnter,   InputLeftDown,  InputLeftUp,
                                       InputEnterUp,  InputWheelUp, InputWheelDown, InputLeft,
                                       InputRight,    InputUp,      InputDown,      InputPageUp,
                                       InputPageDown, InputEnd,     InputHome};
constexpr int SelectWaitHandles = 3 + static_cast<int>(std::size(SelectWaitCodes)) + 3;

void select_wait(ScriptBlock* block, ScriptContext* context) {
    reset_engine_events();
    plat::ResetEvent(block->Event);
    plat::ResetEvent(ScriptEvent());
    SwitchRenderForWait(1, block);
    WaitList<SelectWaitHandles> waits;
    waits.Add(Core.QuitEvent.load(), WaitQuit);
    waits.Add(Core.StateChangedEvent.load(), WaitStateChanged);
    waits.Add(Core.SystemVariableEvent.load(), WaitSystemVariable);
    for (int32_t code : SelectWaitCodes)
        waits.Add(GetInputEvent(code), static_cast<uint32_t>(code));
    waits.Add(block->Event, 0);
    waits.Add(ScriptEvent(), 0);
    // A click is looked at as soon as the UI thread has noted its press or its release: its
    // input event comes only after the scene has had the code.
    waits.Add(ClickNotedEvent(), SelectClickNoted);
    // A move since the last look counts as input. Compared only now, after the render switch
    // (which may wait a frame for the scene lock): a move meanwhile may have had its event taken
    // again by the cursor thread.
    int x = 0;
    int y = 0;
    GetGameCursorPos(WindowState.GameWindow, &x, &y);
    if (block->LookPointerX != -1 && (x != block->LookPointerX || y != block->LookPointerY))
        plat::SetEvent(GetInputEvent(InputActivity));
    block->SelectMouseX = block->SelectMouseY = -1;
    block->LookPointerX = block->LookPointerY = -1;
    // The lasting state is re-read after the resets, so a change just before them counts.
    bool settled = block->ReleasePending || Core.QuitFlag.load() ||
                   !IsRunningState(Core.EngineState.load()) || ScriptStopRequested() ||
                   block->State != BlockRunning || (context && !context->Running.load());
    uint32_t why = 0;
    if (!settled && waits.Count > 0) {
        const int r = waits.Wait(plat::kInfinite);
        if (r >= 0)
            why = waits.Reasons[r];
    }
    note_cursor(block);
    if (why == WaitQuit || why == WaitStateChanged || why == WaitSystemVariable) {
        SetCursorId(plat::CursorArrow);
        if (why == WaitSystemVariable && Core.EngineState.load() == StateSystemScreen &&
            block->RunMode != RunModeProcess && block->Kind != BlockKindAnonymous)
            SetRenderActive(0);
    } else if (why == static_cast<uint32_t>(InputActivity)) {
        ScriptWait(WaitQuit | WaitStateChanged, plat::kNoHandle, 16);
    } else if (why == static_cast<uint32_t>(InputEnter) ||
               why == static_cast<uint32_t>(InputLeftDown)) {
        ScriptWait(WaitQuit | WaitStateChanged, plat::kNoHandle, 4);
    }
    block->ReleasePending = 0;
    // Reset before the look: a release coming after the look still sets its event for the next
    // wait, where between the two it was cleared and the press never ended until the next input.
    reset_engine_events();
    reset_select_inputs();
    block->HeldAtSelect = look_at_presses(block, block->HeldAtSelect);
}

const char* exec_select(ScriptBlock* block, const char* keyword, const char* p,
                        ScriptContext* context) {
    if (!block->SelectStart)
        block->SelectStart = keyword;
    const char* open = std::strchr(p, '{');
    if (!open) {
        block->SelectStart = nullptr;
        return p;
    }
    if (!block->SelectEnd) {
        const char* end = FindBlockEnd(open);
        if (!end) {
            block->SelectStart = nullptr;
            return p;
        }
        block->SelectEnd = end;
        // Starting again, the select still sees the presses made after its last look while the
        // chosen case ran (a click on a shown button meanwhile); a select started anew none
        // made before it, such as the click that showed its buttons.
        const bool again = select_starts_again(block, block->SelectStart);
        block->ChosenSelect = nullptr;
        const uint32_t newest = MarkPresses().Serial;
        if (!again) {
            block->PressesSeen = 1;
            block->SeenPresses = newest;
            block->FollowedPress = 0;
            block->ChosenByPress = 0;
        }
        // Started again, it goes on following its press still held (a bar's drag goes on); its
        // buttons start afresh, so that press presses none of them again.
        block->OpenedAfterPress = newest;
        block->ReleasePending = 0;
        ClearCurrentButton();
        ResetButtonHover();
        reset_select_inputs();
        note_cursor(block);
        block->HeldAtSelect = look_at_presses(block, ButtonNotHeld);
        return open;
    }
    select_wait(block, context);
    return open;
}

const char* exec_case(ScriptBlock* block, const char* p, ScriptContext* context) {
    p = SkipScriptBlanks(p);
    char label[ExpressionTextSize] = {};
    if (*p == '"') {
        const char* end = std::strchr(p + 1, '"');
        if (!end)
            end = p + std::strlen(p);
        int length = static_cast<int>(end - p - 1);
        if (length > 0 && length < ExpressionTextSize) {
            std::memcpy(label, p + 1, static_cast<size_t>(length));
            label[length] = 0;
        }
        p = *end ? end + 1 : end;
    } else {
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != ':' && *p != ';' && *p != '{' && *p != '\r' &&
               *p != '\n' && (!block->BodyEnd || p < block->BodyEnd))
            ++p;
        char expression[ExpressionTextSize];
        int length = static_cast<int>(p - start);
        if (length >= ExpressionTextSize)
            length = ExpressionTextSize - 1;
        std::memcpy(expression, start, static_cast<size_t>(length));
        expression[length] = 0;
        if (length > 0) {
            EvaluateExpression(label, block, expression);
            char named[VariableTextSize];
            if ((label[0] == '#' || label[0] == '$') && GetVariableText(label, named, sizeof named))
                CopySjisCut(label, sizeof label, named);
        }
    }
    p = skip_blanks_only(p);
    if (*p == ':')
        ++p;
    if (!label[0]) {
        const char* end = FindBlockEnd(p);
        return end ? end : p;
    }
    // A name that does not fit is no button of this choice, never a shortened other name.
    char button[ExpressionTextSize + sizeof block->ObjectFolder + 1];
    int written = block->ObjectFolder[0]
                      ? std::snprintf(button, sizeof button, "%s/%s", block->ObjectFolder, label)
                      : std::snprintf(button, sizeof button, "%s", label);
    if (written < 0 || static_cast<size_t>(written) >= sizeof button || !block->SelectStart ||
        !TestButton(context ? context->Id : -1, button, block, block->HeldAtSelect)) {
        const char* end = FindBlockEnd(p);
        return end ? end : p;
    }
    if (block->RunMode != RunModeProcess && block->Kind != BlockKindAnonymous &&
        IsRenderThreadRunning())
        SetRenderActive(0);
    // The presses this select looked at are its own: the one that chose the case is never
    // another wait's, nor this select's again when it starts again: a button beneath the one
    // chosen stays unchosen by it.
    TakePresses(0, block->SeenPresses);
    block->ChosenByPress = block->FollowedPress;
    block->ChosenSelect = block->SelectStart;
    block->HeldAtSelect = ButtonNotHeld;
    block->SelectStart = block->SelectEnd = nullptr;
    ClearCurrentButton();
    const char* open = std::strchr(p, '{');
    return open ? open + 1 : p;
}

bool starts_word(const char* p, const char* word) {
    size_t n = std::strlen(word);
    return std::strncmp(p, word, n) == 0 && ends_control_keyword(p + n);
}

// Past blanks, line ends and '{'.
const char* skip_blanks_and_opening_braces(const char* p) {
    for (;;) {
        const char* q = SkipScriptBlanks(p);
        if (*q == '{') {
            p = q + 1;
            continue;
        }
        return q;
    }
}

const char* rest_of_line_end(const char* p) {
    while (*p && *p != '\n')
        ++p;
    return *p ? p + 1 : p;
}

const char* exec_if(ScriptBlock* block, const char* p) {
    p = SkipScriptBlanks(p);
    if (*p != '(')
        return p;
    block->Cursor = p;
    if (RunExpressionStatement(block) != 0)
        return block->Cursor;
    const char* q = block->Cursor;
    const char* close = FindBlockEnd(q);
    if (!close)
        return rest_of_line_end(q);
    // Look for the else of this if: blanks, line ends, '{' and the one '}' are passed over.
    const char* r = skip_blanks_and_opening_braces(close + 1);
    if (!starts_word(r, "else"))
        return r;
    {
        // "else if" is evaluated as an if again; a plain else runs its body.
        return skip_blanks_and_opening_braces(r + 4);
    }
}

const char* exec_else(const char* p) {
    const char* close = FindBlockEnd(p);
    if (close)
        return close;
    return rest_of_line_end(rest_of_line_end(p));
}

const char* exec_debug_message(const char* p) {
    const char* start = nullptr;
    int length = 0;
    const char* after = literal_argument(p, &start, &length);
    if (length <= 0)
        return after;
    // At most the buffer's bytes, and never half a character: a message cut after a lead byte
    // would end on a character that is not there.
    int kept = 0;
    while (kept < length) {
        const int step = IsSjisLeadByte(static_cast<unsigned char>(start[kept])) ? 2 : 1;
        if (kept + step > length || kept + step > DebugMessageSize - 1)
            break;
        kept += step;
    }
    char text[DebugMessageSize];
    std::memcpy(text, start, static_cast<size_t>(kept));
    text[kept] = 0;
    plat::ShowMessageBox(WindowState.GameWindow, DebugMessageCaption, text,
                         plat::kMbOk | plat::kMbIconInformation);
    return after;
}

} // namespace

void LinkCallee(ScriptBlock* block, ScriptBlock* target) {
    block->Callee = target;
    target->Caller = block;
    target->ResumePos = target->BodyStart;
    target->Cursor = target->BodyStart;
    target->State = BlockRunning;
    block->State = BlockCallPending;
}

int DispatchControlStatement(ScriptBlock* block, const char** cursor, ScriptContext* context) {
    if (!block || !cursor || !*cursor)
        return 0;
    const char* p = *cursor;
    struct Keyword {
        const char* word;
        int id;
    };
    static constexpr Keyword kKeywords[] = {
        {"call_chapter", 0}, {"call_scene", 1}, {"call_cut", 2}, {"call", 3},  {"shift_scene", 4},
        {"shift_cut", 5},    {"break", 6},      {"return", 7},   {"wait", 8},  {"while", 9},
        {"select", 10},      {"case", 11},      {"if", 12},      {"else", 13}, {"debugmessage", 14},
    };
    for (const Keyword& k : kKeywords) {
        size_t n = std::strlen(k.word);
        if (std::strncmp(p, k.word, n) != 0 || !ends_control_keyword(p + n))
            continue;
        const char* after = p + n;
        const char* next = after;
        switch (k.id) {
        case 0:
            next = exec_call_chapter(block, after, context);
            break;
        case 1:
            next = exec_call_scene(block, after, context);
            break;
        case 2:
            next = exec_call_cut(block, after, context, true);
            break;
        case 3:
            next = exec_call_cut(block, after, context, false);
            break;
        case 4:
            next = exec_shift(block, after, context, true);
            break;
        case 5:
            next = exec_shift(block, after, context, false);
            break;
        case 6:
            next = exec_break(block, after);
            break;
        case 7:
            next = exec_return(block);
            break;
        case 8:
            next = exec_wait(block, after);
            break;
        case 9:
            next = exec_while(block, after);
            break;
        case 10:
            next = exec_select(block, p, after, context);
            break;
        case 11:
            next = exec_case(block, after, context);
            break;
        case 12:
            next = exec_if(block, after);
            break;
        case 13:
            next = exec_else(after);
            break;
        default:
            next = exec_debug_message(after);
            break;
        }
        *cursor = next;
        return 1;
    }
    return 0;
}

} // namespace q2
