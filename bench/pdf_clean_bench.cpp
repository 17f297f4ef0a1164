// Cleans each PDF named in BLANDIFY_BENCH_PDFS (one path a line) next
// to the floor it builds on: QPDF reading the same file and writing it with
// the same settings (object streams off, stream data preserved) and nothing
// else. Each benchmark reports the source's bytes per second.
// bench/pdf_clean_bench.py builds this, makes a large PDF and prints the table.
#include <benchmark/benchmark.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFWriter.hh>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/pdf/pdf_clean.hpp"

namespace {

namespace fs = std::filesystem;

// One scratch output per process, removed before each run like a fresh name.
const std::string& scratchOutput() {
    static const std::string path =
        (fs::temp_directory_path() / ("blandify-pdf-bench-" + std::to_string(::getpid()) + ".pdf")).string();
    return path;
}

void cleanPDFBench(benchmark::State& state, const std::string& source) {
    for (auto _ : state) {
        fs::remove(scratchOutput());
        if (auto err = blandify::cleanPDF(source, scratchOutput())) {
            state.SkipWithError(err->text().c_str());
            break;
        }
    }
    fs::remove(scratchOutput());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(source)));
}

void qpdfRewriteBench(benchmark::State& state, const std::string& source) {
    for (auto _ : state) {
        fs::remove(scratchOutput());
        try {
            QPDF pdf;
            auto logger = QPDFLogger::create();
            logger->setWarn(logger->discard());
            pdf.setLogger(logger);
            pdf.setSuppressWarnings(true);
            pdf.processFile(source.c_str());
            QPDFWriter writer(pdf, scratchOutput().c_str());
            writer.setObjectStreamMode(qpdf_o_disable);
            writer.setStreamDataMode(qpdf_s_preserve);
            writer.write();
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    fs::remove(scratchOutput());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(source)));
}

const bool registered = [] {
    const char* list = std::getenv("BLANDIFY_BENCH_PDFS");
    std::string rest = list ? list : "";
    while (!rest.empty()) {
        auto cut = rest.find('\n');
        std::string path = rest.substr(0, cut);
        rest = cut == std::string::npos ? "" : rest.substr(cut + 1);
        if (path.empty()) continue;
        auto name = fs::path(path).filename().string();
        benchmark::RegisterBenchmark(("clean/" + name).c_str(), cleanPDFBench, path)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("qpdf/" + name).c_str(), qpdfRewriteBench, path)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    return true;
}();

}  // namespace
