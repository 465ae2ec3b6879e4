// Clicks on choice buttons: what a press costs the UI thread as it notes what is shown under it
// (one button over 0 to 200 pictures the size of the screen), and how long a click takes from its
// release to its case's body running in a select of 2, 50 and 200 buttons on a script thread, the
// render thread drawing meanwhile (the click goes to the last case's button; the select pauses
// the frames before the body runs).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "core/engine.h"
#include "core/input_events.h"
#include "core/system_settings.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "scenegraph/buttons.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "scripting/script_thread.h"
#include "scripting/script_variable.h"
#include "tests/scenegraph/scene_support.h"

namespace {

using namespace q2;

constexpr int32_t Key = 12;

int front() {
    return 1;
}

// A folder of its own for a script, removed with the object.
class ScriptFolder {
  public:
    explicit ScriptFolder(const std::string& script) {
        char name[] = "/tmp/q2-bench-select-XXXXXX";
        if (mkdtemp(name))
            path_ = name;
        std::FILE* f = std::fopen((path_ + "/s.txt").c_str(), "wb");
        if (f) {
            std::fwrite(script.data(), 1, script.size(), f);
            std::fclose(f);
        }
        std::snprintf(Settings.CurrentPath, sizeof Settings.CurrentPath, "%s/", path_.c_str());
    }
    ~ScriptFolder() {
        Settings.CurrentPath[0] = 0;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

  private:
    std::string path_;
};

// A button at (x, y) of the tree, its usual look a 60x40 picture.
void MakeButton(const std::string& name, int x, int y) {
    CreateNameNode(name.c_str(), "", Key, "");
    for (const char* group : {"MouseUsual", "MouseOver", "MouseLeave", "MouseClick"})
        CreateNameNode((name + "/" + group).c_str(), "", Key, "");
    const std::string xs = std::to_string(x), ys = std::to_string(y);
    const std::string path = name + "/MouseUsual/pic";
    CreateSpriteNode(CreateBlankSprite(60, 40, 0x603020, 255),
                     NodeCreateArgs{Key, path.c_str(), "", "", 10, xs.c_str(), ys.c_str()});
}

void PressNotesWhatIsShown(benchmark::State& state) {
    test::StartEngineForScene();
    StartScene();
    AddNodeTree(Key);
    SetForegroundCheckForTest(front);
    for (int i = 0; i < state.range(0); ++i) {
        const std::string name = "n" + std::to_string(i);
        CreateNameNode(name.c_str(), "", Key, "");
        CreateNameNode((name + "/g").c_str(), "", Key, "");
        CreateSpriteNode(CreateBlankSprite(800, 600, 0x808080, 255),
                         NodeCreateArgs{Key, (name + "/g/pic").c_str(), "", "", 5, "0", "0"});
    }
    MakeButton("b", 100, 100);
    const SceneNode* b = FindNodeByPath(FindTreeFirstNode(Key), "b");
    for (auto _ : state) {
        NoteClickPress(PicturePoint{120, 120});
        NoteClickRelease(PicturePoint{120, 120});
    }
    if (!PressShowed(MarkPresses().Serial, b, b->CreationSequence))
        state.SkipWithError("the press did not find the button");
    SetForegroundCheckForTest(nullptr);
    RemoveNodeTree(Key);
    test::StopEngineForScene();
}
BENCHMARK(PressNotesWhatIsShown)->Arg(0)->Arg(16)->Arg(200)->Unit(benchmark::kMicrosecond);

// A select over n buttons of 30x20 in a grid, in a loop; each case counts its choice.
std::string SelectScript(int n) {
    std::string s = "// a select of many buttons\nchapter main\n{\n";
    std::string cases;
    for (int i = 0; i < n; ++i) {
        const std::string name = "k" + std::to_string(i);
        const int x = 10 + i % 24 * 32, y = 10 + i / 24 * 22;
        s += "\tCreateChoice(\"" + name + "\");\n\tCreateColor(\"" + name +
             "/MouseUsual/pic\", 10, " + std::to_string(x) + ", " + std::to_string(y) +
             ", 30, 20, #603020);\n";
        cases += "\t\t\tcase \"" + name + "\": { $count = $count + 1; }\n";
    }
    return s +
           "\t$count = 0;\n\t$looks = 0;\n\twhile (1) {\n\t\tselect {\n\t\t\t$looks = $looks + "
           "1;\n" +
           cases + "\t\t}\n\t}\n}\n";
}

double Number(const char* name) {
    double v = -1;
    GetVariableNumber(name, &v);
    return v;
}

void ClickToChosen(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    test::StartEngineForScene();
    BuildRenderTables();
    StartScene();
    test::BackBuffer frames;
    SetForegroundCheckForTest(front);
    ScriptFolder folder(SelectScript(n));
    ClearLocalVariables();
    ClearGlobalVariables();
    ScriptContext* context = LoadScriptContext("s.txt", "main", nullptr);
    if (!context) {
        state.SkipWithError("the script did not load");
        test::StopEngineForScene();
        return;
    }
    std::thread script([context] { RunMainScriptThread(context); });
    // The select has looked once.
    while (Number("$looks") < 1)
        plat::SleepMs(1);
    const int last = n - 1;
    const PicturePoint at{10 + last % 24 * 32 + 15, 10 + last / 24 * 22 + 10};
    for (auto _ : state) {
        const double before = Number("$count");
        // The steps of the window procedures' press, then of their release on a thread of its
        // own (each input event comes after the scene had the code and 32 ms), as the UI thread
        // takes them.
        NoteClickPress(at);
        SetInputEvent(InputLeftDown, 1);
        SetInputEvent(InputLeftUp, 0);
        const auto released = std::chrono::steady_clock::now();
        std::thread ui([at] {
            NoteClickRelease(at);
            SetInputEvent(InputLeftUp, 1);
            SetInputEvent(InputLeftDown, 0);
        });
        while (Number("$count") == before &&
               std::chrono::steady_clock::now() - released < std::chrono::seconds(5))
            std::this_thread::yield();
        ui.join();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - released).count());
        if (Number("$count") == before) {
            state.SkipWithError("a click was lost");
            break;
        }
    }
    SetEngineState(StateLoading);
    plat::SetEvent(Core.StateChangedEvent.load());
    script.join();
    FreeContext(context);
    SetForegroundCheckForTest(nullptr);
    test::StopEngineForScene();
}
BENCHMARK(ClickToChosen)
    ->Arg(2)
    ->Arg(50)
    ->Arg(200)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
