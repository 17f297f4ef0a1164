/*
 * Builds the core, application and custom property parts as strings. For core and application, the
 * report's fields of one section go into a table, the request's settings change it in a fixed
 * order, and a constant array then picks what is written, so a key the array lacks is lost. Custom
 * properties are written straight from the report, while rewriteCustomXML keeps the source bytes
 * unless clearing or a suspicious term rules them out. Values from the report and the request
 * reach the output through appendEscapedXML.
 */
#include "engine/ooxml/properties_build.hpp"

#include <array>
#include <map>
#include <utility>

#include "engine/fingerprints.hpp"
#include "engine/ooxml/entries.hpp"
#include "engine/presets.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace blandify {

namespace {

// Declares the prefixes that coreElements uses and the xsi of the date type. An element with a new
// prefix needs its declaration here, or the part is not namespace well-formed.
constexpr std::string_view coreRoot =
    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
constexpr std::string_view appRoot =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">";
// 13 is the length of "</Properties>". buildCustomXML writes that end tag itself after the
// properties.
constexpr std::string_view customRoot = emptyCustomPart.substr(0, emptyCustomPart.size() - 13);  // without </Properties>
// Stops inside the pid attribute; buildCustomXML adds the number and the closing quote.
constexpr std::string_view customPropertyStart =
    "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"";

// element is the qualified name written, key the report's name for the same value. date chooses
// writeDateElement over writeTextElement.
struct CoreElement {
    std::string_view element;
    std::string_view key;
    bool date;
};

// The order here is the order of the children in the output.
constexpr std::array<CoreElement, 10> coreElements = {{
    {"dc:title", "Title", false},
    {"dc:subject", "Subject", false},
    {"dc:creator", "Creator", false},
    {"cp:keywords", "Keywords", false},
    {"dc:description", "Description", false},
    {"cp:lastModifiedBy", "Last Modified By", false},
    {"dcterms:created", "Created", true},
    {"dcterms:modified", "Modified", true},
    {"cp:category", "Category", false},
    {"cp:revision", "Revision", false},
}};

// Each name serves both as table key and as element name. AppVersion, Template and TotalTime have
// no setting in buildAppXML, so their values come from the report alone.
constexpr std::array<std::string_view, 6> appElements = {"Application", "AppVersion", "Company",
                                                         "Manager",     "Template",   "TotalTime"};

using ValueTable = std::map<std::string, std::string, std::less<>>;

// When a section holds a key twice, the later field replaces the earlier one. A report without
// fields gives an empty table.
ValueTable tableFor(const FileReport& report, std::string_view section) {
    ValueTable table;
    if (!report.fields) return table;
    for (const auto& f : *report.fields)
        if (f.section == section) table[f.key] = f.value;
    return table;
}

// An empty setting means "not asked for" and keeps what the table has, so a setting cannot be used
// to blank a value.
void putSetting(ValueTable& table, std::string_view key, const std::string& setting) {
    if (!setting.empty()) table[std::string(key)] = setting;
}

// Empties values but keeps their keys. The writers and the date check in buildCoreXML treat an
// empty value as absent.
void blankSuspicious(ValueTable& table) {
    for (auto& [key, value] : table)
        if (!suspiciousMatch(value).empty()) value.clear();
}

// A missing key and an empty value look the same to callers. The view points into the table and
// lasts only while that entry is unchanged.
std::string_view lookup(const ValueTable& table, std::string_view key) {
    auto it = table.find(key);
    return it == table.end() ? std::string_view{} : std::string_view(it->second);
}

// The code points XML 1.0 allows in a document.
bool allowedInXML(char32_t c) {
    // The gaps are most control characters, the surrogates D800 to DFFF, and FFFE and FFFF. For
    // example, 0x0B is refused while 0x0A passes.
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

}  // namespace

void appendEscapedXML(std::string& out, std::string_view value) {
    std::size_t i = 0;
    while (i < value.size()) {
        char32_t c = 0;
        std::size_t n = decodeUTF8(value, i, c);
        // A length of zero means no valid sequence starts here. Stepping one byte guarantees
        // progress and lets decoding pick up again: the bytes 'a', 0xFF, 'b' give a, U+FFFD, b.
        if (n == 0) {
            out += replacementCharacter;
            ++i;
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&#34;"; break;
            case '\'': out += "&#39;"; break;
            // Written raw, these three would not survive reading: a parser turns them into spaces
            // in an attribute value, and a carriage return into a line feed in text. Custom
            // property names are written into an attribute.
            case '\t': out += "&#x9;"; break;
            case '\n': out += "&#xA;"; break;
            case '\r': out += "&#xD;"; break;
            default:
                if (allowedInXML(c))
                    out.append(value.substr(i, n));
                else
                    out += replacementCharacter;
        }
        i += n;
    }
}

void writeTextElement(std::string& out, std::string_view name, std::string_view value) {
    if (value.empty()) return;
    out += '<';
    out += name;
    out += '>';
    appendEscapedXML(out, value);
    out += "</";
    out += name;
    out += '>';
}

void writeDateElement(std::string& out, std::string_view name, std::string_view value) {
    if (value.empty()) return;
    auto date = normalizeDate(value);
    // A date that cannot be parsed leaves the element out rather than writing text that its
    // declared type does not allow.
    if (!date) return;
    out += '<';
    out += name;
    out += " xsi:type=\"dcterms:W3CDTF\">";
    appendEscapedXML(out, *date);
    out += "</";
    out += name;
    out += '>';
}

std::optional<std::string> normalizeDate(std::string_view value) {
    if (value.empty()) return std::nullopt;
    auto parsed = parseRFC3339(value);
    if (!parsed) return std::nullopt;
    return formatRFC3339(*parsed);
}

std::string buildCoreXML(const FileReport& report, const BatchRequest& request) {
    return buildCoreXML(report, request, nowRFC3339());
}

std::string buildCoreXML(const FileReport& report, const BatchRequest& request, std::string_view now) {
    ValueTable table = tableFor(report, "Core");
    const EditSettings settings = effectiveSettings(report, request);
    // Clearing comes before the settings, so values the request sets explicitly survive it.
    if (settings.clearNonEssential) table.clear();
    putSetting(table, "Title", settings.title);
    putSetting(table, "Subject", settings.subject);
    putSetting(table, "Creator", settings.author);
    putSetting(table, "Keywords", settings.keywords);
    putSetting(table, "Last Modified By", settings.lastModifiedBy);
    putSetting(table, "Created", settings.created);
    putSetting(table, "Modified", settings.modified);
    // Runs after the settings, so a suspicious value that came from the request is blanked as
    // well.
    if (settings.removeSuspicious) blankSuspicious(table);
    // Comes after blanking, so a Modified value removed there is replaced by now. With
    // clearNonEssential no date is added, and Modified appears only if the request set it.
    if (lookup(table, "Modified").empty() && !settings.clearNonEssential) table["Modified"] = std::string(now);

    std::string out;
    out.reserve(1024);
    out += xmlDeclaration;
    out += coreRoot;
    for (const auto& e : coreElements) {
        if (e.date)
            writeDateElement(out, e.element, lookup(table, e.key));
        else
            writeTextElement(out, e.element, lookup(table, e.key));
    }
    out += "</cp:coreProperties>";
    return out;
}

std::string buildAppXML(const FileReport& report, const BatchRequest& request) {
    ValueTable table = tableFor(report, "Application");
    const EditSettings settings = effectiveSettings(report, request);
    if (settings.clearNonEssential) table.clear();
    // Erased before the settings are applied: the source's company and manager go, but ones named
    // in the request are still written.
    if (toLower(request.preset) == "personal") {
        table.erase("Company");
        table.erase("Manager");
    }
    putSetting(table, "Application", settings.application);
    putSetting(table, "Company", settings.company);
    putSetting(table, "Manager", settings.manager);
    if (settings.removeSuspicious) blankSuspicious(table);

    std::string out;
    out.reserve(512);
    out += xmlDeclaration;
    out += appRoot;
    for (auto name : appElements) writeTextElement(out, name, lookup(table, name));
    out += "</Properties>";
    return out;
}

std::string buildCustomXML(const FileReport& report, const BatchRequest& request) {
    const EditSettings settings = effectiveSettings(report, request);
    if (settings.clearCustom || settings.clearNonEssential) return std::string(emptyCustomPart);

    std::string out(customRoot);
    // Ids start at 2 because property sets reserve 0 and 1. The counter moves only when a property
    // is written: if the second of three is skipped, the others get 2 and 3.
    int pid = 2;
    if (report.fields) {
        for (const auto& f : *report.fields) {
            if (f.section != "Custom") continue;
            // The value alone is tested here, and a hit drops the whole property, name included.
            if (settings.removeSuspicious && !suspiciousMatch(f.value).empty()) continue;
            out += customPropertyStart;
            out += std::to_string(pid++);
            out += "\" name=\"";
            appendEscapedXML(out, f.key);
            out += "\"><vt:lpwstr>";
            appendEscapedXML(out, f.value);
            out += "</vt:lpwstr></property>";
        }
    }
    out += "</Properties>";
    return out;
}

Result<std::string> rewriteCustomXML(const ZipArchive& archive, const ZipEntry& entry, const BatchRequest& request,
                                     const FileReport& report) {
    const EditSettings settings = effectiveSettings(report, request);
    // Decided before the part is read, so a damaged or oversized part can still be cleared.
    // buildCustomXML takes the same branch and returns emptyCustomPart.
    if (settings.clearCustom || settings.clearNonEssential) return buildCustomXML(report, request);
    auto bytes = readZipFile(archive, entry);
    if (!bytes) return fail(bytes.error());
    // One suspicious term anywhere clears the whole part: a property's name,
    // type or neighbours may identify the generator as well as its value.
    if (settings.removeSuspicious && !suspiciousMatch(*bytes).empty()) return std::string(emptyCustomPart);
    return std::move(*bytes);
}

}  // namespace blandify
