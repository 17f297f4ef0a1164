// PDF inspection: the document information dictionary (section "PDF Info")
// and a bounded byte scan for XMP (section "XMP"). Never changes the file and
// never prints: QPDF's warnings are discarded, its damaged-file recovery is on.
//
//   auto fields = inspectPDF("report.pdf");
//   // {"PDF Info", "Producer", "pdfTeX-1.40.25"}, {"XMP", "XMP Packet", "Present; ..."}, ...
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records.hpp"
#include "util/error.hpp"

namespace blandify {

// The raw fields of the PDF at path (section, key and value only). Info text
// strings are UTF-16BE after FE FF, UTF-8 after EF BB BF, otherwise
// PDFDocEncoding, trimmed of white space; empty values are left out. The
// file is opened as every source is (qpdf_boundary.hpp). Errors:
// "parse PDF: encrypted PDF cannot be inspected without a password" (a user
// password is needed, or QPDF cannot use the encryption dictionary),
// "parse PDF: open <path>: <reason>" (also "not a regular file"),
// "parse PDF: read <path>: is a directory", or
// "parse PDF: malformed PDF (<fault>)" when QPDF cannot recover the file,
// worded as cleanPDF words the same fault.
Result<std::vector<MetadataField>> inspectPDF(const std::string& path);

struct XMPScanWindow {
    std::string head;
    std::string tail;
    bool bounded = false;
};

// The whole file up to 4 MiB, otherwise its first and last 2 MiB (bounded).
// A short read keeps what was read; a window that yields no byte is an error.
Result<XMPScanWindow> readPDFXMPScanWindow(const std::string& path);
std::vector<MetadataField> inspectXMPParts(std::string_view head, std::string_view tail, bool bounded);
bool hasXMPPacket(std::string_view data);
// Decodes the five predefined entities in one pass; nothing else changes.
std::string stripXML(std::string_view text);

constexpr std::int64_t kXMPWholeFileLimit = 4194304;
constexpr std::int64_t kXMPWindowSize = 2097152;

}  // namespace blandify
