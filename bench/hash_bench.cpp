// SHA-256 as every inspection computes it: streamed in 256 KiB pieces from
// memory (the digest's own speed) and from a file in the page cache
// (sha256File, which adds the reads).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_package.hpp"
#include "util/files.hpp"
#include "util/hash.hpp"

namespace {

constexpr std::size_t dataBytes = 64u << 20;

const std::string& data() {
    // Built on the first call and kept until exit. Both benchmarks call data() ahead of their
    // timed loops, so generating the bytes is never measured.
    static const std::string d = bench::randomBytes(dataBytes, 3);
    return d;
}

void BM_Sha256Stream(benchmark::State& state) {
    const std::string& d = data();
    for (auto _ : state) {
        blandify::Sha256 sha;
        // The size is an exact multiple of the step, giving 256 full pieces. Taking substr of a
        // string_view, not of the string, avoids copying each piece.
        for (std::size_t i = 0; i < d.size(); i += 1u << 18) sha.update(std::string_view(d).substr(i, 1u << 18));
        benchmark::DoNotOptimize(sha.finishHex());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}
BENCHMARK(BM_Sha256Stream)->Unit(benchmark::kMillisecond);

void BM_Sha256File(benchmark::State& state) {
    const std::string path = bench::scratchPath("hash.bin");
    std::filesystem::remove(path);
    {
        // createExclusive is false on failure, while writeAll and close are true on failure, hence
        // the mixed tests. The bytes are written and the descriptor closed before timing starts,
        // so the loop measures only sha256File.
        auto fd = blandify::createExclusive(path, 0600);
        if (!fd || blandify::writeAll(*fd, data(), path) || fd->close(path))
            return state.SkipWithError("cannot write the scratch file");
    }
    for (auto _ : state) {
        auto digest = blandify::sha256File(path);
        if (!digest) return state.SkipWithError(digest.error().text().c_str());
        benchmark::DoNotOptimize(*digest);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * dataBytes));
}
BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond);

}  // namespace
