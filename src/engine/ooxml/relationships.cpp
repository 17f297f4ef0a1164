/*
 * Answers lookups on the content-types list and the relationships parts of an Office package, and
 * edits their text. The two exact lookups, contentTypesHasOverride and relationshipsHasTarget, run
 * the XML tokenizer; the edits search the raw text instead and copy everything between their
 * changes. Additions are gathered into one string and placed by insertBeforeClosingElement, while
 * removals pick whole elements by a test on one attribute. Targets are resolved in a fixed order:
 * character references, then dot segments, then percent-escapes.
 */
#include "engine/ooxml/relationships.hpp"

#include <re2/re2.h>

#include <array>
#include <set>
#include <vector>

#include "engine/ooxml/markup.hpp"
#include "engine/ooxml/package_check.hpp"
#include "engine/ooxml/xml.hpp"
#include "util/text.hpp"

namespace blandify {

namespace {

// Character data is never looked at by the lookups.
constexpr XmlOptions markupOnly{.charsets = XmlCharsets::Office, .text = false};

// The ids of the relationships a clean adds, in the order of propertyPartRules.
constexpr std::array<std::string_view, propertyPartRules.size()> addedRelationshipIDs = {
    "rIdBlandifyCore", "rIdBlandifyApp", "rIdBlandifyCustom"};

std::string_view withoutLeadingSlash(std::string_view s) { return s.starts_with('/') ? s.substr(1) : s; }

// Both quotes belong to the needle, so a value matches only as a whole: looking for Id
// rIdBlandifyCore does not hit Id="rIdBlandifyCore2". nextRelationshipID depends on this when it
// counts upwards.
bool containsQuoted(std::string_view text, std::string_view attribute, std::string_view value) {
    std::string needle(attribute);
    needle += "=\"";
    needle += value;
    needle += '"';
    return text.find(needle) != std::string_view::npos;
}

const RE2& overridePattern() {
    static const auto re = bytePattern("<Override\\b");
    return *re;
}

// The word boundary keeps the enclosing Relationships element from matching, which would otherwise
// begin with the same letters.
const RE2& relationshipPattern() {
    static const auto re = bytePattern("<Relationship\\b");
    return *re;
}

// The removals lower-case the names they look up with the same asciiLower, so both sides must keep
// using one function.
std::set<std::string> lowerNames(const DroppedParts& dropped) {
    std::set<std::string> out;
    for (const auto& [name, label] : dropped) out.insert(asciiLower(name));
    return out;
}

// True for a letter followed by letters, digits, "+", "-" or "." up to a colon, as in "mailto:x".
// In "word/a:b.xml" the slash comes before the colon, so it counts as a path.
bool hasScheme(std::string_view s) {
    if (s.empty() || !((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) return false;
    for (char c : s.substr(1)) {
        if (c == ':') return true;
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '-' || c == '.';
        if (!ok) return false;
    }
    return false;
}

// base + "/" + target with dot segments resolved, or none above the root.
std::optional<std::string> joinSegments(std::string_view base, std::string_view path) {
    // The segments are views into base and path, so nothing is copied until the result is put
    // together.
    std::vector<std::string_view> segments;
    auto push = [&](std::string_view text) {
        std::size_t start = 0;
        // The bound includes text.size(), so that an empty text or one ending in a slash yields a
        // last empty segment, which is skipped.
        while (start <= text.size()) {
            auto slash = text.find('/', start);
            auto seg = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
            if (seg == "..") {
                // Nothing is left to go up from, so the path leaves the package. With base "word",
                // "../../x.xml" removes "word" at the first ".." and is refused at the second.
                if (segments.empty()) return false;
                segments.pop_back();
            } else if (!seg.empty() && seg != ".") {
                segments.push_back(seg);
            }
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
        return true;
    };
    // base goes first so that ".." in path can remove its folders. A path that resolves to the
    // root itself names no part and gives none too.
    if (!push(base) || !push(path) || segments.empty()) return std::nullopt;
    std::string out;
    for (auto seg : segments) {
        if (!out.empty()) out += '/';
        out += seg;
    }
    return out;
}

// An internal target joined to base with dot segments resolved and any
// fragment dropped, escapes kept; none for external or escaping targets.
std::optional<std::string> joinTarget(std::string_view base, std::string_view target) {
    // The fragment is cut before the other tests, so a target that is only "#top" becomes empty
    // and is refused, and a colon inside a fragment is not read as a scheme.
    auto hash = target.find('#');
    if (hash != std::string_view::npos) target = target.substr(0, hash);
    // A target starting with "//" names a host, not a path from the package root, so it must be
    // refused before the single-slash case below.
    if (target.empty() || hasScheme(target) || target.starts_with("//")) return std::nullopt;
    return target.starts_with('/') ? joinSegments("", target) : joinSegments(base, target);
}

}  // namespace

bool contentTypesHasOverride(std::string_view data, std::string_view partName, std::string_view contentType) {
    bool found = false;
    auto handler = [&](const XmlToken& t) {
        if (t.kind == XmlTokenKind::Directive) return isDeclarationDirective(t.text) ? XmlNext::Stop : XmlNext::Continue;
        if (t.kind != XmlTokenKind::StartElement || t.local != "Override") return XmlNext::Continue;
        // An Override for the part with another type leaves found false and the scan goes on, so a
        // later one with the right type still counts.
        found = t.attribute("PartName") == partName && t.attribute("ContentType") == contentType;
        return found ? XmlNext::Stop : XmlNext::Continue;
    };
    (void)scanXML(data, handler, markupOnly);  // an unreadable part holds no Override
    return found;
}

// ensureDocPropsRelationships uses this strict test, type included, to decide on retyping, and the
// looser relationshipTargetExists to decide on adding.
bool relationshipsHasTarget(std::string_view data, std::string_view target, std::string_view relationshipType) {
    target = withoutLeadingSlash(target);
    bool found = false;
    auto handler = [&](const XmlToken& t) {
        if (t.kind == XmlTokenKind::Directive) return isDeclarationDirective(t.text) ? XmlNext::Stop : XmlNext::Continue;
        if (t.kind != XmlTokenKind::StartElement || t.local != "Relationship") return XmlNext::Continue;
        found = withoutLeadingSlash(t.attribute("Target")) == target && t.attribute("Type") == relationshipType;
        return found ? XmlNext::Stop : XmlNext::Continue;
    };
    (void)scanXML(data, handler, markupOnly);
    return found;
}

bool relationshipTargetExists(std::string_view text, std::string_view target) {
    target = withoutLeadingSlash(target);
    return containsQuoted(text, "Target", target) || containsQuoted(text, "Target", "/" + std::string(target));
}

std::string nextRelationshipID(std::string_view text, std::string_view base) {
    if (!containsQuoted(text, "Id", base)) return std::string(base);
    // With Id="rIdBlandifyCore" and Id="rIdBlandifyCore2" both in the text, the result is
    // "rIdBlandifyCore3". The text is finite, so a free number is found.
    for (unsigned n = 2;; ++n) {
        std::string id = std::string(base) + std::to_string(n);
        if (!containsQuoted(text, "Id", id)) return id;
    }
}

std::string ensureDocPropsContentTypes(std::string_view data, bool core, bool app, bool custom) {
    // The flags are paired with propertyPartRules by index, so core, app, custom must stay in the
    // order of that table.
    const std::array<bool, 3> wanted = {core, app, custom};
    std::string joined;
    for (std::size_t i = 0; i < propertyPartRules.size(); ++i) {
        const PropertyPartRule& p = propertyPartRules[i];
        if (!wanted[i] || containsQuoted(data, "PartName", "/" + std::string(p.part))) continue;
        joined += "<Override PartName=\"/";
        joined += p.part;
        joined += "\" ContentType=\"";
        joined += p.contentType;
        joined += "\"/>";
    }
    if (joined.empty()) return std::string(data);
    return insertBeforeClosingElement(data, "Types", joined);
}

// Works in two passes: wrongly typed links to requested parts are corrected first, then links are
// added for parts nothing targets. A part retyped in the first pass is found by the second and
// gets no further link.
std::string ensureDocPropsRelationships(std::string_view original, bool core, bool app, bool custom) {
    const std::array<bool, 3> wanted = {core, app, custom};
    std::string retyped(original);
    for (std::size_t i = 0; i < propertyPartRules.size(); ++i) {
        const PropertyPartRule& p = propertyPartRules[i];
        // A part that already has a link of the standard type is left alone; retyping its other
        // links would give it several of the same type.
        if (wanted[i] && !relationshipsHasTarget(retyped, p.part, p.relationshipType))
            retyped = retypeRelationships(retyped, p.part, p.relationshipType);
    }
    // A view into retyped, which must not change from here on.
    std::string_view data = retyped;
    std::string joined;
    for (std::size_t i = 0; i < propertyPartRules.size(); ++i) {
        const PropertyPartRule& p = propertyPartRules[i];
        if (!wanted[i] || relationshipTargetExists(data, p.part)) continue;
        joined += "<Relationship Id=\"";
        // The id is tested against data only, not against the elements already in joined. That
        // suffices because the three bases differ and only digits are added to them.
        joined += nextRelationshipID(data, addedRelationshipIDs[i]);
        joined += "\" Type=\"";
        joined += p.relationshipType;
        joined += "\" Target=\"";
        joined += p.part;
        joined += "\"/>";
    }
    if (joined.empty()) return std::string(data);
    return insertBeforeClosingElement(data, "Relationships", joined);
}

// Copies data in stretches: copied marks the end of what has been written or replaced, and for
// each hit only the bytes between the quotes of Type are swapped for type.
std::string retypeRelationships(std::string_view data, std::string_view target, std::string_view type) {
    target = withoutLeadingSlash(target);
    std::string out;
    out.reserve(data.size());
    std::size_t copied = 0;
    for (std::size_t open = data.find('<'); open != std::string_view::npos; open = data.find('<', open + 1)) {
        if (localName(elementNameAt(data, open)) != "Relationship") continue;
        const StartTag tag = readStartTag(data, open);
        // A tag that never ends stops the search; the rest of the text is still copied below.
        if (tag.end == std::string_view::npos) break;
        const TagAttribute* typeAttribute = nullptr;
        bool targets = false;
        for (const TagAttribute& a : tag.attributes) {
            const std::string_view value = data.substr(a.valueStart, a.valueEnd - a.valueStart);
            if (a.name == "Type") typeAttribute = &a;
            if (a.name == "Target") targets = value == target || (value.starts_with('/') && value.substr(1) == target);
        }
        // A tag without a Type attribute has nothing to replace and stays as it is.
        if (targets && typeAttribute) {
            out.append(data.substr(copied, typeAttribute->valueStart - copied));
            out.append(type);
            copied = typeAttribute->valueEnd;
        }
        // The loop searches from open + 1, so it resumes exactly at the tag's end and a "<" inside
        // an attribute value is not taken for a new tag.
        open = tag.end - 1;
    }
    out.append(data.substr(copied));
    return out;
}

std::string insertBeforeClosingElement(std::string_view data, std::string_view element, std::string_view insertion) {
    RE2::Options options;
    // Latin-1 makes each byte one character, so text in any encoding can be searched.
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_case_sensitive(false);
    const RE2 closing("</(?:[A-Za-z0-9_.-]+:)?" + RE2::QuoteMeta(re2::StringPiece(element.data(), element.size())) +
                          "\\s*>",
                      options);
    re2::StringPiece text(data.data(), data.size());
    re2::StringPiece m;
    std::size_t pos = 0;
    std::size_t last = std::string_view::npos;
    // Keeps only the last match, so a like-named closing tag earlier in the text, say in a
    // comment, is passed over. Each round starts after the previous match and so always advances.
    while (pos < data.size() && closing.Match(text, pos, data.size(), RE2::UNANCHORED, &m, 1)) {
        last = static_cast<std::size_t>(m.data() - data.data());
        pos = last + m.size();
    }
    if (last == std::string_view::npos) return std::string(data);
    std::string out;
    out.reserve(data.size() + insertion.size());
    out.append(data.substr(0, last));
    out.append(insertion);
    out.append(data.substr(last));
    return out;
}

std::string removeContentTypesOverridesFor(std::string_view data, const DroppedParts& dropped) {
    if (dropped.empty()) return std::string(data);
    const auto names = lowerNames(dropped);
    return withoutSpans(data, emptyElements(overridePattern(), data, [&](std::string_view tag) {
        auto partName = attributeValue(tag, "PartName");
        // PartName is absolute: "/word/comments.xml" loses its slash to compare with the entry
        // name "word/comments.xml". Names without the slash are kept.
        return partName && partName->starts_with('/') &&
               names.contains(asciiLower(decodeReferences(partName->substr(1))));
    }));
}

std::string removeRelationshipsForTargets(std::string_view data, std::string_view relsName,
                                          const DroppedParts& dropped) {
    if (dropped.empty()) return std::string(data);
    const auto names = lowerNames(dropped);
    const std::string base = relsBaseDir(relsName);
    return withoutSpans(data, emptyElements(relationshipPattern(), data, [&](std::string_view tag) {
        auto mode = attributeValue(tag, "TargetMode");
        // The mode is judged before the target is resolved, so an external link stays even when
        // its target reads like a dropped part's name.
        if (mode && asciiLower(trimSpace(decodeReferences(*mode))) == "external") return false;
        auto target = attributeValue(tag, "Target");
        if (!target) return false;
        // References are decoded first because the attribute is raw markup. From base "word",
        // "media/a%20b.png" joins to "word/media/a%20b.png" and is looked up in that form and as
        // "word/media/a b.png".
        auto joined = joinTarget(base, decodeReferences(*target));
        // An entry may store its name with the escapes or without them.
        return joined && (names.contains(asciiLower(percentDecode(*joined))) || names.contains(asciiLower(*joined)));
    }));
}

std::optional<std::string> describedPart(std::string_view relsName) {
    if (!relsName.ends_with(".rels")) return std::nullopt;
    auto slash = relsName.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto folder = relsName.substr(0, slash);
    // The 5 is the length of ".rels". That ending holds no slash, so the length cannot go below
    // zero; for "_rels/.rels" it is 11 - 5 - 1 - 5 = 0, the empty name.
    auto file = relsName.substr(slash + 1, relsName.size() - slash - 1 - 5);
    if (folder == "_rels") return std::string(file);
    if (folder.ends_with("/_rels")) return std::string(folder.substr(0, folder.size() - 6)) + "/" + std::string(file);
    return std::nullopt;
}

// Unlike describedPart it does not ask for a ".rels" ending and has no failure value: names
// outside a _rels folder resolve against the package root.
std::string relsBaseDir(std::string_view name) {
    std::string path(name);
    for (char& c : path)
        if (c == '\\') c = '/';
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    std::string folder = path.substr(0, slash);
    if (folder == "_rels") return "";
    if (!folder.ends_with("/_rels")) return "";
    return folder.substr(0, folder.size() - 6);
}

std::optional<std::string> resolveRelationshipTarget(std::string_view base, std::string_view target) {
    auto joined = joinTarget(base, target);
    if (!joined) return std::nullopt;
    // Decoding comes last, so an escaped slash does not split a segment while dot segments are
    // resolved.
    return percentDecode(*joined);
}

}  // namespace blandify
