/*
 * Builds the fixed wording and the result records that tell the user how a clean went. The
 * success, validation and headline functions each turn flags, leftover fields or an error into
 * text, and share no state. The human report is assembled last, since it copies the changes,
 * warnings and validation message already stored in a ProcessReport and adds the preset's label
 * and the current time.
 */
#include "engine/results.hpp"

#include <algorithm>

#include "engine/ooxml/residual.hpp"
#include "engine/presets.hpp"
#include "engine/preview.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace blandify {

std::string successMessage(bool overwrite, bool hasWarnings) {
    if (overwrite)
        return hasWarnings ? "Original cleaned with warnings and backup created" : "Original cleaned and backup created";
    return hasWarnings ? "Cleaned copy created with warnings" : "Cleaned copy created";
}

ValidationResult officeValidationPassed(std::vector<std::string> warnings) {
    return ValidationResult{
        .passed = true,
        .message = "The cleaned file passed document-property checks",
        .warnings = std::move(warnings),
        .details = {"Output exists and can be inspected.", "Required document structure was verified.",
                    "Document properties were rewritten within Blandify's current scope."},
    };
}

// The result passes whatever remains; leftover fields alter only the last two details. With one
// "XMP" field left and none in "PDF Info", they read "Document Info dictionary cleared." and "XMP
// metadata remains in the output."
ValidationResult pdfValidationPassed(const std::vector<MetadataField>& remaining, std::vector<std::string> warnings) {
    auto remains = [&](std::string_view section) {
        return std::ranges::any_of(remaining, [&](const MetadataField& f) { return f.section == section; });
    };
    return ValidationResult{
        .passed = true,
        .message = "The cleaned PDF passed document-property checks",
        .warnings = std::move(warnings),
        .details = {"Output exists and can be inspected.",
                    remains("PDF Info") ? "Document Info values remain in the output."
                                        : "Document Info dictionary cleared.",
                    remains("XMP") ? "XMP metadata remains in the output." : "Catalog XMP metadata removed."},
    };
}

// The re-inspection error becomes the sole detail, beneath the same headline that
// friendlyProcessMessage gives for "validate".
ValidationResult officeValidationFailed(const std::string& reinspectionError) {
    return ValidationResult{.passed = false,
                            .message = "The cleaned file did not pass safety checks",
                            .warnings = {},
                            .details = {reinspectionError}};
}

std::string friendlyProcessMessage(const Error& err) {
    // Lower-casing lets the lower-case words below match any capitalisation.
    const auto text = toLower(err.textWithoutPaths());
    // The first match wins, so the order of these tests matters: "validate output: permission
    // denied" is reported as a write failure, not as a failed check.
    if (contains(text, "permission") || contains(text, "write")) return "Could not write output file";
    if (contains(text, "validate")) return "The cleaned file did not pass safety checks";
    if (contains(text, "encrypted")) return "This PDF is protected";
    return "Couldn\u2019t clean this file";
}

// A failed validation without a message reads "Not verified"; otherwise the message is copied as
// it stands. The timestamp is when the report is built, not when the file was processed.
HumanReport buildHumanReport(const FileReport& original, const ProcessReport& result, const BatchRequest& request) {
    return HumanReport{
        .inputFile = original.path,
        .outputFile = result.outputPath,
        .preset = presetLabel(request.preset),
        .fieldsChanged = result.changes,
        .fieldsRemoved = result.removed,
        .warnings = result.warnings,
        .validationResult = !result.validation.passed && result.validation.message.empty()
                                ? "Not verified"
                                : result.validation.message,
        .timestamp = nowRFC3339(),
    };
}

}  // namespace blandify
