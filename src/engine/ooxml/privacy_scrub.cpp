/*
 * Decides which entries a privacy clean leaves out, and edits the XML of kept parts by copying
 * byte ranges instead of parsing and rewriting it. A scrub finds candidates with a regular
 * expression, confirms where in the markup a match stands, and passes the bytes between edits
 * through unchanged. scrubPartForPrivacy chains the passes, each reading the output of the one
 * before. The scrubbing functions take no request and work on whatever they are given, so the
 * choice of preset lies with the caller, who can ask shouldScrubBodyForPrivacy.
 */
#include "engine/ooxml/privacy_scrub.hpp"

#include <re2/re2.h>

#include <array>
#include <set>
#include <utility>

#include "engine/ooxml/entries.hpp"
#include "engine/ooxml/identities.hpp"
#include "engine/ooxml/markup.hpp"
#include "engine/ooxml/package_check.hpp"
#include "engine/ooxml/relationships.hpp"
#include "engine/ooxml/residual.hpp"
#include "engine/presets.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace blandify {

namespace {

// Prefixes of a name value, lower case, that editing services give shapes and
// objects ("Google Shape;55;p13").
constexpr std::array<std::string_view, 5> shapeNameFingerprints = {
    "google shape;", "google ", "canva ", "canva.com", "designed in canva",
};

// Markers, lower case, looked for anywhere in an extension element.
constexpr std::array<std::string_view, 5> extensionURIFingerprints = {
    "uri=\"google",
    "uri=\"http://customooxmlschemas.google.com",
    "uri=\"https://customooxmlschemas.google.com",
    "uri=\"canva",
    "uri=\"https://www.canva.com",
};

// The value may hold no quote or angle bracket, so a match cannot run past its own attribute into
// other markup. The static is compiled once, on first use. scrubShapeNames relies on the exact
// shape of the match for its offsets.
const RE2& nameAttributePattern() {
    static const auto re = bytePattern("name=\"[^\"<>]*\"");
    return *re;
}

// The word boundary keeps longer names out: "<p:ext " and "<ext>" match, "<p:extLst>" does not.
const RE2& extStartPattern() {
    static const auto re = bytePattern("<(?:[A-Za-z0-9_]+:)?ext\\b");
    return *re;
}

const RE2& uriAttributePattern() {
    static const auto re = bytePattern("uri=\"[^\"]*\"");
    return *re;
}

const RE2& commentAnchorPattern() {
    static const auto re = bytePattern("<(?:[A-Za-z0-9_]+:)?(?:commentRangeStart|commentRangeEnd|commentReference)\\b");
    return *re;
}

constexpr auto npos = std::string_view::npos;

// The trailing space in some prefixes matters: "Canva 3" is a fingerprint, "Canvas 3" is not. The
// prefixes are lower case, so the value has to be lowered before the comparison.
bool hasShapeNameFingerprint(std::string_view value) {
    const std::string lower = toLower(value);
    for (auto prefix : shapeNameFingerprints)
        if (lower.starts_with(prefix)) return true;
    return false;
}

// Names in a workbook that formulas refer to ('Google Forecast'!A1,
// Table1[Revenue], a defined name): renaming one breaks every formula that
// uses it, so a fingerprint in them is warned about, never scrubbed.
struct FormulaNamedElement {
    std::string_view local;
    std::string_view label;
};
constexpr std::array<FormulaNamedElement, 4> formulaNamedElements = {{
    {"sheet", "Sheet name"},
    {"definedName", "Defined name"},
    {"table", "Table name"},
    {"tableColumn", "Table column name"},
}};

// Compares without the namespace prefix, so "x:sheet" counts as "sheet". The rest of the name must
// be equal: "sheetView" gives nothing.
std::optional<std::string_view> formulaNameLabel(std::string_view element) {
    for (const auto& named : formulaNamedElements)
        if (localName(element) == named.local) return named.label;
    return std::nullopt;
}

bool isWorkbookPart(std::string_view partName) { return toLower(partName).starts_with("xl/"); }

std::string keptNameWarning(std::string_view label, std::string_view rawValue, std::string_view partName) {
    return std::string(label) + " " + quoteText(decodeReferences(rawValue)) + " still contains a generator term (" +
           std::string(partName) + "). Blandify leaves it as it is because formulas refer to it by name.";
}

// Splices "Shape" over fingerprinted values. copied is the offset in data up to which the output
// is settled; it only moves forward, so matches have to come in text order.
std::string scrubShapeNames(std::string_view data, std::string_view partName, std::vector<std::string>& warnings) {
    const bool workbook = isWorkbookPart(partName);
    MarkupCursor cursor(data);
    std::string out;
    std::size_t copied = 0;
    for (const Match& m : findAll(nameAttributePattern(), data)) {
        // Quotes may stand unescaped in text, so name="Google x" can also occur as document
        // content. Only a match inside a start tag is an attribute.
        if (cursor.at(m.begin) != MarkupCursor::Where::StartTag) continue;
        // The opening name=" takes 6 bytes and the closing quote 1. For name="Canva 1", 14 bytes
        // long, the value starts at offset 6 and is 14 - 7 = 7 bytes.
        auto value = data.substr(m.begin + 6, m.end - m.begin - 7);
        if (!hasShapeNameFingerprint(value)) continue;
        // tagStart is read after the at call above has placed the cursor on this match. Outside a
        // workbook no label is looked up, so an element called "table" in another kind of part is
        // scrubbed like the rest.
        if (auto label = workbook ? formulaNameLabel(elementNameAt(data, cursor.tagStart())) : std::nullopt) {
            warnings.push_back(keptNameWarning(*label, value, partName));
            continue;
        }
        if (out.empty()) out.reserve(data.size());
        // Copies up to and including the opening quote. Setting copied to m.end - 1 then leaves
        // the closing quote for the next copy.
        out.append(data.substr(copied, m.begin + 6 - copied));
        out += "Shape";
        copied = m.end - 1;
    }
    // A replacement leaves copied at 6 or more, so zero means that nothing was replaced.
    if (copied == 0) return std::string(data);
    out.append(data.substr(copied));
    return out;
}

// Searches the content as well as the start tag, so a marker on a nested child condemns the whole
// outer element.
bool hasExtensionFingerprint(std::string_view element) {
    const std::string lower = asciiLower(element);
    for (auto marker : extensionURIFingerprints)
        if (lower.find(marker) != std::string::npos) return true;
    return false;
}

// Cuts out whole extension elements. The outermost one with a uri attribute is judged for
// everything inside it; one without a uri is passed over, and those nested in it are still looked
// at.
std::string removeFingerprintExtensions(std::string_view data) {
    std::string out;
    std::size_t copied = 0;
    std::size_t resumeAt = 0;  // matches before this lie inside an element already judged
    std::set<std::string, std::less<>> unclosed;
    MarkupCursor cursor(data);
    for (const Match& m : findAll(extStartPattern(), data)) {
        if (m.begin < resumeAt || cursor.at(m.begin) != MarkupCursor::Where::Text) continue;
        const auto qname = elementNameAt(data, m.begin);
        // The search for the tag's end begins just past "<" and the name. startEnd is the offset
        // after ">", so the byte before ">" is tag[size - 2], and a "/" there marks an element
        // with no content.
        const auto startEnd = tagEnd(data, m.begin + 1 + qname.size());
        // If this start tag never ends, nothing after it can be delimited either; the rest is
        // copied as it stands.
        if (startEnd == npos) break;
        auto tag = data.substr(m.begin, startEnd - m.begin);
        // Drawing markup also uses ext for sizes, as in <a:ext cx="1" cy="1"/>. Those have no uri
        // and must stay.
        if (!RE2::PartialMatch(re2::StringPiece(tag.data(), tag.size()), uriAttributePattern())) continue;
        std::size_t end = startEnd;
        if (tag[tag.size() - 2] != '/') {
            // Without this set, each unclosed tag of the same name would scan the rest of the part
            // again, which grows with the square of their number.
            if (unclosed.contains(qname)) continue;
            end = matchingEnd(data, qname, startEnd);
            if (end == npos) {
                // No end tag follows, so none will for a later one either.
                unclosed.emplace(qname);
                continue;
            }
        }
        // Set for a kept element too: its full text is searched next, so if no marker is found
        // there, none can be in an extension nested inside it.
        resumeAt = end;
        if (!hasExtensionFingerprint(data.substr(m.begin, end - m.begin))) continue;
        if (out.empty()) out.reserve(data.size());
        out.append(data.substr(copied, m.begin - copied));
        copied = end;
    }
    if (copied == 0) return std::string(data);
    out.append(data.substr(copied));
    return out;
}

// Word's anchors of comments (range marks and reference marks), which point
// into the comments part that the privacy preset leaves out. A reader that
// meets one without that part may refuse the whole document.
std::string removeCommentAnchors(std::string_view data) {
    return withoutSpans(data, emptyElements(commentAnchorPattern(), data, [](std::string_view) { return true; }));
}

}  // namespace

// The metadata label is asked for first and wins over the labels below.
std::optional<std::string> dropForPrivacy(std::string_view name, const BatchRequest& request) {
    if (!isPrivacyPreset(request.preset)) return std::nullopt;
    if (auto label = unhandledOOXMLMetadataPart(name)) return std::string(*label);
    const std::string lower = toLower(name);
    // A prefix test, so the image's extension does not matter. The metadata names below must be
    // equal in full: "xl/metadata.xml" does not match them.
    if (lower.starts_with("docprops/thumbnail")) return "Package thumbnail";
    if (lower == "ppt/metadata" || lower == "xl/metadata" || lower == "word/metadata")
        return "Generator roundtrip metadata";
    return std::nullopt;
}

// dropped should be complete before this is asked, because a relationships part may stand in the
// archive ahead of the part it describes.
std::optional<std::string> dropWithDescribedPart(std::string_view name, const DroppedParts& dropped) {
    if (dropped.empty()) return std::nullopt;
    auto described = describedPart(name);
    if (!described) return std::nullopt;
    auto it = dropped.find(*described);
    if (it == dropped.end()) return std::nullopt;
    return it->second;
}

bool shouldScrubBodyForPrivacy(std::string_view name, const BatchRequest& request) {
    if (!isPrivacyPreset(request.preset)) return false;
    const std::string lower = toLower(name);
    // "ppt/slides/slide1.xml" qualifies; "ppt/slides/_rels/slide1.xml.rels" does not, as it ends
    // in ".rels". Relationships have their own function, scrubRelationshipsForPrivacy.
    return lower.ends_with(".xml") &&
           (lower.starts_with("ppt/") || lower.starts_with("word/") || lower.starts_with("xl/"));
}

ScrubResult scrubGeneratorFingerprints(std::string_view data, std::string_view partName) {
    ScrubResult result;
    if (data.empty()) return result;
    std::string named = scrubShapeNames(data, partName, result.warnings);
    result.text = removeFingerprintExtensions(named);
    return result;
}

// The identity pass comes last and works on text that has already lost its fingerprints and, under
// word/, its comment anchors.
Result<ScrubResult> scrubPartForPrivacy(std::string_view name, std::string_view data) {
    ScrubResult result = scrubGeneratorFingerprints(data, name);
    if (toLower(name).starts_with("word/")) result.text = removeCommentAnchors(result.text);
    result.text = removeIdentityMarkup(name, result.text);
    // An unchanged part is not validated, so one that was malformed in the source is not reported
    // as damaged by scrubbing.
    if (result.text != data)
        if (auto err = validateXML(result.text))
            return fail(wrap("validate Office package: " + std::string(name) + " is not valid XML after scrubbing",
                             *err));
    return result;
}

std::string scrubRelationshipsForPrivacy(std::string_view relsName, std::string_view data,
                                         const BatchRequest& request) {
    if (!isPrivacyPreset(request.preset)) return std::string(data);
    return removeIdentityRelationships(relsName, data);
}

}  // namespace blandify
