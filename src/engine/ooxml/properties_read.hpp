// Reading the core, extended and custom properties of an Office package,
// with one field for each entry that holds metadata outside those parts.
//
// The sections and keys returned here are what the property builders rebuild
// from, so they are fixed: "Core" and "Application" keys come from the two
// tables below, "Custom" keys are the properties' names, and "Office Package"
// fields carry a residual label as key and the entry's name as value.
//
// Guarantees: property parts are read whole but never above 16 MiB; the Word
// body is only streamed; no entity declared in a part is ever expanded (a
// part that declares a DOCTYPE is refused); the archive is closed on every
// path. Fields have only section, key and value set.
//
//   auto fields = inspectOOXML("report.docx");
//   // {"Application", "Application", "Microsoft Office Word"},
//   // {"Core", "Creator", "alice"}, {"Core", "Title", "Report"},
//   // {"Office Package", "Word comments", "word/comments.xml"}
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ooxml/package_part.hpp"
#include "engine/ooxml/zip.hpp"
#include "engine/records.hpp"
#include "util/error.hpp"

namespace blandify {

// Element local name (case-sensitive, any namespace) to field key.
using FieldKeys = std::span<const std::pair<std::string_view, std::string_view>>;

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> coreFieldKeys = {{
    {"title", "Title"},
    {"subject", "Subject"},
    {"creator", "Creator"},
    {"keywords", "Keywords"},
    {"description", "Description"},
    {"lastModifiedBy", "Last Modified By"},
    {"created", "Created"},
    {"modified", "Modified"},
    {"category", "Category"},
    {"revision", "Revision"},
}};

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> appFieldKeys = {{
    {"Application", "Application"},
    {"AppVersion", "AppVersion"},
    {"Company", "Company"},
    {"Manager", "Manager"},
    {"Template", "Template"},
    {"TotalTime", "TotalTime"},
}};

// The fields of the package at path, sorted stably by section and then key
// (byte order; equal ones keep their order in the archive). Errors: "open
// Office package: <cause>" when the archive cannot be opened; the lenient
// structure check's and the entry-name rules' errors; a property part's read
// error ("Office package part docProps/core.xml is too large"); "parse
// docProps/core.xml: <cause>" (likewise app.xml, custom.xml) for a part that
// is not well-formed, uses an unsupported charset or declares a DOCTYPE;
// the Word body scan's errors. The archive is opened with memo.
Result<std::vector<MetadataField>> inspectOOXML(const std::string& path, ZipMemo& memo);

// The same, with the strict residual scan of the package made in the same
// walk (the re-inspection of a written copy): residualWarnings gets what
// ooxmlResidualWarnings(path, ResidualCheck::Strict, memo) returns, and is
// left as it is where that scan would fail. The fields and errors are
// inspectOOXML's.
Result<std::vector<MetadataField>> inspectOOXML(const std::string& path, ZipMemo& memo,
                                                std::vector<std::string>& residualWarnings);

// What one part adds to inspectOOXML's fields, appended unsorted: an "Office
// Package" field for a residual part, a Word body with revision markup or an
// image whose metadata a strip would remove ("Image metadata", or "Image
// metadata with GPS location"), the fields of a property part. extension is the package's. Errors as
// inspectOOXML's for that part. A part held in memory is read as a stored
// one would be, so a clean's output can be read before it is written.
Status appendPartFields(std::vector<MetadataField>& fields, const PackagePart& part, std::string_view extension);

// inspectOOXML's order: stably by section, then key, in byte order.
void sortOOXMLFields(std::vector<MetadataField>& fields);

// The most fields one property part may give. Real parts hold dozens; each
// field is carried through every report, so a part of a few megabytes that
// repeated one element would otherwise cost gigabytes downstream.
inline constexpr std::size_t propertyFieldLimit = 10000;

// The fields of a core or extended properties part: one per non-blank piece
// of text (trimmed) directly inside an element named in keys. Text inside a
// nested element, and after a nested element's end, is not taken. Errors:
// the tokenizer's, unchanged; "potentially unsafe XML: rejected DOCTYPE
// declaration" for a document type declaration; "more than 10000 property
// values" past propertyFieldLimit.
Result<std::vector<MetadataField>> parseSimpleXML(std::string_view section, std::string_view data, FieldKeys keys);

// The fields of a custom properties part: one "Custom" field per non-blank
// piece of text (trimmed) anywhere inside a property element, keyed by its
// name attribute or "Custom Property" when it has none; a vector of values
// gives one field per value. Errors as parseSimpleXML.
Result<std::vector<MetadataField>> parseCustomXML(std::string_view data);

}  // namespace blandify
