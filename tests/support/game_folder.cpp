/*
 * Gives a test its own copy of the demo data and the options to run the real program there, with
 * the three folders of MakeGameFolder becoming the working folder and environment in
 * GameProgramOptions.
 */
#include "tests/support/game_folder.h"

#include <filesystem>

namespace testsupport {

GameFolder MakeGameFolder(const std::string& tag) {
    GameFolder folder;
    folder.root = folder.rootFolder.Make(tag);
    folder.runtime = folder.runtimeFolder.Make(tag + "-run");
    folder.data = folder.dataFolder.Make(tag + "-data");
    std::filesystem::copy(std::filesystem::path(Q2_SOURCE_DIR) / "game", folder.root,
                          std::filesystem::copy_options::recursive);
    return folder;
}

ProgramOptions GameProgramOptions(const GameFolder& folder, int timeoutMs) {
    // The options hold the folders' paths only, so the GameFolder has to stay alive until the
    // program has ended.
    ProgramOptions options;
    options.program = std::string(Q2_BINARY_DIR) + "/Tessaloom";
    options.workingFolder = folder.root;
    options.environment = {"SDL_VIDEODRIVER=dummy",        "SDL_AUDIODRIVER=dummy",
                           "Q2_MESSAGE_BOXES=stderr",      "XDG_RUNTIME_DIR=" + folder.runtime,
                           "XDG_DATA_HOME=" + folder.data, "HOME=" + folder.data};
    options.timeoutMs = timeoutMs;
    return options;
}

} // namespace testsupport
