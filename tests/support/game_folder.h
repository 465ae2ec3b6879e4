#pragma once
// A game folder of the test's own for runs of the real Tessaloom program: a copy of the demo data
// with private runtime and data folders, so runs of different tests never meet. The three folders
// go with the record, with everything the program wrote into them.
#include <string>

#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

namespace testsupport {

struct GameFolder {
    std::string root;    // the game's current folder
    std::string runtime; // XDG_RUNTIME_DIR: the single-instance guard lives here
    std::string data;    // XDG_DATA_HOME and HOME: the save folder lives here
    TempFolder rootFolder, runtimeFolder, dataFolder;
};

GameFolder MakeGameFolder(const std::string& tag);

// Tessaloom in the folder, headless: SDL's dummy drivers, message boxes as stderr lines.
ProgramOptions GameProgramOptions(const GameFolder& folder, int timeoutMs);

} // namespace testsupport
