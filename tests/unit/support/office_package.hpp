// Builds small, valid Office packages for tests, part by part.
//
// The content types and package relationships follow the parts that are
// present, so a test changes only what it is about: leave a property part
// out, give the body some markup, or append any other entries (which get no
// Override or relationship).
//
//   OfficePackage p;                      // a .docx with core and app properties
//   p.core = coreProperties("<dc:title>Report</dc:title>");
//   p.extra = {{.name = "word/comments.xml", .data = "<w:comments/>"}};
//   TempDir dir;
//   std::string path = dir.write("a.docx", p.build());
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/zip_builder.hpp"

namespace blandify::testing {

// The property parts with the usual prefixes declared (cp, dc, dcterms, xsi
// for core; vt for extended and custom), wrapping the given content.
std::string coreProperties(std::string_view content);
std::string appProperties(std::string_view content);
std::string customProperties(std::string_view content);
// One custom property element holding a string value.
std::string customProperty(std::string_view name, std::string_view value);

// A Word body whose root declares the prefix w, wrapping the given content.
std::string wordBody(std::string_view content);

struct OfficePackage {
    std::string extension = ".docx";  // ".docx", ".xlsx" or ".pptx"
    std::optional<std::string> core = coreProperties("");
    std::optional<std::string> app = appProperties("");
    std::optional<std::string> custom;  // docProps/custom.xml when set
    std::optional<std::string> main;    // the main part's content; default an empty root of the kind
    std::vector<FixtureEntry> extra;    // appended in this order

    std::string mainPart() const;
    std::vector<FixtureEntry> entries() const;
    std::string build() const { return buildZip(entries()); }
};

}  // namespace blandify::testing
