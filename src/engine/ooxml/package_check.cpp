/*
 * Checks that a ZIP archive has the structure of an Office package and returns the first rule it
 * breaks. One pass over the entry list judges names, duplicates and totals and leaves pointers to
 * the entries that matter in an EntryIndex, which later steps use instead of searching the archive
 * again. Root checks take two forms, a token handler for text in memory and a question put to the
 * shared markup read, and both end in rootMismatch. The content types and package relationships
 * are read whole, because their text is needed again for the Override and relationship lookups.
 */
#include "engine/ooxml/package_check.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "engine/ooxml/entries.hpp"
#include "engine/ooxml/part_survey.hpp"
#include "engine/ooxml/relationships.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace blandify {

namespace {

// Also used for a wrong or missing root found by validateZipXMLPart; readRootedPart words its
// failures as "has invalid root" instead.
Error invalidXML(std::string_view name, Error cause) {
    return wrap(fmt::format("validate Office package: {} is not valid XML", name), std::move(cause));
}

// The root check's verdict on the first element: its local name, then its
// namespace; an empty expectation is not compared.
Status rootMismatch(std::string_view space, std::string_view local, std::string_view rootNamespace,
                    std::string_view rootLocal) {
    // The local name is judged first, so a root that is wrong in both respects is reported by its
    // name alone.
    if (!rootLocal.empty() && local != rootLocal) return Error(fmt::format("expected root {}, got {}", rootLocal, local));
    if (!rootNamespace.empty() && space != rootNamespace)
        return Error(fmt::format("expected root namespace {}, got {}", rootNamespace, space));
    return std::nullopt;
}

// The root check as a token handler: judges the first element, then asks for
// no more tokens while the reader still checks the rest to its end.
struct RootCheck {
    // Both expectations are views, so the caller's strings must outlive the check.
    std::string_view rootNamespace;
    std::string_view rootLocal;
    bool sawRoot = false;
    Status mismatch;

    RootCheck(std::string_view ns, std::string_view local) : rootNamespace(ns), rootLocal(local) {}

    XmlNext operator()(const XmlToken& t) {
        // sawRoot keeps nested elements from being judged as roots should more start tags arrive.
        if (t.kind != XmlTokenKind::StartElement || sawRoot) return XmlNext::Continue;
        sawRoot = true;
        mismatch = rootMismatch(t.space, t.local, rootNamespace, rootLocal);
        return mismatch ? XmlNext::Stop : XmlNext::Quiet;
    }

    // The order decides which failure is told: a tokenizer error comes before a mismatch, and a
    // text that breaks before its first element reports that error, not a missing root.
    Status result(Status scanned) const {
        if (scanned) return scanned;
        if (mismatch) return mismatch;
        if (!sawRoot) return Error("missing XML root");
        return std::nullopt;
    }
};

// A part's first element, as the shared markup read answers it: namespace,
// unit separator, local name; empty when the part has no element.
constexpr char rootSeparator = '\x1f';

class RootElementQuestion final : public MarkupQuestion {
public:
    std::string question() const override { return "root element"; }
    bool take(const XmlToken& t) override {
        // The separator makes the answer non-empty even when the element has no namespace, so an
        // empty answer_ can stand for "nothing seen yet" and later tokens leave the first answer
        // alone.
        if (answer_.empty()) answer_ = std::string(t.space) + rootSeparator + std::string(t.local);
        return true;
    }
    std::string answer() const override { return answer_; }
    Error failure(const PackagePart& part, Error cause) const override { return invalidXML(part.name(), std::move(cause)); }

private:
    std::string answer_;
};

// Character data is never looked at by these checks.
constexpr XmlOptions markupOnly{.charsets = XmlCharsets::Office, .text = false};

// The parts whose root element is known, for the check of docProps/ parts.
struct KnownRoot {
    std::string_view part;
    std::string_view rootNamespace;
    std::string_view rootLocal;
};

// Joins the three rule tables into one list of eight: three property parts, the two package parts
// and three main parts.
std::vector<KnownRoot> makeKnownRoots() {
    std::vector<KnownRoot> roots;
    for (const PropertyPartRule& r : propertyPartRules) roots.push_back({r.part, r.rootNamespace, r.rootLocal});
    roots.push_back({contentTypesPart, nsContentTypes, "Types"});
    roots.push_back({packageRelationshipsPart, nsRelationships, "Relationships"});
    for (const DocumentKind& k : documentKinds) roots.push_back({k.mainPart, k.rootNamespace, k.rootLocal});
    return roots;
}

const KnownRoot* knownRootOf(std::string_view name) {
    // Built on the first call and never changed afterwards, so the returned pointers stay valid
    // for later callers.
    static const std::vector<KnownRoot> roots = makeKnownRoots();
    auto it = std::find_if(roots.begin(), roots.end(), [&](const KnownRoot& r) { return r.part == name; });
    return it == roots.end() ? nullptr : &*it;
}

// What the first pass over the entries learns.
struct EntryIndex {
    // Each pointer is null until its entry is met, and points into the archive's own entry list,
    // so the archive must outlive the index.
    const ZipEntry* contentTypes = nullptr;
    const ZipEntry* relationships = nullptr;
    const ZipEntry* mainPart = nullptr;
    // Slot i belongs to propertyPartRules[i].
    std::array<const ZipEntry*, propertyPartRules.size()> properties{};
    std::vector<const ZipEntry*> docPropsXML;  // other docProps/*.xml parts to check, in archive order
};

// Names, duplicates and the saturating total, entry by entry in archive
// order, then the limits: all before anything is decompressed.
Result<EntryIndex> indexEntries(const ZipArchive& archive, std::string_view mainPart, bool requireDocProps) {
    EntryIndex index;
    std::unordered_set<std::string_view> seen;
    // Caps the memory set aside up front at 8193 names, however many entries the archive lists.
    seen.reserve(std::min<std::size_t>(archive.entries().size(), packageEntryLimit + 1));
    std::uint64_t total = 0;
    for (const ZipEntry& e : archive.entries()) {
        // Folder records skip the name, duplicate and size rules, yet still count towards the
        // entry limit below.
        if (isFolderRecord(archive, e)) continue;
        if (Status err = validateZipEntryName(e.name)) return fail(*err);
        if (!seen.insert(e.name).second) return fail(fmt::format("invalid Office package: duplicate zip entry {}", e.name));
        const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
        // Tests the room left before adding, since an unsigned sum would wrap round to a small
        // number and pass the limit. With total at max - 5 and a size of 10, 10 > 5 holds and
        // total stays at max.
        total = e.uncompressedSize > max - total ? max : total + e.uncompressedSize;

        std::string_view name = e.name;
        bool required = name == contentTypesPart || name == packageRelationshipsPart || (!mainPart.empty() && name == mainPart);
        for (std::size_t i = 0; i < propertyPartRules.size(); ++i) {
            if (name == propertyPartRules[i].part) {
                index.properties[i] = &e;
                required = required || (requireDocProps && i < 2);  // core and extended properties
            }
        }
        if (name == contentTypesPart) index.contentTypes = &e;
        if (name == packageRelationshipsPart) index.relationships = &e;
        if (!mainPart.empty() && name == mainPart) index.mainPart = &e;
        // In strict mode core.xml and app.xml stay out of this list, as the property rules check
        // them later. custom.xml is listed in both modes, the other two in lenient mode as well.
        // The ending ignores case, so docProps/Extra.XML is taken.
        if (!required && name.starts_with("docProps/") && endsWith(toLower(name), ".xml")) index.docPropsXML.push_back(&e);
    }
    if (archive.entries().size() > packageEntryLimit) {
        return fail(fmt::format("OOXML package exceeds safe limits: {} entries (max {})", archive.entries().size(),
                                packageEntryLimit));
    }
    if (total > packageSizeLimit) {
        return fail(fmt::format("OOXML package exceeds safe limits: {} uncompressed bytes (max {})", total, packageSizeLimit));
    }
    return index;
}

Status requirePresent(const ZipEntry* entry, std::string_view name) {
    if (entry) return std::nullopt;
    return Error(fmt::format("validate Office package: missing {}", name));
}

// Reads a part that must have a given root; the caller names the part in its
// message.
Result<std::string> readRootedPart(const ZipArchive& archive, const ZipEntry& entry, std::string_view rootNamespace,
                                   std::string_view rootLocal) {
    // The text is handed back after the root check so that the caller can search it without
    // reading the entry a second time.
    Result<std::string> data = readZipFile(archive, entry);
    if (!data) return data;
    if (Status err = validateXMLRoot(*data, rootNamespace, rootLocal)) {
        return fail(wrap(fmt::format("validate Office package: {} has invalid root", entry.name), *err));
    }
    return data;
}

Status checkOverrideAndRelationship(std::string_view contentTypes, std::string_view relationships, std::string_view part,
                                    std::string_view contentType, std::string_view relationshipType) {
    // An Override names its part from the package root, so "word/document.xml" is looked up as
    // "/word/document.xml"; the relationship lookup gets the name without the slash.
    if (!contentTypesHasOverride(contentTypes, "/" + std::string(part), contentType)) {
        return Error(fmt::format("validate Office package: missing content type for {}", part));
    }
    if (!relationshipsHasTarget(relationships, part, relationshipType)) {
        return Error(fmt::format("validate Office package: missing package relationship for {}", part));
    }
    return std::nullopt;
}

}  // namespace

const DocumentKind* documentKindFor(std::string_view extension) {
    // The table is in lower case with the dot, so ".DOCX" finds its kind while "docx" gives null.
    std::string lower = toLower(extension);
    for (const DocumentKind& k : documentKinds) {
        if (k.extension == lower) return &k;
    }
    return nullptr;
}

Status validateOOXML(const std::string& path) {
    Result<ZipArchive> archive = ZipArchive::open(path);
    if (!archive) return archive.error();
    return validateOOXMLPackage(*archive, extensionOf(path), true);
}

Status validateOOXMLPackage(const ZipArchive& archive, std::string_view extension, bool requireDocProps) {
    const DocumentKind* kind = documentKindFor(extension);
    // Without a kind the main part is passed as an empty name, which indexEntries takes as no main
    // part at all.
    Result<EntryIndex> index = indexEntries(archive, kind ? kind->mainPart : std::string_view(), requireDocProps);
    if (!index) return index.error();

    // Runs before the presence checks, so a malformed extra part is reported ahead of a missing
    // "[Content_Types].xml".
    for (const ZipEntry* e : index->docPropsXML) {
        if (Status err = validateOOXMLPart(archive, *e)) return err;
    }

    // The reads further down dereference these two pointers without another test, so presence has
    // to be settled first.
    if (Status err = requirePresent(index->contentTypes, contentTypesPart)) return err;
    if (Status err = requirePresent(index->relationships, packageRelationshipsPart)) return err;
    if (requireDocProps) {
        // Relies on core and extended properties being the first two rules; the third, custom
        // properties, may be absent even in strict mode.
        for (std::size_t i = 0; i < 2; ++i) {
            if (Status err = requirePresent(index->properties[i], propertyPartRules[i].part)) return err;
        }
    }
    if (kind) {
        if (Status err = requirePresent(index->mainPart, kind->mainPart)) return err;
    }

    Result<std::string> contentTypes = readRootedPart(archive, *index->contentTypes, nsContentTypes, "Types");
    if (!contentTypes) return contentTypes.error();
    Result<std::string> relationships = readRootedPart(archive, *index->relationships, nsRelationships, "Relationships");
    if (!relationships) return relationships.error();

    if (kind) {
        if (Status err = validateZipXMLPart(archive, index->mainPart, partStreamLimit, kind->rootNamespace, kind->rootLocal)) {
            return err;
        }
        if (Status err = checkOverrideAndRelationship(*contentTypes, *relationships, kind->mainPart, kind->contentType,
                                                      relOfficeDocument)) {
            return err;
        }
    }

    for (std::size_t i = 0; i < propertyPartRules.size(); ++i) {
        const PropertyPartRule& rule = propertyPartRules[i];
        const ZipEntry* part = index->properties[i];
        // An absent part is no failure here: strict mode has already asked for the two it needs. A
        // custom.xml that is present must still have its Override and relationship in strict mode.
        if (!part) continue;
        if (Status err = validateZipXMLPart(archive, part, partReadLimit, rule.rootNamespace, rule.rootLocal)) return err;
        if (!requireDocProps) continue;
        if (Status err = checkOverrideAndRelationship(*contentTypes, *relationships, rule.part, rule.contentType,
                                                      rule.relationshipType)) {
            return err;
        }
    }
    return std::nullopt;
}

Status validateOOXMLPart(const ZipArchive& archive, const ZipEntry& entry) {
    // The name must match exactly; a part outside the known list is only checked for being
    // well-formed.
    if (const KnownRoot* root = knownRootOf(entry.name)) {
        return validateZipXMLPart(archive, &entry, partReadLimit, root->rootNamespace, root->rootLocal);
    }
    Result<std::string> data = readZipFile(archive, entry);
    if (!data) return data.error();
    if (Status err = validateXML(*data)) return invalidXML(entry.name, *err);
    return std::nullopt;
}

Status validateZipXMLPart(const ZipArchive& archive, const ZipEntry* entry, std::uint64_t limit,
                          std::string_view rootNamespace, std::string_view rootLocal) {
    if (!entry) return Error("validate Office package: missing XML part");
    // A stored entry never yields more than it declares, so the part is read
    // to its end within limit.
    if (entry->uncompressedSize > limit) return partTooLarge(entry->name);
    RootElementQuestion asked;
    // The same large part is checked in the source, in the written copy and
    // again on re-inspection, and read for its other questions besides: the
    // memo has its stored bytes read once.
    Result<std::string> root = answerMarkupQuestion(PackagePart(archive, *entry), asked);
    if (!root) return root.error();
    if (root->empty()) return invalidXML(entry->name, Error("missing XML root"));
    // Splits at the first separator, a character XML 1.0 does not allow in names or namespace
    // values. A root "a" without a namespace is stored as the separator and "a": cut is 0, the
    // namespace is empty and the local name is "a".
    const auto cut = root->find(rootSeparator);
    const std::string_view found(*root);
    if (Status err = rootMismatch(found.substr(0, cut), found.substr(cut + 1), rootNamespace, rootLocal))
        return invalidXML(entry->name, *err);
    return std::nullopt;
}

std::unique_ptr<MarkupQuestion> rootElementQuestion() { return std::make_unique<RootElementQuestion>(); }

Status validateXMLRoot(std::string_view data, std::string_view rootNamespace, std::string_view rootLocal) {
    RootCheck check(rootNamespace, rootLocal);
    // The scan is the argument, so it has finished before result() reads the fields it set in
    // check.
    return check.result(scanXML(data, check, markupOnly));
}

Status validateXML(std::string_view data) {
    // Asks for every token and drops it, so the scan goes on to the end or to the first error.
    auto ignore = [](const XmlToken&) { return XmlNext::Continue; };
    return scanXML(data, ignore, markupOnly);
}

bool isDeclarationDirective(std::string_view text) {
    // " doctype html" becomes "DOCTYPE HTML" and gives true, while "ELEMENT a" gives false.
    std::string upper = asciiUpper(trimSpace(text));
    return upper.starts_with("DOCTYPE") || upper.starts_with("ENTITY");
}

}  // namespace blandify
