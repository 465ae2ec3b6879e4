#pragma once
// The real program run headless in a game folder of the test's own with a start script given
// by the test: private runtime and data folders, SDL's dummy drivers, message boxes on stderr.
#include <string>
#include <vector>

#include "tests/support/game_folder.h"

namespace state_run {

struct GameRun {
    testsupport::GameFolder folder; // removed with the run
    std::string root;
    testsupport::ProgramResult result;
};

// The demo data's system files with script/start.txt replaced by a comment line and `script`
// (ASCII, so its bytes are the same in Shift-JIS), run until the program ends or the limit
// passes.
inline GameRun RunGame(const std::string& tag, const std::string& script, int timeoutMs) {
    GameRun run;
    run.folder = testsupport::MakeGameFolder(tag);
    run.root = run.folder.root;
    testsupport::WriteFile(run.root + "/script/start.txt", "// " + tag + "\r\n" + script);
    run.result = testsupport::RunProgram(testsupport::GameProgramOptions(run.folder, timeoutMs));
    return run;
}

// A start script: chapter main running the lines from its begin label, then Exit().
inline std::string Script(const std::vector<std::string>& lines) {
    std::string text = "chapter main\r\n{\r\nbegin:\r\n";
    for (const std::string& line : lines)
        text += "\t" + line + "\r\n";
    return text + "\tExit();\r\n}\r\n";
}

// The texts of the script's debug messages, in order.
inline std::vector<std::string> DebugMessages(const std::string& err) {
    const std::string marker = "Debug Information: ";
    std::vector<std::string> out;
    for (size_t at = err.find(marker); at != std::string::npos; at = err.find(marker, at)) {
        at += marker.size();
        size_t end = err.find('\n', at);
        out.push_back(err.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return out;
}

} // namespace state_run
