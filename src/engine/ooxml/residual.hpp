// Metadata that lives outside the property parts of an Office package:
// comments, reviewer lists, tracked changes, embedded objects, custom XML
// data and generator names inside body parts. Found so that results can say
// honestly what a property rewrite leaves behind, and so that a written
// package can be refused when a generator name is left in its property parts.
//
// Guarantees: every scan is a stream holding at most one 64 KiB window of a
// part (plus a 256-byte carry), whatever the part's size up to
// partStreamLimit; the Word body scan stops at its first hit. Nothing is
// skipped silently: any unreadable part makes the whole call fail, and the
// archive is closed on every path.
//
//   auto warnings = ooxmlResidualWarnings("out.docx", ResidualCheck::Strict, memo);
//   // {"Word comments remain outside document properties (word/comments.xml
//   //   and 2 more parts). Blandify created a document-property clean copy,
//   //   not a full package scrub."}
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ooxml/identities.hpp"
#include "engine/ooxml/image_metadata.hpp"
#include "engine/ooxml/package_part.hpp"
#include "engine/ooxml/part_survey.hpp"
#include "engine/ooxml/zip.hpp"
#include "util/error.hpp"

namespace blandify {

// The label of an entry that holds metadata outside the property parts, by
// its name alone (case ignored), or none. Relationships parts match only
// when their own name does (ppt/notesSlides/_rels/notesSlide1.xml.rels does,
// word/_rels/comments.xml.rels does not); thumbnails never match.
//   unhandledOOXMLMetadataPart("word/commentsIds.xml") == "Word comments"
std::optional<std::string_view> unhandledOOXMLMetadataPart(std::string_view name);

// In a ".docx" (extension compared ignoring case), scans the part
// "word/document.xml" for a WordprocessingML start element ins, del,
// moveFrom, moveTo, commentRangeStart or commentRangeEnd and returns
// "Word revisions or comment anchors" at the first one. Any other entry or
// package kind: none, nothing read. Errors: "Office package part <name> is
// too large" above partStreamLimit; the entry's open error unchanged;
// "scan <name> for tracked changes: <cause>" for a part that is not
// well-formed, declares an encoding other than UTF-8 or cannot be read.
Result<std::optional<std::string_view>> detectInlineOOXMLMetadata(const ZipArchive& archive, const ZipEntry& entry,
                                                                  std::string_view extension);
Result<std::optional<std::string_view>> detectInlineOOXMLMetadata(const PackagePart& part, std::string_view extension);

// The same search as a question for the shared markup read (part_survey);
// null for any part but word/document.xml.
std::unique_ptr<MarkupQuestion> inlineMarkupQuestion(std::string_view partName);

// True when the name (case ignored) ends with ".xml" or ".rels": the parts
// scanned for generator names.
bool isInspectableOOXMLPart(std::string_view name);

// The first generator fingerprint term found as a whole word (case ignored)
// in the entry's content, or "" when there is none. The content is read in
// 64 KiB windows with a 256-byte carry, so a term across two windows is
// found; a term's neighbours are always its real neighbours in the content
// (never a window edge), and a character split between two windows is
// lower-cased whole. Errors: "Office package part <name> is too large" above
// partStreamLimit; the reader's errors unchanged.
Result<std::string> zipFileSuspiciousMatch(const ZipArchive& archive, const ZipEntry& entry);
Result<std::string> zipFileSuspiciousMatch(const PackagePart& part);

// The window and carry of zipFileSuspiciousMatch, for tests that place a
// term on a window edge.
inline constexpr std::size_t suspiciousScanWindow = 65536;
inline constexpr std::size_t suspiciousScanCarry = 256;

// What an image part carries, told by its bytes' signature (JPEG and PNG;
// see image_metadata.hpp). Parts named ".xml" or ".rels" are never read as
// images, and any other part is given up once its first bytes show that it
// is no JPEG or PNG. A part above partStreamLimit is not judged (format
// Other): no clean could copy it. Errors: the part's reader's, unchanged.
Result<ImageMetadata> packageImageMetadata(const PackagePart& part);

// How strictly the package structure is checked before a residual scan.
enum class ResidualCheck {
    // A written package: the core and extended property parts, their content
    // types and relationships are required.
    Strict,
    // A source package, as read for a preview: those parts may be missing.
    Lenient,
};

// How many parts one label or term was found in, and the first of them.
struct ResidualSummary {
    int count = 0;
    std::string first;
};

// The residual findings of a package, gathered part by part in archive
// order: each part counts under its residual label, under the Word body's
// revision label, and under the generator term it names (parts outside
// docProps/ ending in ".xml" or ".rels"); local paths and names of people
// are gathered too (identities.hpp). The parts may be stored entries or
// the bytes a clean would store, so a package can be judged before it is
// written exactly as after. Images whose metadata a strip would remove are
// counted too, those with a GPS location apart.
class ResidualFindings {
public:
    // extension: the package's, which decides whether the Word body is scanned.
    explicit ResidualFindings(std::string_view extension);

    // Errors: the entry-name rules and the scans' errors, unchanged; the
    // findings are then incomplete and should not be reported.
    Status add(const PackagePart& part);

    // One warning per label in byte order of the labels, then one per term in
    // byte order of the terms (texts as for ooxmlResidualWarnings), then the
    // images with a GPS location and the images with any metadata:
    //   2 images carry a GPS location in their metadata (word/media/image1.jpeg and 1 more).
    //   3 images carry metadata such as camera, author or editing details (word/media/image1.jpeg and 2 more).
    // and last the sentences about local paths and names of people.
    std::vector<std::string> warnings() const;

private:
    std::string extension_;
    std::map<std::string, ResidualSummary> byLabel_;
    std::map<std::string, ResidualSummary> byTerm_;
    ResidualSummary imagesWithGps_;
    ResidualSummary imagesWithMetadata_;
    IdentityFindings identities_;
};

// The warnings for the package at path, sorted: one per label in byte order
// of the labels, then one per generator term found outside docProps/ in byte
// order of the terms, then the images' (see ResidualFindings); each names
// the first entry in archive order and how many more there are; then the
// sentences about local paths and names of people that remain. Errors:
// "scan Office package: <cause>" when the
// archive cannot be opened; the structure check's and the scans' errors
// unchanged (no partial list is ever returned). The archive is opened with
// memo.
Result<std::vector<std::string>> ooxmlResidualWarnings(const std::string& path, ResidualCheck check, ZipMemo& memo);

// No error when no part under docProps/ ending in ".xml" holds a generator
// term (its whole raw text, markup included, is scanned). Errors:
// "validate Office package: <cause>" when the archive cannot be opened; the
// strict structure check's errors; "validate Office document properties:
// suspicious fingerprint \"<term>\" remains in <name>".
Status validateOOXMLDocumentPropertiesNoSuspicious(const std::string& path);
// The same test over an archive the caller has opened and checked already.
Status checkDocumentPropertiesNoSuspicious(const ZipArchive& archive);

}  // namespace blandify
