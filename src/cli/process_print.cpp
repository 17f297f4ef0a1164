/*
 * Turns clean results and batch counts into text, and result statuses into an exit code or a yes
 * or no. A status that is neither Blandified nor Skipped counts as failed, and one skipped or
 * failed file is enough for a non-zero exit. printProcessResults passes names, paths and error
 * details through safeText before they reach the stream.
 */
#include "cli/process_print.hpp"

#include "cli/output.hpp"
#include "cli/preview_print.hpp"
#include "util/text.hpp"

namespace blandify::cli {

int printProcessResults(std::ostream& out, const std::vector<ProcessReport>& results) {
    int cleaned = 0, skipped = 0, failed = 0;
    for (const auto& r : results) {
        if (r.status == ResultStatus::Blandified) {
            ++cleaned;
            out << safeText(r.file.name) << ": " << r.message << "\n  " << safeText(r.outputPath) << "\n";
            if (!r.backupPath.empty()) out << "  Backup: " << safeText(r.backupPath) << "\n";
            continue;
        }
        (r.status == ResultStatus::Skipped ? skipped : failed) += 1;
        out << safeText(r.file.name) << ": " << r.message << "\n";
        if (!r.error.empty()) out << "  Details: " << safeText(r.error) << "\n";
    }
    out << "Summary: cleaned=" << cleaned << " skipped=" << skipped << " failed=" << failed << "\n";
    // Three cleaned files and one skipped give 1; an empty list prints a summary of zeros and
    // gives 0.
    return skipped + failed > 0 ? 1 : 0;
}

bool resultsHaveFailures(const std::vector<ProcessReport>& results) {
    for (const auto& r : results)
        if (r.status != ResultStatus::Blandified) return true;
    return false;
}

bool previewProblematicForCleanFlow(const PreviewReport& preview) {
    // Lower-casing first makes ".PDF" count like ".pdf".
    return previewHasProblem(preview) || toLower(preview.file.extension) == ".pdf";
}

void printBatchIgnoredSummary(std::ostream& out, std::int64_t unsupported, std::int64_t generated) {
    if (unsupported > 0) out << "Ignored unsupported files: " << unsupported << "\n";
    if (generated > 0) out << "Ignored Blandify outputs: " << generated << "\n";
}

std::string batchEmptyReason(const std::string& folder, std::int64_t unsupported, std::int64_t generated) {
    std::string text = "no supported files found in " + folder;
    if (unsupported == 0 && generated == 0) return text;
    std::vector<std::string> parts;
    if (unsupported > 0) parts.push_back("ignored unsupported files: " + std::to_string(unsupported));
    if (generated > 0) parts.push_back("ignored Blandify outputs: " + std::to_string(generated));
    // parts[0] relies on counts that are never negative: the early return took the case of two
    // zeros, so at least one part is present.
    text += " (" + parts[0];
    if (parts.size() > 1) text += ", " + parts[1];
    return text + ")";
}

}  // namespace blandify::cli
