// The privacy preset's removals: which entries a cleaned package leaves out
// (relationships.hpp takes the references to them out of the content types
// and relationships), and the scrubbing of generator fingerprints (shape
// names written by online editors, extension elements named after them)
// from the document's own XML.
//
// Guarantees:
// - Every operation is a no-op unless the request's preset, trimmed, is
//   "privacy" (any case).
// - Scrubbing never crosses markup: a name is only changed inside a start tag,
//   and an extension element is removed with its whole content up to its own
//   matching end tag (nesting followed), or not at all. A scrubbed part that
//   is no longer well-formed XML is refused ("validate ..."), never written.
//
//   DroppedParts dropped;
//   for (const ZipEntry& e : archive.entries())
//       if (auto label = dropForPrivacy(e.name, request)) dropped.emplace(e.name, *label);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ooxml/relationships.hpp"
#include "engine/records.hpp"
#include "util/error.hpp"

namespace blandify {

// Under the privacy preset: the label of an entry the cleaned package leaves
// out (a residual metadata part, "Package thumbnail" for docProps/thumbnail*,
// "Generator roundtrip metadata" for ppt/metadata, xl/metadata and
// word/metadata); otherwise none.
std::optional<std::string> dropForPrivacy(std::string_view name, const BatchRequest& request);

// A relationships part that describes a dropped part
// (word/_rels/comments.xml.rels when word/comments.xml is dropped) goes with
// it; returns the label of that part, or none.
std::optional<std::string> dropWithDescribedPart(std::string_view name, const DroppedParts& dropped);

// Under the privacy preset: true for ".xml" parts under ppt/, word/ and xl/
// (case ignored).
bool shouldScrubBodyForPrivacy(std::string_view name, const BatchRequest& request);

struct ScrubResult {
    std::string text;
    // Sentences for the user about scrubs that were held back.
    std::vector<std::string> warnings;
};

// The two passes over one XML part: a name-like attribute (any attribute
// whose name ends in "name") whose value starts with a fingerprint prefix
// gets the value "Shape"; an extension element ("ext" with a uri attribute)
// that mentions a fingerprint uri is removed with its content. Nothing else
// changes; the text is not parsed as XML.
//
// In a part under xl/ (partName, case ignored) the names that formulas refer
// to (sheet, definedName, table and tableColumn elements) are never renamed:
// each one with a fingerprint stays and gets a warning instead:
//   Sheet name "Google Forecast" still contains a generator term
//   (xl/workbook.xml). Blandify leaves it as it is because formulas refer to
//   it by name.
ScrubResult scrubGeneratorFingerprints(std::string_view data, std::string_view partName = {});

// scrubGeneratorFingerprints; in a part under word/ also the comment anchors
// (commentRangeStart, commentRangeEnd, commentReference), whose comments part
// the preset leaves out and without which readers may refuse the document;
// and the local paths and custom views that removeIdentityMarkup takes out.
// Then proof that a changed part is still well-formed: "validate Office
// package: <name> is not valid XML after scrubbing: <cause>" otherwise.
Result<ScrubResult> scrubPartForPrivacy(std::string_view name, std::string_view data);

// Under the privacy preset, a relationships part without what
// removeIdentityRelationships takes out; otherwise data unchanged.
std::string scrubRelationshipsForPrivacy(std::string_view relsName, std::string_view data,
                                         const BatchRequest& request);

}  // namespace blandify
