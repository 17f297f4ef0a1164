#include <unistd.h>

#include "engine/inspect.hpp"
#include "engine/pdf/pdf_clean.hpp"
#include "engine/placement.hpp"
#include "engine/preview.hpp"
#include "engine/process.hpp"
#include "engine/results.hpp"
#include "util/temp_files.hpp"
#include "util/text.hpp"

namespace blandify {

ProcessReport processPDF(const FileReport& report, const BatchRequest& request) {
    ProcessReport result;
    result.file = report;
    result.status = kStatusSkipped;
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
            ::unlink(result.backupPath.c_str());
            result.backupPath.clear();
        }
        const auto text = toLower(err.textWithoutPaths());
        if (contains(text, "encrypt")) {
            result.status = kStatusSkipped;
            result.message = "This PDF is protected";
            result.error = "Encrypted PDFs cannot be cleaned without a password.";
            result.nextAction = "Open the PDF with its password, save an unprotected copy, then clean that copy.";
        } else if (contains(text, "corrupt") || contains(text, "validate") || contains(text, "malformed")) {
            result.status = kStatusSkipped;
            result.message = "This PDF could not be safely cleaned";
            result.error = "The PDF structure does not match the spec strictly enough to rewrite safely.";
            result.nextAction =
                "Open the PDF in a viewer, save a fresh copy (File \u2192 Print \u2192 Save as PDF), and clean that copy.";
        } else {
            result.status = kStatusError;
            result.message = "Couldn\u2019t clean this file";
            result.error = err.text();
            result.nextAction = "Try opening and re-saving the PDF, then clean the new copy.";
        }
        return result;
    }
    if (auto err = finishPlacement(*placement)) {
        removeTemporary(placement->destination);
        result.status = kStatusError;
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
    result.status = kStatusBlandified;
    result.message = successMessage(placement->overwrite, false);
    auto after = inspectPath(placement->finalPath);
    if (after.status == "Ready") {
        result.changes.emplace();
        result.removed.emplace();
        for (auto& c : diffFields(report.fields.value_or(std::vector<MetadataField>{}),
                                  after.fields.value_or(std::vector<MetadataField>{})))
            (c.action == "remove" ? *result.removed : *result.changes).push_back(std::move(c));
        result.validation = pdfValidationPassed();
    }
    result.report = buildHumanReport(report, result, request);
    return result;
}

}  // namespace blandify
