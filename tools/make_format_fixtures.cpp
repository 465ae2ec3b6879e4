// make_format_fixtures [FOLDER]: writes the stored-format fixtures (tests/data/formats by default)
// as today's writers make them. Run once when a format is made; the tests never write them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_folder.h"
#include "tools/format_fixtures.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: make_format_fixtures [FOLDER]\n");
        return 2;
    }
    const std::filesystem::path out =
        argc == 2 ? std::filesystem::path(argv[1])
                  : std::filesystem::path(Q2_SOURCE_DIR) / "tests" / "data" / "formats";
    // Filled by create_directories but not checked on its own: a missing folder makes the open
    // below fail, and the stream test after the write sees that.
    std::error_code error;
    testsupport::TempFolder work("format-fixtures");
    const auto files = q2tools::BuildFormatFixtures(work.path());
    // The fixtures are already held in memory, so the scratch folder can go before the result is
    // examined, on the failing way out as well.
    work.Remove();
    // The builder returns every fixture or none, so no stored file is touched when one writer
    // fails.
    if (files.empty()) {
        std::fprintf(stderr, "make_format_fixtures: a writer failed\n");
        return 1;
    }
    for (const q2tools::FixtureFile& f : files) {
        const std::filesystem::path path = out / f.path;
        // Paths such as save/0001/val.qmf need their folders first, since opening a stream doesn't
        // create them.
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
