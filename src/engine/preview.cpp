#include "engine/preview.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <span>

#include "engine/fingerprints.hpp"
#include "engine/inspect.hpp"
#include "engine/ooxml/residual.hpp"
#include "engine/presets.hpp"
#include "util/text.hpp"

namespace blandify {
namespace {

void setOrAppend(std::vector<MetadataField>& fields, const std::string& section, const std::string& key,
                 const std::string& value) {
    if (value.empty()) return;
    for (auto& f : fields) {
        if (f.section == section && f.key == key) {
            f.value = value;
            return;
        }
    }
    fields.push_back(MetadataField{.section = section, .key = key, .value = value});
}

void removeAll(std::vector<MetadataField>& fields, const std::string& section, const std::string& key) {
    std::erase_if(fields, [&](const MetadataField& f) { return f.section == section && f.key == key; });
}

}  // namespace

Status validateBatchRequest(const BatchRequest& request) {
    const bool hasOutputPath = !trimSpace(request.outputPath).empty();
    if (request.overwrite && (hasOutputPath || !trimSpace(request.outputDir).empty()))
        return Error("overwrite mode cannot be combined with output path or output folder");
    if (hasOutputPath && request.paths && request.paths->size() >= 2)
        return Error("output path can only be used with one input file");
    return std::nullopt;
}

namespace {

// Which setting a simulated field takes its value from, in the order the
// fields are listed.
struct SimulatedField {
    const char* section;
    const char* key;
    std::string EditSettings::*setting;
};

// What a package rebuilt from nothing but the settings holds.
constexpr SimulatedField rebuiltFields[] = {
    {"Core", "Title", &EditSettings::title},
    {"Core", "Creator", &EditSettings::author},
    {"Core", "Subject", &EditSettings::subject},
    {"Core", "Keywords", &EditSettings::keywords},
    {"Core", "Last Modified By", &EditSettings::lastModifiedBy},
    {"Application", "Application", &EditSettings::application},
    {"Application", "Company", &EditSettings::company},
    {"Application", "Manager", &EditSettings::manager},
};

// What the settings put over the fields a package keeps.
constexpr SimulatedField stampedFields[] = {
    {"Core", "Title", &EditSettings::title},
    {"Core", "Subject", &EditSettings::subject},
    {"Core", "Creator", &EditSettings::author},
    {"Core", "Keywords", &EditSettings::keywords},
    {"Core", "Last Modified By", &EditSettings::lastModifiedBy},
    {"Core", "Created", &EditSettings::created},
    {"Core", "Modified", &EditSettings::modified},
    {"Application", "Application", &EditSettings::application},
    {"Application", "Company", &EditSettings::company},
    {"Application", "Manager", &EditSettings::manager},
};

std::vector<MetadataField>& applySettings(std::vector<MetadataField>& fields, const EditSettings& s,
                                          std::span<const SimulatedField> rows) {
    for (const SimulatedField& row : rows) setOrAppend(fields, row.section, row.key, s.*row.setting);
    return fields;
}

}  // namespace

std::vector<MetadataField>& appendOOXMLSimulated(std::vector<MetadataField>& fields, const EditSettings& s) {
    return applySettings(fields, s, rebuiltFields);
}

std::vector<MetadataField> simulateFields(const FileReport& report, const BatchRequest& request) {
    const EditSettings s = effectiveSettings(report, request);
    std::vector<MetadataField> fields;
    if (s.clearNonEssential) return appendOOXMLSimulated(fields, s);
    if (report.fields) {
        for (const auto& f : *report.fields) {
            if (s.clearCustom && f.section == "Custom") continue;
            fields.push_back(f);
            if (s.removeSuspicious && !suspiciousMatch(f.value).empty()) fields.back().value.clear();
        }
    }
    applySettings(fields, s, stampedFields);
    if (toLower(request.preset) == "personal") {
        removeAll(fields, "Application", "Company");
        removeAll(fields, "Application", "Manager");
    }
    return fields;
}

std::vector<MetadataChange> diffFields(const std::vector<MetadataField>& before,
                                       const std::vector<MetadataField>& after) {
    auto index = [](const std::vector<MetadataField>& fields) {
        std::map<std::string, std::string> m;
        for (const auto& f : fields) m[f.section + "." + f.key] = f.value;
        return m;
    };
    const auto b = index(before);
    const auto a = index(after);
    std::set<std::string> ids;
    for (const auto& [id, _] : b) ids.insert(id);
    for (const auto& [id, _] : a) ids.insert(id);
    std::vector<MetadataChange> changes;
    for (const auto& id : ids) {
        auto bi = b.find(id);
        auto ai = a.find(id);
        const std::string& bv = bi == b.end() ? std::string() : bi->second;
        const std::string& av = ai == a.end() ? std::string() : ai->second;
        if (bv == av) continue;
        auto dot = id.find('.');
        MetadataField probe{.section = id.substr(0, dot), .key = id.substr(dot + 1)};
        changes.push_back(MetadataChange{
            .section = probe.section,
            .key = probe.key,
            .label = friendlyFieldLabel(probe),
            .explanation = fieldExplanation(probe),
            .before = bv,
            .after = av,
            .action = av.empty() ? "remove" : (bv.empty() ? "add" : "change"),
        });
    }
    return changes;
}

std::vector<std::string> uniqueNonEmpty(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& t : texts)
        if (!t.empty() && seen.insert(t).second) out.push_back(t);
    return out;
}

std::vector<std::string> previewWarnings(const FileReport& report, const BatchRequest& request) {
    std::vector<std::string> warnings;
    if (report.extension == ".pdf") {
        bool bounded = false, other = false;
        for (const auto& f : report.fields.value_or(std::vector<MetadataField>{})) {
            if (f.section != "XMP") continue;
            (f.key == "PDF XMP Scan" ? bounded : other) = true;
        }
        if (bounded)
            warnings.push_back(
                "PDF metadata inspection is bounded to a scan window for very large files; some advanced metadata may "
                "exist outside the inspected window.");
        if (other)
            warnings.push_back(
                "This PDF has advanced XMP metadata. Blandify clears the catalog-level XMP and Info dictionary; "
                "embedded XMP inside images or streams (rare) may not be reachable by a structural rewrite alone.");
    } else if (auto residual = ooxmlResidualWarnings(report.path, ResidualCheck::Lenient)) {
        // The source is checked leniently: one without docProps/app.xml still
        // has comments, notes and revisions worth a warning.
        warnings = uniqueNonEmpty(*residual);
    }
    if (request.overwrite) warnings.push_back("Overwrite mode will create a .bak backup before replacing the original.");
    return warnings;
}

Result<std::vector<PreviewReport>> PreviewBatch(const BatchRequest& request) {
    if (auto err = validateBatchRequest(request)) return fail(*err);
    std::vector<PreviewReport> previews;
    for (auto& report : InspectPaths(request.paths.value_or(std::vector<std::string>{}))) {
        PreviewReport p;
        if (report.status == "Error" || report.status == "Unsupported") {
            p.error = report.error;
            p.nextAction = report.nextAction;
        } else if (report.extension == ".pdf") {
            p.foundMetadata = report.fields;
            p.warnings = previewWarnings(report, request);
            p.nextAction = "Blandify will rewrite this PDF with Info dictionary and XMP metadata cleared.";
        } else {
            p.foundMetadata = report.fields;
            auto changes = diffFields(report.fields.value_or(std::vector<MetadataField>{}), simulateFields(report, request));
            p.willChange.emplace();
            p.willRemove.emplace();
            for (const auto& c : changes) (c.action == "remove" ? *p.willRemove : *p.willChange).push_back(c);
            p.changes = std::move(changes);
            p.warnings = previewWarnings(report, request);
        }
        p.file = std::move(report);
        previews.push_back(std::move(p));
    }
    return previews;
}

}  // namespace blandify
