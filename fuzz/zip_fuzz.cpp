// Feeds arbitrary bytes to the ZIP reader as an archive, reads every entry
// under the package limits, copies what verifies into a new archive, and
// checks that the copy reads back with the same names, sizes and CRCs.
//
//   CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DBLANDIFY_FUZZ=ON -DBLANDIFY_TESTS=OFF
//   ninja -C build-fuzz zip_fuzz
//   mkdir -p /tmp/zip-work && build-fuzz/zip_fuzz -max_len=16384 /tmp/zip-work fuzz/corpus/zip
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "check.hpp"
#include "engine/ooxml/entries.hpp"
#include "engine/ooxml/zip.hpp"
#include "util/files.hpp"

namespace {

using namespace blandify;

// Keeps one input's work small; the reader's own limits are what is tested.
constexpr std::uint64_t fuzzPartLimit = 1u << 20;

FileDescriptor memoryFile() { return FileDescriptor(memfd_create("zip_fuzz", MFD_CLOEXEC)); }

using fuzzing::check;

// Drains an entry through its reader, at most limit bytes.
void drain(const ZipArchive& archive, const ZipEntry& entry) {
    auto reader = archive.open(entry);
    if (!reader) return;
    static char buf[65536];
    for (std::uint64_t total = 0; total <= fuzzPartLimit;) {
        auto n = reader->read(buf);
        if (!n || *n == 0) return;
        check(*n <= sizeof buf);
        total += *n;
        check(reader->produced() <= entry.uncompressedSize);
    }
}

struct Expected {
    std::string name;
    std::uint64_t size;
    std::uint32_t crc;
};

// Copies what verifies (verbatim) and what reads whole under a safe name
// (written anew) into out; returns what the output must hold.
std::vector<Expected> copyInto(const ZipArchive& archive, ZipWriter& writer) {
    std::vector<Expected> want;
    for (const ZipEntry& e : archive.entries()) {
        const bool safe = !validateZipEntryName(e.name);
        if (e.uncompressedSize > fuzzPartLimit) {
            drain(archive, e);
            continue;
        }
        auto data = readZipFile(archive, e);
        auto verified = verifyZipEntry(archive, e, fuzzPartLimit);
        check(data.has_value() == verified.has_value());
        if (!verified) continue;
        check(data->size() == verified->uncompressedSize() && verified->crc32() == e.crc32);
        if (writer.copyVerified(headerFrom(e), archive, *verified)) abort();
        want.push_back({e.name, e.uncompressedSize, e.crc32});
        if (safe) {
            check(!writeZipEntry(writer, e.name, *data));
            want.push_back({e.name, e.uncompressedSize, e.crc32});
        }
    }
    return want;
}

void roundTrip(const ZipArchive& archive) {
    FileDescriptor out = memoryFile();
    if (!out.valid()) return;
    ZipWriter writer(out, "out.zip");
    const std::vector<Expected> want = copyInto(archive, writer);
    check(!writer.close());
    auto copy = ZipArchive::open(FileDescriptor(dup(out.get())), "out.zip");
    check(copy.has_value());
    check(copy->entries().size() == want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const ZipEntry& e = copy->entries()[i];
        check(e.name == want[i].name && e.uncompressedSize == want[i].size && e.crc32 == want[i].crc);
        check(verifyZipEntry(*copy, e, fuzzPartLimit).has_value());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FileDescriptor in = memoryFile();
    if (!in.valid()) return 0;
    if (writeAll(in, std::string_view(reinterpret_cast<const char*>(data), size), "in.zip")) return 0;
    auto archive = ZipArchive::open(std::move(in), "in.zip", {.maxEntries = 10000});
    if (!archive) return 0;
    roundTrip(*archive);
    return 0;
}
