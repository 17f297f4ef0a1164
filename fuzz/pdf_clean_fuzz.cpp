// Arbitrary bytes as a PDF, through the clean and its byte-level pass.
// Checks:
// - no crash, hang or blow-up, and no QPDF exception past the cleaner;
// - a failed clean leaves nothing at the destination;
// - a cleaned file re-opens in QPDF without recovery (so its trailer holds
//   /Size), its Info dictionary (if any) has no keys, its catalog has no
//   /Metadata, /PieceInfo or /Perms, and inspecting it finds no Info field;
// - cleaning the same unencrypted input again gives the same bytes;
// - the byte pass, over the objects found in the input, changes nothing
//   outside their spans, keeps the length, and a second pass changes
//   nothing more.
//
//   ninja -C build-fuzz pdf_clean_fuzz
//   build-fuzz/pdf_clean_fuzz -max_len=65536 fuzz/corpus/pdf_clean
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "engine/pdf/pdf_clean.hpp"
#include "engine/pdf/pdf_inspect.hpp"
#include "engine/pdf/qpdf_quiet.hpp"
#include "scratch.hpp"
#include "util/files.hpp"

namespace {

using namespace blandify;

using fuzzing::check;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Spans of "N G obj" headers in the bytes, each up to the next header.
std::vector<PDFObjectSpan> objectSpans(std::string_view bytes) {
    std::vector<PDFObjectSpan> spans;
    for (auto at = bytes.find("obj"); at != std::string_view::npos && spans.size() < 64;
         at = bytes.find("obj", at + 3)) {
        std::size_t i = at;
        auto back = [&](auto pred) {
            std::size_t from = i;
            while (i > 0 && pred(bytes[i - 1])) --i;
            return from - i;
        };
        auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r'; };
        if (!back(blank) || !back(isDigit) || !back(blank)) continue;
        std::size_t numberEnd = i;
        std::size_t digits = back(isDigit);
        if (digits == 0 || digits > 6) continue;
        int number = std::stoi(std::string(bytes.substr(i, numberEnd - i)));
        if (!spans.empty()) spans.back().end = i;
        spans.push_back({number, i, bytes.size()});
    }
    return spans;
}

void bytePass(std::string_view bytes) {
    const auto spans = objectSpans(bytes);
    auto wiped = wipePDFInfoDict(std::string(bytes), spans);
    if (!wiped) {
        const std::string& text = wiped.error().text();
        check(text.starts_with("object ") || text.starts_with("info dict body too short"));
        return;
    }
    check(wiped->size() == bytes.size());
    std::size_t span = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if ((*wiped)[i] == bytes[i]) continue;
        while (span < spans.size() && spans[span].end <= i) ++span;
        check(span < spans.size() && spans[span].begin <= i);
    }
    auto again = wipePDFInfoDict(*wiped, spans);
    check(again && *again == *wiped);
}

std::string readAll(const std::string& path) {
    auto bytes = readFile(path, std::size_t{1} << 30);
    check(bytes.has_value());
    return *bytes;
}

void checkCleaned(const std::string& path) {
    const std::string out = readAll(path);
    QPDF pdf;
    silenceQPDF(pdf);
    pdf.setAttemptRecovery(false);
    try {
        pdf.processMemoryFile(path.c_str(), out.data(), out.size());
        // Without recovery QPDF refuses a trailer that lacks /Size.
        check(pdf.getTrailer().getKey("/Size").isInteger());
        auto info = pdf.getTrailer().getKey("/Info");
        check(info.isNull() || (info.isDictionary() && info.getKeys().empty()));
        auto root = pdf.getRoot();
        for (const char* key : {"/Metadata", "/PieceInfo", "/Perms"}) check(!root.hasKey(key));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cleaned file does not re-open: %s\n", e.what());
        std::abort();
    }

    auto fields = inspectPDF(path);
    check(fields.has_value());
    for (const MetadataField& f : *fields) check(f.section != "PDF Info");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    bytePass(bytes);

    const std::string source = fuzzing::writeScratch("input.pdf", data, size);
    const std::string destination = fuzzing::scratchDir() + "/cleaned.pdf";
    if (Status err = cleanPDF(source, destination)) {
        check(!err->text().empty());
        check(::access(destination.c_str(), F_OK) != 0);  // nothing partial left behind
        return 0;
    }
    checkCleaned(destination);

    // Repeat for some inputs: unencrypted ones must give the same bytes.
    if (size > 0 && data[size - 1] % 8 == 0 && bytes.find("/Encrypt") == std::string_view::npos) {
        const std::string first = readAll(destination);
        ::unlink(destination.c_str());
        check(!cleanPDF(source, destination).has_value());
        check(readAll(destination) == first);
    }
    ::unlink(destination.c_str());
    return 0;
}
