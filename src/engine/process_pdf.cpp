
#include "engine/inspect.hpp"
#include "engine/pdf/pdf_clean.hpp"
#include "engine/pdf/pdf_residual.hpp"
#include "engine/placement.hpp"
#include "engine/preview.hpp"
#include "engine/process.hpp"
#include "engine/results.hpp"
#include "util/temp_files.hpp"
#include "util/text.hpp"

namespace blandify {
namespace {

// A PDF clean writes no value, it only removes: a field that differs after
// cleaning lost its old value, and a value found only afterwards is one that
// remains (XMP the scan found first elsewhere, say inside an image), never
// one written in its place.
void recordRemovals(const std::vector<MetadataField>& before, const std::vector<MetadataField>& after,
                    ProcessReport& result) {
    std::vector<MetadataChange> removals;
    for (auto& c : diffFields(before, after)) {
        if (c.before.empty()) continue;
        c.after.clear();
        c.action = "remove";
        removals.push_back(std::move(c));
    }
    recordChanges(result, std::move(removals));
}

// What re-inspecting the output still finds; the bounded-scan marker only
// says how far the scan looked.
std::vector<MetadataField> remainingMetadata(const std::vector<MetadataField>& found) {
    std::vector<MetadataField> remaining;
    for (const auto& f : found)
        if (!(f.section == "XMP" && f.key == "PDF XMP Scan")) remaining.push_back(f);
    return remaining;
}

std::string remainingMetadataWarning(const std::vector<MetadataField>& remaining) {
    std::string names;
    for (const auto& f : remaining) names += (names.empty() ? "" : ", ") + f.label;
    return "Some metadata remains in the cleaned PDF: " + names + ".";
}

}  // namespace

ProcessReport processPDF(const FileReport& report, const BatchRequest& request, ZipMemo& memo) {
    ProcessReport result;
    result.file = report;
    result.status = ResultStatus::Skipped;
    result.message = "Skipped";
    if (refuseSymlink(report.path, result)) return result;
    auto placement = placeOutput(report, request, true, result);
    if (!placement) return result;

    if (auto failure = cleanPDF(report.path, placement->destination)) {
        // cleanPDF removes what it created; the name may now be someone else's.
        unregisterTemporary(placement->destination);
        const auto err = renamePath(*failure, placement->destination, placement->finalPath);
        if (placement->overwrite) {
            // The original was never touched, so its backup is not needed.
            static_cast<void>(removeFile(result.backupPath));
            result.backupPath.clear();
        }
        const auto text = toLower(err.textWithoutPaths());
        if (contains(text, "encrypt")) {
            result.status = ResultStatus::Skipped;
            result.message = "This PDF is protected";
            result.error = "Encrypted PDFs cannot be cleaned without a password.";
            result.nextAction = "Open the PDF with its password, save an unprotected copy, then clean that copy.";
        } else if (contains(text, "corrupt") || contains(text, "validate") || contains(text, "malformed")) {
            result.status = ResultStatus::Skipped;
            result.message = "This PDF could not be safely cleaned";
            result.error = "The PDF structure does not match the spec strictly enough to rewrite safely.";
            result.nextAction =
                "Open the PDF in a viewer, save a fresh copy (File \u2192 Print \u2192 Save as PDF), and clean that copy.";
        } else {
            result.status = ResultStatus::Error;
            result.message = "Couldn\u2019t clean this file";
            result.error = err.text();
            result.nextAction = "Try opening and re-saving the PDF, then clean the new copy.";
        }
        return result;
    }
    if (auto err = finishPlacement(*placement)) {
        removeTemporary(placement->destination);
        result.status = ResultStatus::Error;
        if (placement->overwrite) {
            result.message = "Could not replace original";
            result.error = "replace original: " + err->text();
            result.nextAction = "The backup was created. Check folder permissions before trying again.";
        } else {
            result.message = "Couldn\u2019t clean this file";
            result.error = wrap("write cleaned PDF", *err).text();
            result.nextAction = "Try opening and re-saving the PDF, then clean the new copy.";
        }
        return result;
    }

    result.outputPath = placement->finalPath;
    result.status = ResultStatus::Blandified;
    result.message = successMessage(placement->overwrite, false);
    auto after = inspectPath(placement->finalPath, memo);
    if (after.status == FileStatus::Ready) {
        const auto found = after.fields.value_or(std::vector<MetadataField>{});
        recordRemovals(report.fields.value_or(std::vector<MetadataField>{}), found, result);
        const auto remaining = remainingMetadata(found);
        if (!remaining.empty()) result.warnings = {remainingMetadataWarning(remaining)};
        // What the clean leaves on purpose is named as well, found in the copy.
        for (auto& w : pdfResidualWarnings(placement->finalPath)) result.warnings.push_back(std::move(w));
        if (!result.warnings.empty()) result.message = successMessage(placement->overwrite, true);
        result.validation = pdfValidationPassed(remaining, result.warnings);
    }
    result.report = buildHumanReport(report, result, request);
    return result;
}

}  // namespace blandify
