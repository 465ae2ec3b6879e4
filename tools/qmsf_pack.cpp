// qmsf_pack: pack a file into a QMSF container (or unpack one) as the engine's save files are.
//   qmsf_pack FILE OUT.qmf        the key comes from OUT's base name, as the engine's writer
//   qmsf_pack --unpack IN.qmf OUT the key comes from IN's base name
#include "core/file_object.h"
#include "core/heap.h"
#include "core/packed_container.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The engine keys containers by the base name as the file object normalises it (lower case).
uint32_t KeyOf(std::string path) {
    for (char& c : path)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return q2::FileNameKey(path.c_str());
}

} // namespace

int main(int argc, char** argv) {
    const bool unpack = argc == 4 && !std::strcmp(argv[1], "--unpack");
    if (argc != 3 && !unpack) {
        std::fprintf(stderr, "usage: qmsf_pack FILE OUT.qmf | qmsf_pack --unpack IN.qmf OUT\n");
        return 2;
    }
    const char* inPath = argv[argc - 2];
    const char* outPath = argv[argc - 1];
    std::ifstream in(inPath, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "qmsf_pack: cannot read %s\n", inPath);
        return 1;
    }
    char* result = nullptr;
    uint32_t length = 0;
    const int ok = unpack
                       ? q2::UnpackBuffer(&length, data.data(), static_cast<uint32_t>(data.size()),
                                          KeyOf(inPath), &result)
                       : q2::PackBuffer(data.data(), static_cast<uint32_t>(data.size()),
                                        KeyOf(outPath), &result, &length);
    if (!ok) {
        std::fprintf(stderr, "qmsf_pack: %s\n", unpack ? "not a QMSF container" : "cannot pack");
        return 1;
    }
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(result, length);
    q2::FreeBlock(result);
    out.close();
    if (!out) {
        std::fprintf(stderr, "qmsf_pack: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}
