// Arbitrary bytes as a PDF, through the inspection: QPDF's Info reading with
// its recovery on, and the whole-file XMP scan. Checks:
// - no crash, hang or blow-up, and no QPDF exception past the reader;
// - a failure carries one of the reader's own texts;
// - Info fields come first, with known keys, trimmed non-empty values;
// - the XMP fields are exactly what the scan finds in the bytes, and the
//   packet is reported exactly when a marker stands in the bytes (found
//   here the slow way, against the engine's chunked scan);
// - the scan window of a small file is the whole file, unbounded.
// The full inspection of the path must agree with the reader.
//
//   ninja -C build-fuzz pdf_inspect_fuzz
//   build-fuzz/pdf_inspect_fuzz -max_len=65536 fuzz/corpus/pdf_inspect
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "check.hpp"
#include "engine/inspect.hpp"
#include "engine/ooxml/zip.hpp"
#include "engine/pdf/pdf_inspect.hpp"
#include "scratch.hpp"
#include "util/text.hpp"

namespace {

using namespace blandify;

using fuzzing::check;

constexpr std::string_view kInfoKeys[] = {"Title",   "Author",   "Subject",      "Keywords",
                                          "Creator", "Producer", "CreationDate", "ModDate"};

bool fieldsEqual(const MetadataField& a, const MetadataField& b) {
    return a.section == b.section && a.key == b.key && a.value == b.value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzzing::writeScratch("input.pdf", data, size);

    auto window = readPDFXMPScanWindow(path);
    check(window && !window->bounded && window->head == bytes && window->tail.empty());

    const auto xmp = inspectXMPParts(bytes, {}, false);
    const bool packet = std::ranges::any_of(xmp, [](const MetadataField& f) { return f.key == "XMP Packet"; });
    const std::string lowered = asciiLower(bytes);
    bool marker = false;
    for (std::string_view m : {"<?xpacket", "<x:xmpmeta", "xmpmeta", "<rdf:rdf", "adobe:ns:meta/"})
        marker = marker || lowered.find(m) != std::string::npos;
    check(packet == marker && hasXMPPacket(bytes) == marker);
    std::set<std::string> keys;
    for (const MetadataField& f : xmp) {
        check(f.section == "XMP" && !f.value.empty() && keys.insert(f.key).second);
        if (f.key != "XMP Packet") check(trimSpace(f.value) == f.value);
    }
    // A bounded scan, split where the first byte says, leads with its note.
    if (size > 1) {
        const std::size_t at = data[0] % size;
        auto bounded = inspectXMPParts(bytes.substr(0, at), bytes.substr(at), true);
        check(!bounded.empty() && bounded.front().key == "PDF XMP Scan");
    }

    auto fields = inspectPDF(path);
    if (!fields) {
        const std::string& text = fields.error().text();
        check(text.starts_with("parse PDF: malformed PDF (") ||
              text == "parse PDF: encrypted PDF cannot be inspected without a password");
    } else {
        std::size_t info = 0;
        while (info < fields->size() && (*fields)[info].section == "PDF Info") ++info;
        // The standard keys first, in their order, then any others; each once.
        std::set<std::string> infoKeys;
        std::ptrdiff_t lastStandard = -1;
        bool othersBegun = false;
        for (std::size_t i = 0; i < info; ++i) {
            const MetadataField& f = (*fields)[i];
            auto standard = std::ranges::find(kInfoKeys, f.key);
            if (standard != std::end(kInfoKeys)) {
                check(!othersBegun && standard - std::begin(kInfoKeys) > lastStandard);
                lastStandard = standard - std::begin(kInfoKeys);
            } else {
                othersBegun = true;
            }
            check(infoKeys.insert(f.key).second);
            check(!f.value.empty() && trimSpace(f.value) == f.value);
        }
        // Everything after the Info fields is the XMP scan of the whole file.
        check(fields->size() - info == xmp.size());
        check(std::equal(xmp.begin(), xmp.end(), fields->begin() + static_cast<std::ptrdiff_t>(info), fieldsEqual));
    }

    ZipMemo memo;
    FileReport report = inspectPath(path, memo);
    check(report.status == (fields ? FileStatus::Ready : FileStatus::Error));
    if (fields) check(report.fields && report.fields->size() == fields->size());
    else check(report.error == fields.error().text());
    return 0;
}
