// QMA archives from arbitrary bytes: the directory is parsed from memory; when it is accepted the
// bytes are put in a file, the archive is mounted over it and every entry is loaded and streamed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/archives.h"
#include "core/file_object.h"
#include "tests/support/temp_folder.h"

using namespace q2;

namespace {

// The archive file lives in a folder of this run's own under $TMPDIR, removed when the run ends.
const std::string& ArchiveFile() {
    static const testsupport::TempFolder folder("fuzz-qma");
    static const std::string path = [] {
        if (folder.path().empty())
            std::abort();
        return folder / "archive.qma";
    }();
    return path;
}

void Exercise(const ArchiveEntry* entry) {
    std::string path = "zzzz\\" + std::string(entry->Name, entry->NameLength);
    if (path.size() >= FilePathCapacity || std::strlen(path.c_str()) != path.size())
        return;
    FileObject file;
    OpenFileObject(&file, path.c_str());
    if (file.FileOpOpen(&file)) {
        file.FileOpLoad(&file);
        char chunk[97];
        file.FileOpSeek(&file, 0, SeekFromStart);
        for (int i = 0; i < 64 && file.FileOpRead(&file, chunk, 1, sizeof chunk) > 0; ++i) {
        }
        file.FileOpSeek(&file, -5, SeekFromEnd);
        if (file.FileOpRead(&file, chunk, 1, sizeof chunk) > 5)
            std::abort(); // reads stop at the entry's end
        file.FileOpTell(&file);
    }
    file.FileOpRelease(&file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Archive* archive = ParseArchiveImage(data, size);
    if (!archive)
        return 0;
    if (FILE* out = std::fopen(ArchiveFile().c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
        std::snprintf(archive->LongPath, sizeof archive->LongPath, "%s", ArchiveFile().c_str());
        std::snprintf(archive->FileName, sizeof archive->FileName, "fuzz.qma");
        ArchiveList = archive;
        int count = 0;
        for (const ArchiveEntry* e = archive->FirstEntry; e && count < 16; e = e->Next, ++count)
            Exercise(e);
        ArchiveList = nullptr;
        unlink(ArchiveFile().c_str());
    }
    FreeArchive(archive);
    return 0;
}
