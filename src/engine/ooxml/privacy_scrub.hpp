// The privacy preset's removals: which entries a cleaned package leaves out,
// how the content types and relationships lose their references to them,
// and the scrubbing of generator fingerprints (shape names written by online
// editors, extension elements named after them) from the document's own XML.
//
// Guarantees:
// - Every operation is a no-op unless the request's preset, trimmed, is
//   "privacy" (any case).
// - Scrubbing never crosses markup: a name is only changed inside a start tag,
//   and an extension element is removed with its whole content up to its own
//   matching end tag (nesting followed), or not at all. A scrubbed part that
//   is no longer well-formed XML is refused ("validate ..."), never written.
// - Relationships are matched by the part they resolve to (relative to the
//   folder their relationships part describes, dot segments and
//   percent-escapes resolved, case ignored); external targets are never
//   touched.
//
//   DroppedParts dropped;
//   for (const ZipEntry& e : archive.entries())
//       if (auto label = dropForPrivacy(e.name, request)) dropped.emplace(e.name, *label);
//   std::string rels = removeRelationshipsForTargets(bytes, "word/_rels/document.xml.rels", dropped);
//   // <Relationship ... Target="comments.xml"/> is gone when word/comments.xml was dropped
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records.hpp"
#include "util/error.hpp"

namespace blandify {

// Entry name as stored -> the label it was dropped under.
using DroppedParts = std::map<std::string, std::string, std::less<>>;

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
// the preset leaves out and without which readers may refuse the document.
// Then proof that a changed part is still well-formed: "validate Office
// package: <name> is not valid XML after scrubbing: <cause>" otherwise.
Result<ScrubResult> scrubPartForPrivacy(std::string_view name, std::string_view data);

// The content-types text without the self-closing Override elements whose
// PartName is a dropped entry's name with a leading slash (case ignored).
// Default elements stay.
std::string removeContentTypesOverridesFor(std::string_view data, const DroppedParts& dropped);

// The folder whose parts a relationships part describes: "word" for
// "word/_rels/document.xml.rels", "" for "_rels/.rels" and for a name not
// inside a _rels folder. Backslashes read as slashes.
std::string relsBaseDir(std::string_view name);

// The entry name an internal relationship target refers to, resolved against
// base (the folder of the source part): "../comments/comment1.xml" from
// "ppt/slides" gives "ppt/comments/comment1.xml"; a leading "/" starts at the
// package root; "." and ".." segments are resolved, a fragment dropped and
// percent-escapes decoded. None for a target that leaves the package or
// carries a URI scheme.
std::optional<std::string> resolveRelationshipTarget(std::string_view base, std::string_view target);

// The relationships text without the Relationship elements whose internal
// target resolves to a dropped entry. Relationships with TargetMode
// "External" are never removed.
std::string removeRelationshipsForTargets(std::string_view data, std::string_view relsName,
                                          const DroppedParts& dropped);

}  // namespace blandify
