// The generator-fingerprint tests: suspiciousMatch on property-sized values
// (a hit early in the term list, a hit late, and the common miss that tries
// every term), and the streamed scan of a whole part with no hit, which reads
// it to the end, next to the residual warnings of the whole package. Each run
// has a memo of its own (or none), as each call into the engine has, so
// every run scans.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_package.hpp"
#include "engine/fingerprints.hpp"
#include "engine/ooxml/residual.hpp"
#include "engine/ooxml/zip.hpp"

namespace {

void BM_SuspiciousMatch(benchmark::State& state, std::string value) {
    for (auto _ : state) benchmark::DoNotOptimize(blandify::suspiciousMatch(value));
}
BENCHMARK_CAPTURE(BM_SuspiciousMatch, early_hit, std::string("Microsoft Office Word"));
BENCHMARK_CAPTURE(BM_SuspiciousMatch, late_hit, std::string("Created with Ghostscript 9.5"));
BENCHMARK_CAPTURE(BM_SuspiciousMatch, miss, std::string("Quarterly report for the northern sales region"));

const bench::TempPackage& package() {
    static const bench::TempPackage pkg(8u << 20, 0);
    return pkg;
}

void BM_PartScanNoHit(benchmark::State& state) {
    auto archive = blandify::ZipArchive::open(package().path());  // no memo: nothing is kept
    if (!archive) return state.SkipWithError(archive.error().text().c_str());
    const blandify::ZipEntry* body = nullptr;
    for (const auto& e : archive->entries())
        if (e.name == "word/document.xml") body = &e;
    for (auto _ : state) {
        auto hit = blandify::zipFileSuspiciousMatch(*archive, *body);
        if (!hit || !hit->empty()) return state.SkipWithError("unexpected scan result");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body->uncompressedSize));
}
BENCHMARK(BM_PartScanNoHit)->Unit(benchmark::kMillisecond);

void BM_ResidualWarnings(benchmark::State& state) {
    for (auto _ : state) {
        blandify::ZipMemo memo;
        auto warnings = blandify::ooxmlResidualWarnings(package().path(), blandify::ResidualCheck::Lenient, memo);
        if (!warnings) return state.SkipWithError(warnings.error().text().c_str());
        benchmark::DoNotOptimize(warnings->size());
    }
}
BENCHMARK(BM_ResidualWarnings)->Unit(benchmark::kMillisecond);

}  // namespace
