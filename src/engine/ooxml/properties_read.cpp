/*
 * Lists a package's metadata as fields of section, key and value. Inspection opens the archive,
 * checks the package, passes each entry that is not a folder record to appendPartFields, and sorts
 * the result. Property parts are parsed from XML tokens; most others are probed for inline and
 * image metadata. An error in any entry ends the inspection without fields. Residual warnings are
 * gathered in the same walk, only on request and only for a package that passes the strict check.
 */
#include "engine/ooxml/properties_read.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "engine/ooxml/entries.hpp"
#include "engine/ooxml/package_check.hpp"
#include "engine/ooxml/residual.hpp"
#include "engine/ooxml/xml.hpp"
#include "engine/ooxml/zip.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace blandify {

namespace {

constexpr std::string_view kOfficePackage = "Office Package";

// Property parts never need a document type; one that declares any is
// refused rather than trusted, whatever it declares.
Status rejectDeclaration(std::string_view directive) {
    if (!isDeclarationDirective(directive)) return std::nullopt;
    std::string upper = asciiUpper(trimSpace(directive));
    // Cuts the text to its first word for the message: "doctype x [" becomes "DOCTYPE". Without
    // whitespace the search gives npos, and min then keeps the full length.
    upper.resize(std::min(upper.size(), upper.find_first_of(" \t\r\n")));
    return Error(fmt::format("potentially unsafe XML: rejected {} declaration", upper));
}

// An empty result means the element is not one to report; parseSimpleXML skips its text.
std::string_view keyFor(FieldKeys keys, std::string_view local) {
    auto it = std::ranges::find(keys, local, &std::pair<std::string_view, std::string_view>::first);
    return it == keys.end() ? std::string_view{} : it->second;
}

MetadataField field(std::string_view section, std::string_view key, std::string_view value) {
    return MetadataField{.section = std::string(section), .key = std::string(key), .value = std::string(value)};
}

// Adds a field unless the part has given its share already.
Status addField(std::vector<MetadataField>& fields, std::string_view section, std::string_view key,
                std::string_view value) {
    // The count is per part, because each parser starts with its own vector. Reaching the limit
    // fails the part instead of cutting the list short.
    if (fields.size() >= propertyFieldLimit) return Error(fmt::format("more than {} property values", propertyFieldLimit));
    fields.push_back(field(section, key, value));
    return std::nullopt;
}

// Reads a property part whole and parses it; a parse error names the part.
template <typename Parse>
Status readPropertyPart(const PackagePart& part, std::vector<MetadataField>& fields, Parse parse) {
    // bytes must outlive the parse, which works on a view of it. The fields own their strings, so
    // they stay valid after bytes is gone.
    auto bytes = part.read();
    if (!bytes) return bytes.error();
    auto parsed = parse(*bytes);
    // Only parse errors get the part's name added here; a read error is passed on as it is. Fields
    // are merged after a successful parse, so a part that fails adds none.
    if (!parsed) return wrap(fmt::format("parse {}", part.name()), parsed.error());
    fields.insert(fields.end(), std::make_move_iterator(parsed->begin()), std::make_move_iterator(parsed->end()));
    return std::nullopt;
}

}  // namespace

Status appendPartFields(std::vector<MetadataField>& fields, const PackagePart& part, std::string_view extension) {
    const std::string_view name = part.name();
    if (Status err = validateZipEntryName(name)) return err;
    // Does not return: a part labelled here goes on to the checks below and may yield further
    // fields.
    if (auto label = unhandledOOXMLMetadataPart(name)) fields.push_back(field(kOfficePackage, *label, name));
    if (name == packageRelationshipsPart || name == contentTypesPart) return std::nullopt;
    if (name == "docProps/app.xml")
        return readPropertyPart(part, fields,
                                [](std::string_view d) { return parseSimpleXML("Application", d, appFieldKeys); });
    if (name == "docProps/core.xml")
        return readPropertyPart(part, fields,
                                [](std::string_view d) { return parseSimpleXML("Core", d, coreFieldKeys); });
    if (name == "docProps/custom.xml") return readPropertyPart(part, fields, parseCustomXML);
    auto inline_ = detectInlineOOXMLMetadata(part, extension);
    // Two layers are unwrapped: the result may be an error, and a good result may still hold no
    // label.
    if (!inline_) return inline_.error();
    if (*inline_) fields.push_back(field(kOfficePackage, **inline_, name));
    auto image = packageImageMetadata(part);
    if (!image) return image.error();
    // Image metadata is reported only when it is removable; a GPS location changes the key, not
    // the number of fields.
    if (image->removable)
        fields.push_back(field(kOfficePackage, image->gps ? "Image metadata with GPS location" : "Image metadata", name));
    return std::nullopt;
}

void sortOOXMLFields(std::vector<MetadataField>& fields) {
    // The stable sort keeps fields with equal section and key in the order they were read, such as
    // two custom properties of the same name.
    std::ranges::stable_sort(fields, [](const MetadataField& a, const MetadataField& b) {
        return std::tie(a.section, a.key) < std::tie(b.section, b.key);
    });
}

namespace {

// A null residualWarnings means that no residual scan is wanted; the strict check is then skipped
// too.
Result<std::vector<MetadataField>> inspectOOXMLWith(const std::string& path, ZipMemo& memo,
                                                    std::vector<std::string>* residualWarnings) {
    auto archive = ZipArchive::open(path, memo);
    if (!archive) return fail(wrap("open Office package", archive.error()));
    const std::string extension = extensionOf(path);
    // The strict check includes the lenient one: a package that passes it
    // needs no second check, and one that fails it gets no residual scan.
    bool scanResidual = residualWarnings && !validateOOXMLPackage(*archive, extension, true);
    // Reached without a scan when none was asked for or when the strict check failed. A strict
    // failure alone is not an error: the lenient check decides whether inspection may go on.
    if (!scanResidual)
        if (Status err = validateOOXMLPackage(*archive, extension, false)) return fail(*err);
    ResidualFindings findings(extension);
    std::vector<MetadataField> fields;
    for (const ZipEntry& entry : archive->entries()) {
        if (isFolderRecord(*archive, entry)) continue;
        const PackagePart part(*archive, entry);
        if (Status err = appendPartFields(fields, part, extension)) return fail(*err);
        // A true result from add ends the residual scan for the remaining entries, while fields
        // are still collected. The caller's warnings are then left untouched.
        if (scanResidual && findings.add(part)) scanResidual = false;
    }
    sortOOXMLFields(fields);
    // Replaces whatever the caller's vector held rather than adding to it.
    if (scanResidual) *residualWarnings = findings.warnings();
    return fields;
}

}  // namespace

Result<std::vector<MetadataField>> inspectOOXML(const std::string& path, ZipMemo& memo) {
    return inspectOOXMLWith(path, memo, nullptr);
}

Result<std::vector<MetadataField>> inspectOOXML(const std::string& path, ZipMemo& memo,
                                                std::vector<std::string>& residualWarnings) {
    return inspectOOXMLWith(path, memo, &residualWarnings);
}

// Turns the text of known elements into fields. Only the name of the latest start tag is kept, not
// a stack, which suits flat parts.
Result<std::vector<MetadataField>> parseSimpleXML(std::string_view section, std::string_view data, FieldKeys keys) {
    std::vector<MetadataField> fields;
    std::string current;
    Status refused;
    auto handler = [&](const XmlToken& t) {
        switch (t.kind) {
        case XmlTokenKind::StartElement: current.assign(t.local); break;
        // Any end tag clears the name, so text after a child is not credited to the parent. In
        // <Company>A<b>x</b>B</Company>, "A" is filed under Company's key and "B" is ignored.
        case XmlTokenKind::EndElement: current.clear(); break;
        case XmlTokenKind::Text: {
            auto key = keyFor(keys, current);
            auto value = trimSpace(t.text);
            if (!key.empty() && !value.empty()) refused = addField(fields, section, key, value);
            break;
        }
        case XmlTokenKind::Directive: refused = rejectDeclaration(t.text); break;
        default: break;
        }
        // The handler can only ask the scanner to stop, so the reason travels in refused and is
        // checked after the scan. An error from the scanner itself is returned first.
        return refused ? XmlNext::Stop : XmlNext::Continue;
    };
    if (Status err = scanXML(data, handler)) return fail(*err);
    if (refused) return fail(*refused);
    return fields;
}

// Start and end tags other than property leave the state alone, so text in the typed child counts:
// <property name="Client"><vt:lpwstr>Q3</vt:lpwstr></property> gives Custom, Client, Q3.
Result<std::vector<MetadataField>> parseCustomXML(std::string_view data) {
    std::vector<MetadataField> fields;
    bool inProperty = false;
    std::string current;
    Status refused;
    auto handler = [&](const XmlToken& t) {
        switch (t.kind) {
        case XmlTokenKind::StartElement:
            if (t.local != "property") break;
            // Stands in as the key when there is no name attribute. A name that is present but
            // empty replaces it with an empty key.
            current = "Custom Property";
            for (const XmlAttribute& a : t.attributes) {
                if (a.local != "name") continue;
                current.assign(a.value);
                break;
            }
            inProperty = true;
            break;
        case XmlTokenKind::EndElement:
            if (t.local != "property") break;
            inProperty = false;
            current.clear();
            break;
        case XmlTokenKind::Text: {
            auto value = trimSpace(t.text);
            // Each non-blank text becomes a field of its own, so a property whose value is a list
            // of two strings gives two fields with the same key. Whitespace between elements trims
            // to nothing and is skipped.
            if (inProperty && !value.empty()) refused = addField(fields, "Custom", current, value);
            break;
        }
        case XmlTokenKind::Directive: refused = rejectDeclaration(t.text); break;
        default: break;
        }
        return refused ? XmlNext::Stop : XmlNext::Continue;
    };
    if (Status err = scanXML(data, handler)) return fail(*err);
    if (refused) return fail(*refused);
    return fields;
}

}  // namespace blandify
