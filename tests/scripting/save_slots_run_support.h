#pragma once
// Hand-made save slots for runs of the real program: the records of tests/data/slots packed as
// the slot files are, and the save folder a game folder's program uses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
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

// Whose rights the program runs with: the test's own, or its player's. Root, whom file
// permissions do not hold, runs it without the capabilities that override them, so that a
// folder the test made unreadable to its owner is so to the program as to a player.
enum class Rights { Test, Player };

// The folder's start script replaced by `script`, run headless until it ends or the limit, with
// `environment` ("NAME=value") added.
inline testsupport::ProgramResult RunGame(const testsupport::GameFolder& folder,
                                          const std::string& script, int timeoutMs = 90000,
                                          const std::vector<std::string>& environment = {},
                                          Rights rights = Rights::Test) {
    testsupport::WriteFile(folder.root + "/script/start.txt", "// slots\r\n" + script);
    testsupport::ProgramOptions options = testsupport::GameProgramOptions(folder, timeoutMs);
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    if (rights == Rights::Player && geteuid() == 0) {
        options.arguments.insert(
            options.arguments.begin(),
            {"--bounding-set=-dac_override,-dac_read_search", "--", options.program});
        options.program = "/usr/bin/setpriv";
    }
    return testsupport::RunProgram(options);
}

// Every regular file below the folder (links not followed) with its bytes, by relative path.
inline std::map<std::string, std::string> Tree(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (const auto& e :
         fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied))
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).string()] = testsupport::ReadFile(e.path().string());
    return out;
}

// The product names of the folder's System.ini in place of the demo's.
inline void SetProductNames(const testsupport::GameFolder& folder, const std::string& brand,
                            const std::string& name, const std::string& version) {
    const std::string path = folder.root + "/system/System.ini";
    std::string ini = testsupport::ReadFile(path);
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"bland=", brand},
                                     {"name=", name},
                                     {"version=", version}}) {
        const size_t at = ini.find("\n" + key);
        ASSERT_NE(at, std::string::npos) << key;
        const size_t start = at + 1 + key.size();
        ini.replace(start, ini.find('\r', start) - start, value);
    }
    testsupport::WriteFile(path, ini);
}

// How often the part occurs in the text.
inline size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The box a refused save shows, as its stderr line: the window title, then string 114.
inline const std::string SaveFailedBox =
    "Tessaloom: \xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF"
    "\xE3\x82\x92\xE4\xBF\x9D\xE5\xAD\x98\xE4\xB8\xAD\xE3\x81\xAB\xE3\x82\xA8\xE3\x83\xA9"
    "\xE3\x83\xBC\xE3\x81\x8C\xE7\x99\xBA\xE7\x94\x9F\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97"
    "\xE3\x81\x9F\xE3\x80\x82\\n\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96\xE3\x81\xA7\xE3\x81"
    "\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F\xE3\x80"
    "\x82\n";

// A script's lines that save the slot with a picture changed at run time, so that the slot has a
// cached picture its scene needs; a game restored from it goes on with `then`.
inline std::vector<std::string> SaveWithPicture(int slot, const std::string& then) {
    return {"CreateColor(\"box\", 1, 0, 0, 64, 32, #FF0000);",
            "SetImage(\"box\", \"cg/sys/load/loading.png\");",
            "Save(" + std::to_string(slot) + ");", then};
}

// Takes a file's or a folder's permissions away for as long as it lives.
class Shut {
  public:
    explicit Shut(const std::string& path) : path_(path) {
        before_ = std::filesystem::status(path).permissions();
        std::filesystem::permissions(path, std::filesystem::perms::none);
    }
    ~Shut() { std::filesystem::permissions(path_, before_); }
    Shut(const Shut&) = delete;
    Shut& operator=(const Shut&) = delete;

  private:
    std::string path_;
    std::filesystem::perms before_ = std::filesystem::perms::none;
};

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
