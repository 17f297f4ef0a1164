// The property parts of a cleaned package, built from what inspection read
// and what the request asks for.
//
// A built part is minimal and canonical: one fixed XML declaration, a fixed
// root with fixed namespace declarations, a fixed set of children in a fixed
// order, no line breaks, UTF-8. Nothing else the source part held (statistics,
// heading lists, unknown elements, comments) survives. An empty value means
// "absent": its element is not written. Values are escaped so that any byte
// string gives well-formed XML: invalid UTF-8 and characters XML 1.0 does not
// allow each become U+FFFD.
//
//   FileReport report;  // fields ("Core", "Title", "Q3") ...
//   BatchRequest request;
//   std::string core = buildCoreXML(report, request);
//   // <?xml ...?><cp:coreProperties ...><dc:title>Q3</dc:title>
//   //   <dcterms:modified xsi:type="dcterms:W3CDTF">2025-03-01T09:30:00Z</dcterms:modified></cp:coreProperties>
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/ooxml/zip.hpp"
#include "engine/records.hpp"
#include "util/error.hpp"

namespace blandify {

inline constexpr std::string_view xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

// The custom-properties part with no property: 240 bytes.
inline constexpr std::string_view emptyCustomPart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"></Properties>";

// Appends value to out as XML character data: & < > " ' tab LF CR as
// references, invalid UTF-8 (per byte) and characters outside XML 1.0's
// ranges as U+FFFD, everything else as is.
void appendEscapedXML(std::string& out, std::string_view value);

// "<name>escaped value</name>", or nothing when value is empty.
void writeTextElement(std::string& out, std::string_view name, std::string_view value);

// "<name xsi:type="dcterms:W3CDTF">date</name>" with the date normalized,
// or nothing when value is empty or not an RFC 3339 date-time.
void writeDateElement(std::string& out, std::string_view name, std::string_view value);

// The instant of an RFC 3339 date-time in UTC to whole seconds
// ("2024-05-01T12:00:00+02:00" -> "2024-05-01T10:00:00Z"), or nothing. Every
// instant from 0000-01-01T00:00:00Z to 9999-12-31T23:59:59Z keeps its value;
// one that an offset carries outside those years has no form to write in and
// gives nothing, like any other date the builders cannot use.
std::optional<std::string> normalizeDate(std::string_view value);

// docProps/core.xml. When no modification date remains and non-essential
// values are not cleared, now (already in the written form) is stamped.
std::string buildCoreXML(const FileReport& report, const BatchRequest& request);
std::string buildCoreXML(const FileReport& report, const BatchRequest& request, std::string_view now);

// docProps/app.xml. Never adds a date or a default value.
std::string buildAppXML(const FileReport& report, const BatchRequest& request);

// docProps/custom.xml from the report's custom fields, every value written as
// a text value; emptyCustomPart when custom or non-essential values are
// cleared.
std::string buildCustomXML(const FileReport& report, const BatchRequest& request);

// What to store for a package's existing docProps/custom.xml: emptyCustomPart
// when clearing, or when suspicious values are removed and the part's text
// holds a suspicious term anywhere; otherwise its bytes unchanged. Only the
// error of reading the part (too large, damaged) can fail it; it is returned
// unchanged.
Result<std::string> rewriteCustomXML(const ZipArchive& archive, const ZipEntry& entry, const BatchRequest& request,
                                     const FileReport& report);

}  // namespace blandify
