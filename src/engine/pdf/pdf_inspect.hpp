// PDF inspection: the document information dictionary (section "PDF Info")
// and a bounded byte scan for XMP (section "XMP"). Never changes the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/records.hpp"
#include "util/error.hpp"

namespace blandify {

// The raw fields of the PDF at path. Errors: "parse PDF: encrypted PDF cannot
// be inspected without a password", "parse PDF: <open failure>", or
// "parse PDF: malformed PDF (<fault>)".
Result<std::vector<MetadataField>> inspectPDF(const std::string& path);

struct XMPScanWindow {
    std::string head;
    std::string tail;
    bool bounded = false;
};

// The whole file up to 4 MiB, otherwise its first and last 2 MiB.
Result<XMPScanWindow> readPDFXMPScanWindow(const std::string& path);
std::vector<MetadataField> inspectXMPParts(std::string_view head, std::string_view tail, bool bounded);
bool hasXMPPacket(std::string_view data);
// Decodes the five predefined entities in one pass; nothing else changes.
std::string stripXML(std::string_view text);

constexpr std::int64_t kXMPWholeFileLimit = 4194304;
constexpr std::int64_t kXMPWindowSize = 2097152;

}  // namespace blandify
