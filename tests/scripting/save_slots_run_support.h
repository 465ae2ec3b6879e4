#pragma once
// Hand-made save slots for runs of the real program: the records of tests/data/slots packed as
// the slot files are, and the save folder a game folder's program uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/file_object.h"
#include "core/heap.h"
#include "core/packed_container.h"
#include "tests/scripting/state_statements_support.h"

namespace slots_run {

// A record file of tests/data/slots packed as the slot file `name` is.
inline std::string Packed(const std::string& record, const char* name) {
    const std::string content =
        testsupport::ReadFile(std::string(Q2_SOURCE_DIR) + "/tests/data/slots/" + record);
    char* out = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(q2::PackBuffer(content.data(), static_cast<uint32_t>(content.size()),
                             q2::FileNameKey(name), &out, &length),
              1);
    std::string packed(out, length);
    q2::FreeBlock(out);
    return packed;
}

// Writes a slot of the hand-made records; with a cut frames file when broken.
inline void WriteSlot(const std::string& save, const char* slot, bool broken) {
    const std::string folder = save + "/" + slot;
    std::filesystem::create_directories(folder);
    testsupport::WriteFile(folder + "/script.qmf", Packed("script.rec", "script.qmf"));
    const std::string frames = Packed("frames.rec", "frames.qmf");
    testsupport::WriteFile(folder + "/frames.qmf",
                           broken ? frames.substr(0, frames.size() - 3) : frames);
    testsupport::WriteFile(folder + "/bklg.qmf", Packed("bklg.rec", "bklg.qmf"));
    testsupport::WriteFile(folder + "/val.qmf", Packed("val.rec", "val.qmf"));
    if (std::string(slot) != "9999")
        testsupport::WriteFile(folder + "/thum.qmf", "thumbnail");
}

// The folder's start script replaced by `script`, run headless until it ends or the limit, with
// `environment` ("NAME=value") added.
inline testsupport::ProgramResult RunGame(const testsupport::GameFolder& folder,
                                          const std::string& script, int timeoutMs = 90000,
                                          const std::vector<std::string>& environment = {}) {
    testsupport::WriteFile(folder.root + "/script/start.txt", "// slots\r\n" + script);
    testsupport::ProgramOptions options = testsupport::GameProgramOptions(folder, timeoutMs);
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    return testsupport::RunProgram(options);
}

// The save folder the folder's program uses: where a Save(0) puts the common file. Empty when
// the run failed or wrote none.
inline std::string SaveFolderOf(const testsupport::GameFolder& folder) {
    if (RunGame(folder, state_run::Script({"Save(0);"})).exitCode != 0)
        return "";
    for (const std::string& root : {folder.root, folder.data})
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            if (e.path().filename() == "val.qmf" && e.path().parent_path().filename() == "common")
                return e.path().parent_path().parent_path().string();
    return "";
}

} // namespace slots_run
