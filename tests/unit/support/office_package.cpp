/*
 * Builds small Office packages for tests as a list of named entries. The free functions wrap a
 * fragment in the root element and namespaces of its part, and entries() joins the parts with the
 * content types and relationships that refer to them. Part names and types come from the engine's
 * own tables, so the fixtures agree with what the engine looks for. Fragments are inserted as they
 * stand, so callers pass XML that is already escaped.
 */
#include "support/office_package.hpp"

#include "engine/ooxml/package_check.hpp"

namespace blandify::testing {

namespace {

// A std::string cannot be joined with a string_view by + before C++26, so the pieces are copied
// into strings first.
std::string s(std::string_view v) { return std::string(v); }

// PartName must start with a slash, while the part names in the tables have none, so it is added
// here.
std::string overrideFor(std::string_view part, std::string_view type) {
    return "<Override PartName=\"/" + s(part) + "\" ContentType=\"" + s(type) + "\"/>";
}

std::string relationshipTo(int id, std::string_view type, std::string_view target) {
    return "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"" + s(type) + "\" Target=\"" + s(target) +
           "\"/>";
}

// An unknown extension falls back to the first document kind, so callers need not handle a missing
// one.
const DocumentKind& kindOf(std::string_view extension) {
    const DocumentKind* kind = documentKindFor(extension);
    return kind ? *kind : documentKinds[0];
}

}  // namespace

std::string coreProperties(std::string_view content) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<cp:coreProperties xmlns:cp=\"" + s(nsCoreProperties) +
           "\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
           s(content) + "</cp:coreProperties>";
}

std::string appProperties(std::string_view content) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<Properties xmlns=\"" + s(nsExtendedProperties) +
           "\" xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">" + s(content) +
           "</Properties>";
}

std::string customProperties(std::string_view content) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<Properties xmlns=\"" + s(nsCustomProperties) +
           "\" xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">" + s(content) +
           "</Properties>";
}

// The vt prefix is declared by customProperties(), so the result is meant to go inside its
// content.
std::string customProperty(std::string_view name, std::string_view value) {
    return "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"" + s(name) + "\"><vt:lpwstr>" +
           s(value) + "</vt:lpwstr></property>";
}

std::string wordBody(std::string_view content) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document xmlns:w=\"" +
           s(nsWordprocessingML) + "\"><w:body>" + s(content) + "</w:body></w:document>";
}

std::string OfficePackage::mainPart() const { return s(kindOf(extension).mainPart); }

std::vector<FixtureEntry> OfficePackage::entries() const {
    const DocumentKind& kind = kindOf(extension);
    // Both this text and rels stay without their closing tags, because the loop below still
    // appends to them.
    std::string types = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types xmlns=\"" +
                        s(nsContentTypes) +
                        "\"><Default Extension=\"rels\" "
                        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
                        overrideFor(kind.mainPart, kind.contentType);
    std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"" +
                       s(nsRelationships) + "\">" + relationshipTo(1, relOfficeDocument, kind.mainPart);
    // Without a body of its own the main part is a single empty root element in the right
    // namespace.
    std::vector<FixtureEntry> parts = {
        {.name = s(kind.mainPart),
         .data = main.value_or("<x:" + s(kind.rootLocal) + " xmlns:x=\"" + s(kind.rootNamespace) + "\"/>")}};
    // The order must match propertyPartRules, since the loop uses one index for both.
    const std::optional<std::string>* bodies[] = {&core, &app, &custom};
    for (std::size_t i = 0; i < propertyPartRules.size(); ++i) {
        // A property part that is not set gets no override, relationship or entry. One set to an
        // empty string is still written.
        if (!*bodies[i]) continue;
        const PropertyPartRule& rule = propertyPartRules[i];
        types += overrideFor(rule.part, rule.contentType);
        // Id 1 belongs to the main part, so these start at 2. A skipped part leaves a gap: with
        // only custom set, the ids are rId1 and rId4.
        rels += relationshipTo(static_cast<int>(i) + 2, rule.relationshipType, rule.part);
        parts.push_back({.name = s(rule.part), .data = **bodies[i]});
    }
    std::vector<FixtureEntry> all = {{.name = s(contentTypesPart), .data = types + "</Types>"},
                                     {.name = s(packageRelationshipsPart), .data = rels + "</Relationships>"}};
    all.insert(all.end(), parts.begin(), parts.end());
    // Extra entries get no override or relationship of their own, and their names are not compared
    // with those above.
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

}  // namespace blandify::testing
