// CreateMovie: a film played into a node; MoviePlay: a film over the whole game window, the
// script waiting until it ends.
#include "core/engine.h"
#include "core/window_procs.h"
#include "core/windows.h"
#include "graphics/screen.h"
#include "platform/window.h"
#include "scenegraph/movie_player.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/window_movie.h"
#include "scripting/node_statement_frame.h"
#include "scripting/statement_dispatcher.h"
#include "scripting/system_variables.h"

namespace q2 {
namespace {

const char* CreateMovieStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, "CreateMovie"))
        return RefuseStatement(&f);
    const PlacedNodeArguments placed = TakePlacedNodeArguments(&f);
    const char* loop = TakeArgument(&f, ArgumentPlain);
    const char* alpha = TakeArgument(&f, ArgumentPlain);
    const char* file = TakeLastArgument(&f, ArgumentText);
    char path[ObjectNameSize];
    if (!file || !QualifyArgumentName(&f, placed.Name, path))
        return EndStatement(&f);
    // The creator takes the player, or destroys it when no node can be made.
    if (MoviePlayer* player = OpenMoviePlayer(file, ThreeWayFlag(loop), ThreeWayFlag(alpha)))
        CreateMovieNode(player, StatementNodeArgs(f, path, placed));
    return EndStatement(&f);
}

const char* MoviePlayStatement(ScriptBlock* block, ScriptContext* context, const char* keyword) {
    StatementFrame f;
    if (!BeginStatement(&f, block, context, keyword, nullptr))
        return RefuseStatement(&f);
    const char* file = TakeArgument(&f, ArgumentText);
    const char* breakable = TakeLastArgument(&f, ArgumentPlain);
    if (!file || !*file)
        return EndStatement(&f);
    // A skipping reader still sees the film.
    if (CanOpenMenu())
        SetSkip(0);
    if (!Core.Cursor.Shown.load())
        plat::PostMessage(WindowState.GameWindow, MsgShowCursor, 0, 0);
    // The scene lock is not held while the film plays: the render thread stays suspended
    // while a script runs, and the window procedures that need the scene must not wait for
    // the whole film.
    const int ran = PlayWindowMovie(file, IsTrueWord(breakable));
    if (ran && !Core.QuitFlag.load()) {
        // The film drew over the picture: compose it whole again, and do not count the film's
        // time against running actions.
        LockScene();
        AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
        UnlockScene();
        ResetNodeClocks();
    }
    return EndStatement(&f);
}

} // namespace

void RegisterMovieStatements() {
    SetStatementHandler("CreateMovie", CreateMovieStatement);
    SetStatementHandler("MoviePlay", MoviePlayStatement);
}

} // namespace q2
