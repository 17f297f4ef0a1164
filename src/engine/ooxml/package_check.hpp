// Structure checks of an Office package: the content types and package
// relationships, the main part of the file's kind (root element, namespace,
// content type, relationship), well-formed property parts, and the limits of
// 8192 entries and 2 GiB declared in all.
//
// Two modes: lenient for a source package before it is read or rewritten,
// strict (requireDocProps) for a written package, which must also hold the
// core and extended properties with their Overrides and relationships.
//
// Checks only read: entry names are all checked, then duplicates and the
// limits, before any part is decompressed; the main part is tokenized as a
// stream, other XML parts are read whole (at most 16 MiB). The first failed
// rule is returned; its text starts with "validate Office package",
// "invalid Office package", "OOXML package" or "Office package part", or is
// an error of the ZIP layer passed through unchanged.
//
//   if (Status err = validateOOXML("out.docx")) return wrap("validate cleaned file", *err);
//   // e.g. "validate Office package: missing docProps/app.xml"
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/ooxml/part_survey.hpp"
#include "engine/ooxml/xml.hpp"
#include "engine/ooxml/zip.hpp"
#include "util/error.hpp"

namespace blandify {

// Namespaces (ECMA-376 Transitional and Open Packaging Conventions).
inline constexpr std::string_view nsWordprocessingML = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view nsPresentationML = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr std::string_view nsSpreadsheetML = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view nsCoreProperties =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
inline constexpr std::string_view nsExtendedProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
inline constexpr std::string_view nsCustomProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties";
inline constexpr std::string_view nsContentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view nsRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";

// Relationship types.
inline constexpr std::string_view relOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view relCoreProperties =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr std::string_view relExtendedProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties";
inline constexpr std::string_view relCustomProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties";

// Content types of the property parts.
inline constexpr std::string_view ctCoreProperties = "application/vnd.openxmlformats-package.core-properties+xml";
inline constexpr std::string_view ctExtendedProperties =
    "application/vnd.openxmlformats-officedocument.extended-properties+xml";
inline constexpr std::string_view ctCustomProperties =
    "application/vnd.openxmlformats-officedocument.custom-properties+xml";

inline constexpr std::string_view contentTypesPart = "[Content_Types].xml";
inline constexpr std::string_view packageRelationshipsPart = "_rels/.rels";

// Package limits: entries, and declared uncompressed bytes in all.
inline constexpr std::size_t packageEntryLimit = 8192;
inline constexpr std::uint64_t packageSizeLimit = 2147483648ull;

struct DocumentKind {
    std::string_view extension;  // lower case, dot included
    std::string_view mainPart;
    std::string_view contentType;
    std::string_view rootLocal;
    std::string_view rootNamespace;
};

inline constexpr std::array<DocumentKind, 3> documentKinds = {{
    {".docx", "word/document.xml",
     "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml", "document",
     nsWordprocessingML},
    {".pptx", "ppt/presentation.xml",
     "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml", "presentation",
     nsPresentationML},
    {".xlsx", "xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
     "workbook", nsSpreadsheetML},
}};

// The kind of a package by its extension (case ignored), or null: no main
// part is then required or checked.
const DocumentKind* documentKindFor(std::string_view extension);

struct PropertyPartRule {
    std::string_view part;
    std::string_view rootNamespace;
    std::string_view rootLocal;
    std::string_view contentType;
    std::string_view relationshipType;
};

inline constexpr std::array<PropertyPartRule, 3> propertyPartRules = {{
    {"docProps/core.xml", nsCoreProperties, "coreProperties", ctCoreProperties, relCoreProperties},
    {"docProps/app.xml", nsExtendedProperties, "Properties", ctExtendedProperties, relExtendedProperties},
    {"docProps/custom.xml", nsCustomProperties, "Properties", ctCustomProperties, relCustomProperties},
}};

// Opens the archive at path and runs the strict check with the path's
// extension. The archive's open error is returned unchanged.
Status validateOOXML(const std::string& path);

// The structure check over an opened archive. extension is the package
// path's (any case; "" or an unknown one means no main-part rules).
Status validateOOXMLPackage(const ZipArchive& archive, std::string_view extension, bool requireDocProps);

// Checks one entry under docProps/ ending in ".xml": the root of a part with
// a known root, else well-formedness. Failure: "validate Office package: <name>
// is not valid XML: <cause>", or the errors of opening and reading the part.
Status validateOOXMLPart(const ZipArchive& archive, const ZipEntry& entry);

// Streams entry (null: "validate Office package: missing XML part") through
// the root check (validateXMLRoot), reading its stored bytes once per memo
// (part_survey). Failures: "Office package part <name> is too large" when it
// declares more than limit; the open error unchanged; "validate Office
// package: <name> is not valid XML: <cause>".
Status validateZipXMLPart(const ZipArchive& archive, const ZipEntry* entry, std::uint64_t limit,
                          std::string_view rootNamespace, std::string_view rootLocal);

// The root check: the first element must have the local name rootLocal
// ("expected root <want>, got <found>") and the namespace rootNamespace
// ("expected root namespace <want>, got <found>"); an empty expectation is
// not compared. The rest must be well-formed to its end; no element at all:
// "missing XML root". Tokenizer errors are returned unchanged.
Status validateXMLRoot(std::string_view data, std::string_view rootNamespace, std::string_view rootLocal);

// The root check's question for the shared markup read (part_survey): the
// first element's namespace and local name.
std::unique_ptr<MarkupQuestion> rootElementQuestion();

// Well-formedness of bytes in memory: the tokenizer's error, or none.
Status validateXML(std::string_view data);

// True when a directive's text, trimmed and upper-cased, begins with
// "DOCTYPE" or "ENTITY".
bool isDeclarationDirective(std::string_view text);

}  // namespace blandify
