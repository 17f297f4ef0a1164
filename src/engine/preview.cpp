#include "engine/preview.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <span>

#include "engine/file_jobs.hpp"
#include "engine/fingerprints.hpp"
#include "engine/inspect.hpp"
#include "engine/ooxml/package_write.hpp"
#include "engine/ooxml/residual.hpp"
#include "engine/ooxml/zip.hpp"
#include "engine/pdf/pdf_residual.hpp"
#include "engine/presets.hpp"
#include "util/text.hpp"

namespace blandify {
namespace {

constexpr const char* overwriteNote = "Overwrite mode will create a .bak backup before replacing the original.";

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

namespace {

// Every non-empty value of each identifier ("section.key"), in list order.
std::map<std::string, std::vector<std::string>> valuesByIdentifier(const std::vector<MetadataField>& fields) {
    std::map<std::string, std::vector<std::string>> values;
    for (const auto& f : fields)
        if (!f.value.empty()) values[f.section + "." + f.key].push_back(f.value);
    return values;
}

// Takes out of both lists each value that the other holds as well (once per
// occurrence, the earliest first), so that what is left is what changed.
void dropCommonValues(std::vector<std::string>& before, std::vector<std::string>& after) {
    std::map<std::string_view, std::size_t> available;
    for (const auto& value : after) ++available[value];
    std::map<std::string, std::size_t> common;
    std::vector<std::string> goneBefore;
    for (auto& value : before) {
        auto it = available.find(value);
        if (it != available.end() && it->second > 0) {
            --it->second;
            ++common[value];
        } else {
            goneBefore.push_back(std::move(value));
        }
    }
    std::vector<std::string> newAfter;
    for (auto& value : after) {
        auto it = common.find(value);
        if (it != common.end() && it->second > 0)
            --it->second;
        else
            newAfter.push_back(std::move(value));
    }
    before = std::move(goneBefore);
    after = std::move(newAfter);
}

MetadataChange changeOf(const std::string& id, std::string before, std::string after) {
    auto dot = id.find('.');
    MetadataField probe{.section = id.substr(0, dot), .key = id.substr(dot + 1)};
    std::string action = after.empty() ? "remove" : (before.empty() ? "add" : "change");
    return MetadataChange{
        .section = probe.section,
        .key = probe.key,
        .label = friendlyFieldLabel(probe),
        .explanation = fieldExplanation(probe),
        .before = std::move(before),
        .after = std::move(after),
        .action = std::move(action),
    };
}

}  // namespace

std::vector<MetadataChange> diffFields(const std::vector<MetadataField>& before,
                                       const std::vector<MetadataField>& after) {
    auto b = valuesByIdentifier(before);
    auto a = valuesByIdentifier(after);
    std::set<std::string> ids;
    for (const auto& [id, _] : b) ids.insert(id);
    for (const auto& [id, _] : a) ids.insert(id);
    std::vector<MetadataChange> changes;
    for (const auto& id : ids) {
        // An identifier may hold several values (two comment parts, a custom
        // property with a list); each one that goes or comes is a change of
        // its own, paired in order where one goes and another comes.
        auto& was = b[id];
        auto& is = a[id];
        dropCommonValues(was, is);
        for (std::size_t i = 0; i < std::max(was.size(), is.size()); ++i)
            changes.push_back(changeOf(id, i < was.size() ? std::move(was[i]) : std::string(),
                                       i < is.size() ? std::move(is[i]) : std::string()));
    }
    return changes;
}

SplitChanges splitChanges(std::vector<MetadataChange> changes) {
    SplitChanges split;
    for (auto& c : changes) (c.action == "remove" ? split.removed : split.changed).push_back(std::move(c));
    return split;
}

std::vector<std::string> uniqueNonEmpty(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& t : texts)
        if (!t.empty() && seen.insert(t).second) out.push_back(t);
    return out;
}

std::vector<std::string> previewWarnings(const FileReport& report, const BatchRequest& request, ZipMemo& memo) {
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
        for (auto& w : pdfResidualWarnings(report.path)) warnings.push_back(std::move(w));
    } else if (auto residual = ooxmlResidualWarnings(report.path, ResidualCheck::Lenient, memo)) {
        // The source is checked leniently: one without docProps/app.xml still
        // has comments, notes and revisions worth a warning.
        warnings = uniqueNonEmpty(*residual);
    }
    if (request.overwrite) warnings.push_back(overwriteNote);
    return warnings;
}

namespace {

// What cleaning an Office file would leave: the fields inspecting the
// cleaned copy would find, and the warnings its result would carry.
struct OfficeSimulation {
    std::vector<MetadataField> fields;
    std::vector<std::string> warnings;
};

// The writer's own forecast, made with its decisions. A package it cannot
// walk would fail to clean as well; the settings alone and the source's
// residual warnings then say what a clean is meant to change.
OfficeSimulation simulateOffice(const FileReport& report, const BatchRequest& request, ZipMemo& memo) {
    auto forecast = forecastOOXML(report.path, request, report, memo);
    if (!forecast) return {simulateFields(report, request), previewWarnings(report, request, memo)};
    // Ordered as a result orders them: the writer's sentences, then what remains.
    OfficeSimulation simulation{std::move(forecast->fields), std::move(forecast->writeWarnings)};
    for (auto& w : uniqueNonEmpty(forecast->residualWarnings)) simulation.warnings.push_back(std::move(w));
    if (request.overwrite) simulation.warnings.push_back(overwriteNote);
    return simulation;
}

}  // namespace

namespace {

PreviewReport previewOne(FileReport report, const BatchRequest& request, ZipMemo& memo) {
    PreviewReport p;
    if (notInspected(report.status)) {
        p.error = report.error;
        p.nextAction = report.nextAction;
    } else if (report.extension == ".pdf") {
        p.foundMetadata = report.fields;
        p.warnings = previewWarnings(report, request, memo);
        p.nextAction = "Blandify will rewrite this PDF with Info dictionary and XMP metadata cleared.";
    } else {
        p.foundMetadata = report.fields;
        auto simulation = simulateOffice(report, request, memo);
        auto changes = diffFields(report.fields.value_or(std::vector<MetadataField>{}), simulation.fields);
        auto split = splitChanges(changes);
        p.willChange = std::move(split.changed);
        p.willRemove = std::move(split.removed);
        p.changes = std::move(changes);
        p.warnings = std::move(simulation.warnings);
    }
    p.file = std::move(report);
    return p;
}

}  // namespace

Result<std::vector<PreviewReport>> PreviewBatch(const BatchRequest& request) {
    if (auto err = validateBatchRequest(request)) return fail(*err);
    // A preview writes nothing, so one file's preview cannot change what
    // another's inspection finds: each file goes from inspection to preview
    // on its own.
    auto paths = distinctCleanPaths(request.paths.value_or(std::vector<std::string>{}));
    std::vector<PreviewReport> previews(paths.size());
    forEachFile(weightsOnDisk(paths), {}, [&](std::size_t i) {
        ZipMemo memo;
        previews[i] = previewOne(inspectPath(paths[i], memo), request, memo);
    });
    return previews;
}

}  // namespace blandify
