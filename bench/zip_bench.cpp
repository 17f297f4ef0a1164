// The copy path of the package writer: every entry verified (read, inflated,
// CRC-checked) and then its compressed bytes copied unchanged into a new
// archive, next to verifying alone, which is the floor the copy builds on.
// Two packages: a deflated 8 MiB body, and 32 MiB of stored media.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <limits>
#include <memory>

#include "bench_package.hpp"
#include "engine/ooxml/zip.hpp"
#include "util/files.hpp"

namespace {

// Both packages are built on the first call, whichever is asked for, and their destructors remove
// them at exit. The benchmarks call this before their loops, so the building is not timed.
const bench::TempPackage& package(bool media) {
    static const bench::TempPackage body(8u << 20, 0);
    static const bench::TempPackage stored(64u << 10, 32u << 20);
    return media ? stored : body;
}

// Counts the package as it lies on disk, not its inflated content, so the rate for the deflated
// body is in compressed bytes. Verify and copy use the same figure, which keeps their rates
// comparable.
std::int64_t sourceBytes(bool media) {
    return static_cast<std::int64_t>(std::filesystem::file_size(package(media).path()));
}

void BM_ZipVerify(benchmark::State& state) {
    const bool media = state.range(0) != 0;
    // Opened once, outside the loop, so each iteration measures the work on the entries and not
    // the opening.
    auto archive = blandify::ZipArchive::open(package(media).path());
    if (!archive) return state.SkipWithError(archive.error().text().c_str());
    for (auto _ : state) {
        for (const auto& e : archive->entries()) {
            auto v = blandify::verifyZipEntry(*archive, e, std::numeric_limits<std::uint64_t>::max());
            if (!v) return state.SkipWithError(v.error().text().c_str());
        }
    }
    state.SetBytesProcessed(state.iterations() * sourceBytes(media));
}
BENCHMARK(BM_ZipVerify)->ArgName("media")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ZipVerifiedCopy(benchmark::State& state) {
    const bool media = state.range(0) != 0;
    auto archive = blandify::ZipArchive::open(package(media).path());
    if (!archive) return state.SkipWithError(archive.error().text().c_str());
    const std::string out = bench::scratchPath("copy.docx");
    for (auto _ : state) {
        // Every iteration writes to the same name, so the previous copy has to go first. This
        // removal and the file creation are inside the timing, unlike in BM_ZipVerify.
        std::filesystem::remove(out);
        auto fd = blandify::createExclusive(out, 0600);
        if (!fd) return state.SkipWithError(fd.error().text().c_str());
        blandify::ZipWriter writer(*fd, out);
        for (const auto& e : archive->entries()) {
            auto v = blandify::verifyZipEntry(*archive, e, std::numeric_limits<std::uint64_t>::max());
            if (!v) return state.SkipWithError(v.error().text().c_str());
            // Takes the result of verifying this same entry, so nothing is copied before its check
            // has succeeded. Entries keep the order they have in the source.
            if (auto err = writer.copyVerified(blandify::headerFrom(e), *archive, *v))
                return state.SkipWithError(err->text().c_str());
        }
        // The writer closes before the descriptor it writes through. Both closes are timed, as a
        // copy is complete only after them.
        if (auto err = writer.close()) return state.SkipWithError(err->text().c_str());
        if (auto err = fd->close(out)) return state.SkipWithError(err->text().c_str());
    }
    std::filesystem::remove(out);
    state.SetBytesProcessed(state.iterations() * sourceBytes(media));
}
BENCHMARK(BM_ZipVerifiedCopy)->ArgName("media")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
