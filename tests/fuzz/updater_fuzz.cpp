// Feeds arbitrary bytes to the updater's readers: as a .pak archive searched for an entry and
// read through, as a program file's version resource, and as update.ini text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/fs.h"
#include "platform/pe_version.h"
#include "tests/support/temp_folder.h"
#include "updater/oc_archive.h"
#include "updater/oc_exception.h"
#include "updater/updater.h"

namespace {

std::string ScratchFile() {
    // A folder of the run's own, removed when the run ends.
    static const testsupport::TempFolder folder("fuzz-updater");
    static const std::string path = folder / "fuzz.pak";
    return path;
}

void ReadArchive(const uint8_t* data, size_t size) {
    const std::string path = ScratchFile();
    if (!plat::WriteWholeFile(path, data, size))
        return;
    q2::OCArchive archive;
    archive.stream = plat::OpenFileRead(path);
    if (!archive.stream)
        return;
    if (archive.FindInOpenArchive("a")) {
        char buffer[4096];
        int64_t left = archive.GetLength();
        while (left > 0) {
            int got = archive.Read(sizeof buffer, buffer);
            if (got <= 0)
                break;
            left -= got;
        }
    }
    archive.Close();
    q2::OCString revision;
    q2::GetPakRevisionText(path.c_str(), revision);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t selector = data[0] % 3;
    ++data;
    --size;
    if (selector == 0) {
        ReadArchive(data, size);
    } else if (selector == 1) {
        std::string text;
        plat::ParseFileVersionText(data, size, text);
    } else {
        std::string text(reinterpret_cast<const char*>(data), size);
        q2::OCString value;
        q2::ParseProfileText("update", "file", value, text.c_str());
        std::vector<q2::OCString> names;
        q2::SplitFileList(value.c_str(), names);
        for (const q2::OCString& name : names)
            q2::IsSafeListedName(name.c_str());
    }
    return 0;
}
