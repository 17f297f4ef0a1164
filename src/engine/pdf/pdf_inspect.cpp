#include "engine/pdf/pdf_inspect.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <re2/re2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "engine/pdf/pdf_key_order.hpp"
#include "engine/pdf/pdf_text.hpp"
#include "engine/pdf/qpdf_boundary.hpp"
#include "engine/pdf/qpdf_quiet.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace blandify {
namespace {

constexpr const char* kInfoKeys[] = {"Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate"};

struct XMPPattern {
    const char* key;
    // The tag name in lower case. A match starts with "<" and this name, or
    // (when anyPrefix) "<", a namespace prefix, ":" and this name, and ends
    // with the name and ">": the scans below look for both cheaply first.
    std::string_view name;
    bool anyPrefix;
    std::unique_ptr<RE2> re;
};

// Compiled once; raw PDF bytes are matched as Latin-1 so that "." and "[^>]"
// also cover bytes that are not valid UTF-8.
const std::vector<XMPPattern>& xmpPatterns() {
    static const std::vector<XMPPattern> patterns = [] {
        const struct {
            const char* key;
            std::string_view name;
            const char* pattern;
        } table[] = {
            {"Creator Tool", "creatortool", R"((?is)<(?:[A-Za-z0-9_.-]+:)?CreatorTool\b[^>]*>(.*?)</(?:[A-Za-z0-9_.-]+:)?CreatorTool>)"},
            {"Metadata Date", "metadatadate", R"((?is)<(?:[A-Za-z0-9_.-]+:)?MetadataDate\b[^>]*>(.*?)</(?:[A-Za-z0-9_.-]+:)?MetadataDate>)"},
            {"Create Date", "createdate", R"((?is)<(?:[A-Za-z0-9_.-]+:)?CreateDate\b[^>]*>(.*?)</(?:[A-Za-z0-9_.-]+:)?CreateDate>)"},
            {"Modify Date", "modifydate", R"((?is)<(?:[A-Za-z0-9_.-]+:)?ModifyDate\b[^>]*>(.*?)</(?:[A-Za-z0-9_.-]+:)?ModifyDate>)"},
            {"Producer", "producer", R"((?is)<(?:[A-Za-z0-9_.-]+:)?Producer\b[^>]*>(.*?)</(?:[A-Za-z0-9_.-]+:)?Producer>)"},
            {"Title", "dc:title", R"((?is)<dc:title\b[^>]*>(?:\s*<rdf:Alt[^>]*>\s*<rdf:li[^>]*>)?(.*?)(?:</rdf:li>\s*</rdf:Alt>\s*)?</dc:title>)"},
            {"Creator", "dc:creator", R"((?is)<dc:creator\b[^>]*>(?:\s*<rdf:Seq[^>]*>\s*<rdf:li[^>]*>)?(.*?)(?:</rdf:li>\s*</rdf:Seq>\s*)?</dc:creator>)"},
            {"Subject", "dc:subject", R"((?is)<dc:subject\b[^>]*>(.*?)</dc:subject>)"},
            {"Description", "dc:description", R"((?is)<dc:description\b[^>]*>(?:\s*<rdf:Alt[^>]*>\s*<rdf:li[^>]*>)?(.*?)(?:</rdf:li>\s*</rdf:Alt>\s*)?</dc:description>)"},
        };
        RE2::Options options;
        options.set_encoding(RE2::Options::EncodingLatin1);
        options.set_log_errors(false);
        std::vector<XMPPattern> out;
        for (const auto& row : table)
            out.push_back({row.key, row.name, !row.name.starts_with("dc:"), std::make_unique<RE2>(row.pattern, options)});
        return out;
    }();
    return patterns;
}

// What one pass over a buffer can tell before any pattern runs: whether a
// packet marker is there, and which patterns' closing tags occur (a pattern
// without its closing tag cannot match, and most PDFs hold none of them, so
// the patterns' own scans are skipped). The buffer is lowered a chunk at a
// time into a small array; chunks overlap by more than the longest marker
// or name, so nothing that straddles two chunks is missed.
struct XMPScan {
    bool packet = false;
    // Not vector<bool>: under the fuzz build's QPDF shim its fill has no
    // definition to link.
    std::vector<char> closes;
};

XMPScan scanForXMP(std::string_view data) {
    static constexpr std::string_view kMarkers[] = {"<?xpacket", "xmpmeta", "<rdf:rdf", "adobe:ns:meta/"};
    constexpr std::size_t kChunk = 16384;
    constexpr std::size_t kOverlap = 32;
    const auto& patterns = xmpPatterns();
    XMPScan scan;
    scan.closes.assign(patterns.size(), 0);
    // Every name ends in one of these; a ">" after anything else is skipped.
    auto canEndName = [](char c) { return c == 'e' || c == 'l' || c == 'n' || c == 'r' || c == 't'; };
    char chunk[kChunk] = {};  // zeroed once, as the lowering below reads all of it
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t n = std::min(kChunk, data.size() - at);
        // Lowered whole, past n too: a fixed count lets the compiler vectorize.
        std::memcpy(chunk, data.data() + at, n);
        for (char& c : chunk) c = static_cast<char>(c | ((static_cast<unsigned char>(c - 'A') < 26) << 5));
        const std::string_view lowered(chunk, n);
        if (!scan.packet)
            for (std::string_view marker : kMarkers)
                if (lowered.find(marker) != std::string_view::npos) scan.packet = true;
        for (std::size_t gt = lowered.find('>', 1); gt != std::string_view::npos; gt = lowered.find('>', gt + 1)) {
            if (!canEndName(lowered[gt - 1])) continue;
            for (std::size_t i = 0; i < patterns.size(); ++i)
                if (!scan.closes[i] && lowered.substr(0, gt).ends_with(patterns[i].name)) scan.closes[i] = true;
        }
        if (at + n == data.size()) break;
        at += n - kOverlap;
    }
    return scan;
}

bool isPrefixByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

bool hasNameAt(std::string_view data, std::size_t at, std::string_view lowerName) {
    if (at > data.size() || data.size() - at < lowerName.size()) return false;
    for (std::size_t i = 0; i < lowerName.size(); ++i) {
        const char c = data[at + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != lowerName[i]) return false;
    }
    return true;
}

// For each wanted pattern, the first "<" where its opening tag could start
// (npos if none). No match starts earlier, so a pattern's search may begin
// there: in most PDFs that skips everything before the XMP packet.
std::vector<std::size_t> firstOpenings(std::string_view data, const std::vector<char>& wanted) {
    const auto& patterns = xmpPatterns();
    std::vector<std::size_t> first(patterns.size(), std::string_view::npos);
    auto left = std::ranges::count(wanted, 1);
    for (std::size_t lt = data.find('<'); lt != std::string_view::npos && left > 0; lt = data.find('<', lt + 1)) {
        std::size_t colon = lt + 1;
        while (colon < data.size() && isPrefixByte(data[colon])) ++colon;
        const bool prefixed = colon > lt + 1 && colon < data.size() && data[colon] == ':';
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            if (!wanted[i] || first[i] != std::string_view::npos) continue;
            if (hasNameAt(data, lt + 1, patterns[i].name) ||
                (patterns[i].anyPrefix && prefixed && hasNameAt(data, colon + 1, patterns[i].name))) {
                first[i] = lt;
                --left;
            }
        }
    }
    return first;
}

// A fault while reading one value only drops that value.
std::string safePDFInfoText(QPDFObjectHandle info, const std::string& key) {
    try {
        if (!info.isDictionary()) return "";
        auto value = info.getKey("/" + key);
        if (!value.isString()) return "";
        return std::string(trimSpace(pdfTextToUTF8(value)));
    } catch (const std::exception&) {
        return "";
    }
}

bool isStandardInfoKey(std::string_view name) {
    return std::ranges::any_of(kInfoKeys, [&](const char* key) { return name == key; });
}

// The other keys of the Info dictionary: in the order the file writes them
// where its bytes tell, then any the bytes did not tell in QPDF's order (by
// name). An order that cannot be read is never a reason to drop a key.
std::vector<std::string> otherInfoKeys(QPDF& pdf, QPDFObjectHandle info, const ReadAt& readAt) {
    std::vector<std::string> ordered;
    if (info.isIndirect()) {
        try {
            ordered = indirectKeysInOrder(pdf, info.getObjGen(), readAt);
        } catch (const std::exception&) {
            ordered.clear();
        }
    }
    const auto present = info.getKeys();
    std::vector<std::string> keys;
    std::set<std::string> listed;
    auto add = [&](const std::string& key) {
        if (!present.contains(key) || isStandardInfoKey(std::string_view(key).substr(1))) return;
        if (listed.insert(key).second) keys.push_back(key.substr(1));
    };
    for (const auto& key : ordered) add(key);
    for (const auto& key : present) add(key);
    return keys;
}

// Bytes of the source for key order: from the copy read for the XMP scan
// when it holds the whole file, else straight from the file.
ReadAt sourceReader(const std::string* whole, FILE* file) {
    return [whole, file](std::int64_t offset, std::size_t length) -> std::string {
        if (offset < 0) return "";
        const auto at = static_cast<std::size_t>(offset);
        if (whole) return at < whole->size() ? whole->substr(at, length) : "";
        std::string bytes(length, '\0');
        auto n = readAt(::fileno(file), bytes, offset, "");
        bytes.resize(n ? *n : 0);
        return bytes;
    };
}

}  // namespace

Result<std::vector<MetadataField>> inspectPDF(const std::string& path) {
    std::vector<MetadataField> fields;
    // A file small enough to be scanned whole for XMP is read once and parsed
    // from that copy: QPDF reads a file in many small seeks and reads, which
    // cost more than the parse itself. A read failure here is left to the
    // open below, which words it. Both are declared before the reader, which
    // keeps pointing into them.
    Result<XMPScanWindow> window;
    // Only an allocation can throw here; it is worded as any other fault.
    if (auto fault = runQPDF([&] { window = readPDFXMPScanWindow(path); })) return fail(wrap("parse PDF", fault->error));
    const bool inMemory = window && !window->bounded;
    PDFSource source;
    if (!inMemory) {
        auto opened = openPDFSource(path);
        if (!opened) return fail(wrap("parse PDF", opened.error()));
        if (opened->directory) return fail(wrap("parse PDF", osError("read", path, EISDIR)));
        source = std::move(*opened);
    }
    QPDF pdf;
    silenceQPDF(pdf);
    auto fault = runQPDF([&] {
        if (inMemory) {
            pdf.processMemoryFile(kQPDFInputName, window->head.data(), window->head.size());
        } else {
            pdf.processFile(kQPDFInputName, source.file.get(), false);
        }
        auto info = pdf.getTrailer().getKey("/Info");
        for (const char* key : kInfoKeys) {
            auto text = safePDFInfoText(info, key);
            if (!text.empty()) fields.push_back({.section = "PDF Info", .key = key, .value = std::move(text)});
        }
        if (info.isDictionary()) {
            auto reader = sourceReader(inMemory ? &window->head : nullptr, source.file.get());
            for (const auto& key : otherInfoKeys(pdf, info, reader)) {
                auto text = safePDFInfoText(info, key);
                if (!text.empty()) fields.push_back({.section = "PDF Info", .key = key, .value = std::move(text)});
            }
        }
        if (window) {
            auto xmp = inspectXMPParts(window->head, window->tail, window->bounded);
            fields.insert(fields.end(), std::make_move_iterator(xmp.begin()), std::make_move_iterator(xmp.end()));
        }
    });
    if (!fault) return fields;
    // Opening is where QPDF checks the password and the encryption dictionary.
    if (fault->kind != QPDFFault::Kind::Malformed)
        return fail("parse PDF: encrypted PDF cannot be inspected without a password");
    return fail(wrap("parse PDF", fault->error));
}

Result<XMPScanWindow> readPDFXMPScanWindow(const std::string& path) {
    auto fd = openForRead(path);
    if (!fd) return fail(fd.error());
    auto info = statDescriptor(*fd, path);
    if (!info) return fail(info.error());
    XMPScanWindow window;
    auto readWindow = [&](std::string& into, std::int64_t offset, std::int64_t length) -> Status {
        // Filled straight from the file, without zeroing megabytes first.
        Status failure;
        std::size_t got = 0;
        into.resize_and_overwrite(static_cast<std::size_t>(length), [&](char* buf, std::size_t size) {
            auto n = readAt(*fd, std::span<char>(buf, size), offset, path);
            if (!n) failure = n.error();
            got = n ? *n : 0;
            return got;
        });
        if (failure) return failure;
        if (got == 0 && length > 0) return atPath("read", path, Error("EOF"));
        return std::nullopt;
    };
    if (info->size <= kXMPWholeFileLimit) {
        if (auto err = readWindow(window.head, 0, info->size)) return fail(*err);
        return window;
    }
    if (auto err = readWindow(window.head, 0, kXMPWindowSize)) return fail(*err);
    if (auto err = readWindow(window.tail, info->size - kXMPWindowSize, kXMPWindowSize)) return fail(*err);
    window.bounded = true;
    return window;
}

bool hasXMPPacket(std::string_view data) { return scanForXMP(data).packet; }

std::vector<MetadataField> inspectXMPParts(std::string_view head, std::string_view tail, bool bounded) {
    std::vector<MetadataField> fields;
    if (bounded)
        fields.push_back({.section = "XMP", .key = "PDF XMP Scan",
                          .value = "Bounded scan only; advanced metadata may exist outside the inspected window"});
    const XMPScan scans[] = {scanForXMP(head), scanForXMP(tail)};
    if (scans[0].packet || scans[1].packet)
        fields.push_back({.section = "XMP", .key = "XMP Packet",
                          .value = bounded ? "Present; PDF XMP inspection is partial and bounded to a scan window"
                                           : "Present; PDF XMP inspection is partial"});
    std::vector<char> found(xmpPatterns().size(), 0);
    for (int b = 0; b < 2; ++b) {
        const std::string_view buffer = b == 0 ? head : tail;
        std::vector<char> wanted(found.size());
        for (std::size_t i = 0; i < found.size(); ++i) wanted[i] = !found[i] && scans[b].closes[i];
        const auto starts = firstOpenings(buffer, wanted);
        for (std::size_t i = 0; i < xmpPatterns().size(); ++i) {
            if (starts[i] == std::string_view::npos) continue;
            const auto& pattern = xmpPatterns()[i];
            const std::string_view from = buffer.substr(starts[i]);
            re2::StringPiece group;
            if (!RE2::PartialMatch(re2::StringPiece(from.data(), from.size()), *pattern.re, &group)) continue;
            auto value = std::string(trimSpace(stripXML(std::string_view(group.data(), group.size()))));
            if (value.empty()) continue;
            fields.push_back({.section = "XMP", .key = pattern.key, .value = std::move(value)});
            found[i] = true;
        }
    }
    return fields;
}

std::string stripXML(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, ch] : kEntities) {
                if (text.substr(i).starts_with(entity)) {
                    out += ch;
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

}  // namespace blandify
