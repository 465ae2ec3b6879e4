// The loading of one script file of many small blocks (scenes of one statement each, with a
// cut and a function among them), from the file's read to its last block registered (the
// freeing of the context is not timed). Blocks per second (items_per_second) is the counter to
// watch: it stays flat as the count grows when each block is appended in constant time. Each block
// record takes about 20 KB, so the largest file here takes some 2 GB while it is loaded.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/system_settings.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace q2;

std::string ScriptOfBlocks(int count) {
    std::string text = "// blocks\r\n";
    text.reserve(static_cast<size_t>(count) * 40);
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        if (i % 10 == 5)
            text += "function f" + n + "($a, #b)\r\n{\r\n\t$r = $a;\r\n}\r\n";
        else if (i % 10 == 7)
            text += "cut c" + n + "\r\n{\r\n\t$x = " + n + ";\r\n}\r\n";
        else
            text += "scene s" + n + "\r\n{\r\n\t$x = " + n + ";\r\n}\r\n";
    }
    return text;
}

int BlockCount(const ScriptContext* context) {
    int n = 0;
    for (const ScriptBlock* b = &context->FirstBlock; b; b = b->NextBlock)
        n += b->InUse ? 1 : 0;
    return n;
}

void ScriptLoadBlocks(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    testsupport::TempFolder folder("bench-script-load");
    if (folder.path().empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        std::ofstream out(folder / "many.s", std::ios::binary);
        out << ScriptOfBlocks(count);
    }
    std::snprintf(Settings.CurrentPath, sizeof Settings.CurrentPath, "%s/", folder.path().c_str());
    for (auto _ : state) {
        ScriptContext* context = LoadScriptContext("many.s", nullptr, nullptr);
        if (!context) {
            state.SkipWithError("the script did not load");
            break;
        }
        state.PauseTiming();
        const int loaded = BlockCount(context);
        FreeContext(context);
        state.ResumeTiming();
        if (loaded != count) {
            state.SkipWithError("blocks were lost");
            break;
        }
    }
    Settings.CurrentPath[0] = 0;
    state.SetComplexityN(count);
    state.SetItemsProcessed(static_cast<int64_t>(count) * state.iterations());
}
BENCHMARK(ScriptLoadBlocks)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace

BENCHMARK_MAIN();
