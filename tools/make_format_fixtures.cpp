// make_format_fixtures [FOLDER]: writes the stored-format fixtures (tests/data/formats by default)
// as today's writers make them. Run once when a format is made; the tests never write them.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/format_fixtures.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: make_format_fixtures [FOLDER]\n");
        return 2;
    }
    const std::filesystem::path out =
        argc == 2 ? std::filesystem::path(argv[1])
                  : std::filesystem::path(Q2_SOURCE_DIR) / "tests" / "data" / "formats";
    std::error_code error;
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("q2-format-fixtures-" + std::to_string(getpid()));
    std::filesystem::create_directories(work, error);
    const auto files = q2tools::BuildFormatFixtures(work.string());
    std::filesystem::remove_all(work, error);
    if (files.empty()) {
        std::fprintf(stderr, "make_format_fixtures: a writer failed\n");
        return 1;
    }
    for (const q2tools::FixtureFile& f : files) {
        const std::filesystem::path path = out / f.path;
        std::filesystem::create_directories(path.parent_path(), error);
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
        if (!file) {
            std::fprintf(stderr, "make_format_fixtures: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s (%zu bytes)\n", path.c_str(), f.bytes.size());
    }
    return 0;
}
