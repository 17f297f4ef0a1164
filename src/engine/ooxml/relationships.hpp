// The content types and relationships of an Office package: what they hold,
// where a relationship's target leads, and the edits a cleaned package makes
// to them (adding the property parts' Overrides and links, taking out the
// references to parts left out).
//
// Guarantees:
// - Edits work on the bytes: everything they do not add, retype or take out
//   stays exactly as it was, and none of them fails (text they cannot read
//   is left as it is).
// - Relationships are taken out by the part their target resolves to
//   (relative to the folder their relationships part describes, dot
//   segments and percent-escapes resolved, case ignored); external targets
//   are never touched.
//
//   std::string rels = removeRelationshipsForTargets(bytes, "word/_rels/document.xml.rels", dropped);
//   // <Relationship ... Target="comments.xml"/> is gone when word/comments.xml was dropped
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace blandify {

// Entry name as stored -> the label it was dropped under.
using DroppedParts = std::map<std::string, std::string, std::less<>>;

// True when the content-types bytes hold an Override for exactly partName
// with exactly contentType. Never fails: unreadable bytes, or a DOCTYPE
// before the match, count as not found.
bool contentTypesHasOverride(std::string_view data, std::string_view partName, std::string_view contentType);

// True when the relationships bytes hold a Relationship of exactly
// relationshipType whose Target, with one leading "/" removed, equals target
// (with one leading "/" removed). Targets are compared as written. Never
// fails, like contentTypesHasOverride.
bool relationshipsHasTarget(std::string_view data, std::string_view target, std::string_view relationshipType);

// True when text holds Target="<target>" or Target="/<target>" anywhere
// (target itself may carry one leading slash).
bool relationshipTargetExists(std::string_view text, std::string_view target);

// base when text does not hold Id="<base>", else the first free base2,
// base3, ...
std::string nextRelationshipID(std::string_view text, std::string_view base);

// The content-types text with an Override added before its closing Types tag
// for each requested property part that has no Override at all (whatever
// its content type); data unchanged when none is missing.
std::string ensureDocPropsContentTypes(std::string_view data, bool core, bool app, bool custom);

// The package relationships with a Relationship added for each requested
// property part that no relationship targets yet (of any type); ids are
// "rIdBlandifyCore", "rIdBlandifyApp", "rIdBlandifyCustom", or the first of
// those followed by 2, 3, ... that the text does not use.
//
// A relationship that targets a requested part with another type (older
// writers used ".../officedocument/2006/relationships/metadata/core-properties"
// or the package namespace for extended properties) gets the standard type
// instead, unless one of the standard type already targets it: Office
// applications and the written-package check look the parts up by type.
std::string ensureDocPropsRelationships(std::string_view data, bool core, bool app, bool custom);

// data with the Type of every Relationship start tag whose Target is target
// or "/" + target set to type; other bytes unchanged.
std::string retypeRelationships(std::string_view data, std::string_view target, std::string_view type);

// data with insertion placed before the last closing tag of element (any
// case, optional prefix, blanks before ">"); data unchanged when it has none.
std::string insertBeforeClosingElement(std::string_view data, std::string_view element, std::string_view insertion);

// The content-types text without the self-closing Override elements whose
// PartName is a dropped entry's name with a leading slash (case ignored).
// Default elements stay.
std::string removeContentTypesOverridesFor(std::string_view data, const DroppedParts& dropped);

// The relationships text without the Relationship elements whose internal
// target resolves to a dropped entry. Relationships with TargetMode
// "External" are never removed.
std::string removeRelationshipsForTargets(std::string_view data, std::string_view relsName,
                                          const DroppedParts& dropped);

// The part a relationships part describes, as its name is written:
// "word/comments.xml" for "word/_rels/comments.xml.rels", "" (the package)
// for "_rels/.rels"; none for a name that is not "<folder>/_rels/<part>.rels".
std::optional<std::string> describedPart(std::string_view relsName);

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

}  // namespace blandify
