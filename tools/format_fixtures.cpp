#include "tools/format_fixtures.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/engine.h"
#include "core/file_object.h"
#include "core/heap.h"
#include "core/packed_container.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "scenegraph/scene_snapshot.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "scripting/script_snapshot.h"
#include "scripting/script_variable.h"
#include "tests/updater/pak_fixture.h"
#include "text/backlog_record.h"
#include "tools/qma_writer.h"

namespace q2tools {
namespace {

// A script of one chapter, Shift-JIS with CR LF as the games' scripts are.
constexpr char FixtureScript[] = "chapter main\r\n{\r\n\t$score = 1250.5;\r\n\tWaitKey();\r\n}\r\n";

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A record in a heap block, packed as the engine packs the slot file `name`; empty on failure.
std::string pack_record(void* record, uint32_t size, const char* name) {
    if (!record)
        return {};
    char* packed = nullptr;
    uint32_t length = 0;
    const int ok = q2::PackBuffer(record, size, q2::FileNameKey(name), &packed, &length);
    q2::FreeBlock(record);
    if (!ok)
        return {};
    std::string bytes(packed, length);
    q2::FreeBlock(packed);
    return bytes;
}

int no_rule(int32_t) {
    return 0;
}

// Three kana and a voice block, then a line long enough to wrap.
std::string backlog_file() {
    auto* log = static_cast<q2::Backlog*>(q2::AllocBlock(sizeof(q2::Backlog)));
    if (!log)
        return {};
    log->WritePosition = log->Codes;
    q2::Backlog* previous = q2::TheBacklog;
    q2::TheBacklog = log;
    q2::AppendBacklogEntry(log, 0, "aoi", "voice/aoi_001.ogg", no_rule, no_rule);
    for (int32_t code : {0x82A0, 0x82A2, 0x82A4})
        q2::AppendBacklogEntry(log, code, nullptr, nullptr, no_rule, no_rule);
    for (int i = 0; i < 22; ++i)
        q2::AppendBacklogEntry(log, 'a' + i, nullptr, nullptr, no_rule, no_rule);
    uint32_t size = 0;
    uint8_t* record = q2::BuildBacklogSaveRecord(&size);
    q2::TheBacklog = previous;
    q2::FreeBlock(log);
    return pack_record(record, size, "bklg.qmf");
}

// The script record of the fixture script loaded as the game's chain, with fixed identities.
std::string script_file(const std::string& workFolder) {
    std::ofstream(workFolder + "/" + "fixture.txt", std::ios::binary) << FixtureScript;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(workFolder);
    q2::Settings.CurrentPath[0] = 0;
    q2::ScriptContext* context = q2::LoadScriptContext("fixture.txt", "main", nullptr);
    std::string bytes;
    if (context) {
        context->Identity = 1;
        context->Id = 1;
        context->Running = 1;
        int32_t identity = 2;
        for (q2::ScriptBlock* b = &context->FirstBlock; b; b = b->NextBlock)
            b->Identity = identity++;
        uint32_t size = 0;
        uint8_t* record = q2::BuildScriptSnapshot(&size);
        bytes = pack_record(record, size, "script.qmf");
        q2::FreeContext(context);
    }
    std::filesystem::current_path(previous);
    return bytes;
}

} // namespace

std::vector<FixtureFile> BuildFormatFixtures(const std::string& workFolder) {
    q2::ResetCoreRecord();
    if (!q2::InitThreadsAndLocks() || !q2::InitEngineEvents())
        return {};
    q2::ClearGlobalVariables();
    q2::ClearLocalVariables();
    q2::SetTextVariable("#clear_route", "aoi");
    q2::SetNumberVariable("#play_count", 3);
    // あおい
    q2::SetTextVariable("$name", "\x82\xA0\x82\xA8\x82\xA2");
    q2::SetNumberVariable("$score", 1250.5);

    std::vector<FixtureFile> files;
    // The common file through the engine's own writer.
    const std::string save = workFolder + "/save";
    std::snprintf(q2::Settings.SavePath, sizeof q2::Settings.SavePath, "%s", save.c_str());
    q2::Core.SaveEnabled = 1;
    const int common = q2::SaveCommonValues();
    q2::Core.SaveEnabled = 0;
    if (!common)
        return {};
    files.push_back({"save/common/val.qmf", read_whole(save + "/common/val.qmf")});

    uint32_t size = 0;
    char* locals = q2::BuildLocalVariablesFile(&size);
    files.push_back({"save/0001/val.qmf", pack_record(locals, size, "val.qmf")});
    files.push_back({"save/0001/script.qmf", script_file(workFolder)});
    // A scene without nodes: the snapshot's header alone.
    uint8_t* scene = q2::BuildSceneSnapshot(1, &size);
    files.push_back({"save/0001/frames.qmf", pack_record(scene, size, "frames.qmf")});
    files.push_back({"save/0001/bklg.qmf", backlog_file()});

    // A data archive of two entries, compressed and scrambled, as tools/qma_pack makes them.
    files.push_back({"cg.qma", BuildQmaArchive({{"bg/sky.txt", "a blue sky\r\n"},
                                                {"start.txt", std::string(FixtureScript)}},
                                               QmaOptions{})});
    // An update archive of version 2: a plain entry and a deflated one.
    files.push_back({"update.pak", q2test::MakePak(2, 7,
                                                   {{"update.ini", "[update]\r\nfiles=1\r\n"},
                                                    {"system\\System.ini",
                                                     std::string(200, 'x') + "\r\n", true}})});
    q2::ClearGlobalVariables();
    q2::ClearLocalVariables();
    q2::StopAllThreads();
    for (const FixtureFile& f : files)
        if (f.bytes.empty())
            return {};
    return files;
}

} // namespace q2tools
