// The floor under cleaning a large Office package: open each archive named on
// the command line with our ZIP reader and read, inflate and CRC-check every
// entry once, keeping nothing. A clean in copy mode does at least this much
// work, so bench/peers.py reports its time as a multiple of this program's.
//
// Prints "<entries> entries, <bytes> bytes inflated" per archive; exit 1 on the
// first archive or entry that fails, with the reader's error.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "engine/ooxml/zip.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zip_floor PACKAGE...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        auto archive = blandify::ZipArchive::open(argv[i]);
        if (!archive) {
            std::fprintf(stderr, "%s\n", archive.error().text().c_str());
            return 1;
        }
        std::uint64_t inflated = 0;
        for (const blandify::ZipEntry& entry : archive->entries()) {
            auto verified = blandify::verifyZipEntry(*archive, entry, std::numeric_limits<std::uint64_t>::max());
            if (!verified) {
                std::fprintf(stderr, "%s: %s\n", entry.name.c_str(), verified.error().text().c_str());
                return 1;
            }
            inflated += verified->uncompressedSize();
        }
        std::printf("%s: %zu entries, %llu bytes inflated\n", argv[i], archive->entries().size(),
                    static_cast<unsigned long long>(inflated));
    }
    return 0;
}
