#pragma once
// The small stored files that pin the engine's file formats: a save folder (the common variable
// file and one slot's script, frames, bklg and val files), a data archive and an update archive,
// each made by today's writers from one fixed state. tools/make_format_fixtures writes them into
// tests/data/formats once; the tests compare what the writers make now with those files.
#include <string>
#include <vector>

namespace q2tools {

struct FixtureFile {
    std::string path; // below tests/data/formats
    std::string bytes;
};

// The fixed game state, the engine's records of it and their files. workFolder is an empty
// folder for the script file and the save folder the writers need; it is left holding them.
// Empty when a writer fails.
std::vector<FixtureFile> BuildFormatFixtures(const std::string& workFolder);

} // namespace q2tools
