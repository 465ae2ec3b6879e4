// qma_pack: pack a folder into a QMA data archive the engine mounts.
//   qma_pack [--store] [--plain] [--key1 N] [--key2 N] FOLDER OUT.qma
// Entries are named by their path relative to FOLDER. A game path a/b/c.png is looked up as
// b/c.png in archives whose name begins with "a", so pack game/a into a.qma.
#include "tools/qma_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

int main(int argc, char** argv) {
    q2tools::QmaOptions options;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (!std::strcmp(argv[i], "--store"))
            options.compress = false;
        else if (!std::strcmp(argv[i], "--plain"))
            options.scramble = false;
        else if (!std::strcmp(argv[i], "--key1") && i + 1 < argc)
            options.key1 = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
        else if (!std::strcmp(argv[i], "--key2") && i + 1 < argc)
            options.key2 = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
        else
            break;
    }
    if (argc - i != 2) {
        std::fprintf(
            stderr, "usage: qma_pack [--store] [--plain] [--key1 N] [--key2 N] FOLDER OUT.qma\n"
                    "  --store  keep entries uncompressed   --plain  do not scramble entry data\n");
        return 2;
    }
    std::vector<q2tools::QmaInput> inputs;
    if (!q2tools::CollectFolder(argv[i], inputs)) {
        std::fprintf(stderr, "qma_pack: cannot read %s\n", argv[i]);
        return 1;
    }
    std::string archive = q2tools::BuildQmaArchive(inputs, options);
    if (archive.empty()) {
        std::fprintf(stderr, "qma_pack: a file name is empty or too long\n");
        return 1;
    }
    std::ofstream out(argv[i + 1], std::ios::binary | std::ios::trunc);
    out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "qma_pack: cannot write %s\n", argv[i + 1]);
        return 1;
    }
    std::printf("%s: %zu entries, %zu bytes\n", argv[i + 1], inputs.size(), archive.size());
    return 0;
}
