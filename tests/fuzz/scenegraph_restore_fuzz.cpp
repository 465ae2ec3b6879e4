// Node records into a running headless scene: the first byte chooses between a record whose
// creator statement, folder and name are a fixed valid prefix (so the fields behind the replay
// are reached) and the input taken as the whole record. Every node made is deleted again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/system_settings.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/scene_snapshot.h"
#include "scenegraph/snapshot_stream.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "tests/scenegraph/scene_support.h"
#include "tests/support/temp_folder.h"

using namespace q2;

namespace {

constexpr int32_t FuzzTreeKey = 5;

ScriptContext* Setup() {
    if (!test::StartSceneWithoutFrames())
        return nullptr;
    test::UseInstantPacer();
    // Removed when the run ends.
    static const testsupport::TempFolder guard("fuzz-scene-restore");
    const std::string folder = guard.path();
    std::snprintf(Settings.CurrentPath, sizeof Settings.CurrentPath, "%s/", folder.c_str());
    std::snprintf(Settings.SavePath, sizeof Settings.SavePath, "%s/save", folder.c_str());
    std::ofstream(folder + "/s.txt", std::ios::binary) << "// fuzz\nchapter main\n{\n}\n";
    ScriptContext* context = LoadScriptContext("s.txt", "main", nullptr);
    if (context)
        context->SavedId = FuzzTreeKey;
    return context;
}

// Tree key, identity, no font, then the texts of a colour node.
std::vector<uint8_t> Prefix() {
    std::vector<uint8_t> bytes(NodeSnapshotSize, 0);
    SnapshotWriter w{bytes.data(), bytes.data() + bytes.size()};
    PutI32(&w, FuzzTreeKey);
    PutI32(&w, 1);
    PutI32(&w, 0);
    const char* texts[] = {"CreateColor(\"n\",1,0,0,16,16,#FF0000);", "", "n", "", ""};
    for (const char* t : texts)
        PutText(&w, t, std::strlen(t) + 1);
    bytes.resize(static_cast<size_t>(w.Position - bytes.data()));
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScriptContext* context = Setup();
    static const std::vector<uint8_t> prefix = Prefix();
    if (!context || size == 0)
        return 0;
    std::vector<uint8_t> record;
    if ((data[0] & 1) == 0)
        record = prefix;
    record.insert(record.end(), data + 1, data + size);
    if (record.size() > NodeSnapshotSize)
        record.resize(NodeSnapshotSize);
    if (record.empty())
        return 0;
    Core.EngineState = StateLoading;
    if (ReadNodeSnapshot(record.data(), static_cast<uint32_t>(record.size())))
        RelinkAfterRestore();
    Core.EngineState = StateRunning;
    DeleteNodes("*", context->Id);
    return 0;
}
