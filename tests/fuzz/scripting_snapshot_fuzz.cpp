// Script-state snapshots of arbitrary bytes, and a valid snapshot with arbitrary bytes patched
// in: a restore either rebuilds a chain with a running context or leaves no script behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine.h"
#include "core/heap.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "scripting/script_snapshot.h"
#include "scripting/script_thread.h"
#include "tests/support/temp_folder.h"

using namespace q2;

namespace {

std::vector<uint8_t> g_valid;

void write_file(const std::filesystem::path& path, const char* text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Starts and stops the script runtime once, as before a load, and keeps one valid snapshot of
// a small chain.
void prepare() {
    const testsupport::TempFolder guard("fuzz-snapshot");
    const std::filesystem::path folder = guard.path();
    write_file(folder / "start.s", "chapter main\n{\n}\n");
    write_file(folder / "story.s", "chapter main\n{\n\t$a = 1;\n\ttalk;\n}\n"
                                   "scene talk\n{\n\twhile ($a < 3)\n\t{\n\t\tf(\"x\");\n\t}\n}\n"
                                   "function f(\"$t\")\n{\n\twait 1;\n}\n");
    std::snprintf(Settings.CurrentPath, sizeof Settings.CurrentPath, "%s/", folder.c_str());
    std::snprintf(Settings.StartScriptPath, sizeof Settings.StartScriptPath, "start.s");
    InitThreadsAndLocks();
    InitEngineEvents();
    SetEngineState(StateStart);
    if (StartMainScript())
        StopAllScripts();
    SetEngineState(StateLoading);
    ScriptContext* c = LoadScriptContext("story.s", "main", nullptr);
    if (c) {
        c->Running = 1;
        ScriptBlock* main = &c->FirstBlock;
        ScriptBlock* talk = main->NextBlock;
        if (talk) {
            main->Callee = talk;
            talk->Caller = main;
            talk->WhileCondition = talk->BodyStart + 3;
            talk->WhileEnd = talk->BodyEnd;
            c->EntryBlock = talk;
        }
        uint32_t size = 0;
        if (uint8_t* data = BuildScriptSnapshot(&size)) {
            g_valid.assign(data, data + size);
            FreeBlock(data);
        }
    }
    StopAllScripts();
}

bool chain_is_empty() {
    return !MainScriptContext.InUse && !MainScriptContext.NextContext;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = (prepare(), true);
    (void)prepared;
    std::vector<uint8_t> snapshot;
    if (size >= 4 && std::memcmp(data, "QMSS", 4) == 0) {
        snapshot.assign(data, data + size);
    } else if (!g_valid.empty()) {
        // Patches of (offset, byte) over the valid snapshot; a first byte below 64 also cuts it.
        snapshot = g_valid;
        for (size_t i = 1; i + 3 <= size; i += 3) {
            const size_t at = (size_t{data[i]} | size_t{data[i + 1]} << 8) * 131 % snapshot.size();
            snapshot[at] = data[i + 2];
        }
        if (size && data[0] < 64)
            snapshot.resize(snapshot.size() * data[0] / 64);
        if (snapshot.size() >= 12) {
            const uint32_t n = static_cast<uint32_t>(snapshot.size());
            std::memcpy(&snapshot[8], &n, 4);
        }
    }
    // Texts are registered as they stand; includes would read files of the machine.
    const std::string_view text(reinterpret_cast<const char*>(snapshot.data()), snapshot.size());
    if (text.find("#include") != std::string_view::npos)
        return 0;
    const int restored =
        RestoreScriptSnapshot(snapshot.data(), static_cast<uint32_t>(snapshot.size()));
    if (!restored && !chain_is_empty())
        std::abort();
    if (restored) {
        bool running = false;
        for (ScriptContext* c = &MainScriptContext; c; c = c->NextContext)
            running = running || c->Running.load();
        if (!running || MainScriptContext.Thread == plat::kNoHandle)
            std::abort();
        StopAllScripts();
    }
    return 0;
}
