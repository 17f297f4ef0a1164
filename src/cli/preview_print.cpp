/*
 * Makes previews for a batch request, judges whether they show a problem, and prints them.
 * runPreviews yields either the list or an exit code, and printPreviews takes such a list and
 * chooses JSON or text. The text form uses previewHasProblem to decide whether a file gets its
 * problem or its planned changes.
 */
#include "cli/preview_print.hpp"

#include "cli/output.hpp"
#include "engine/preview.hpp"
#include "engine/records_json.hpp"
#include "util/text.hpp"

namespace blandify::cli {

bool previewHasProblem(const PreviewReport& p) {
    return !p.error.empty() || notInspected(p.file.status);
}

bool previewsHaveProblems(const std::vector<PreviewReport>& previews) {
    for (const auto& p : previews)
        if (previewHasProblem(p)) return true;
    return false;
}

void printPreviewReports(std::ostream& out, const std::vector<PreviewReport>& previews, const std::string& prefix) {
    for (const auto& p : previews) {
        out << prefix << safeText(p.file.name) << "\n";
        // One filled part is enough for the risk line, so the other may print as empty.
        if (!p.file.risk.level.empty() || !p.file.risk.summary.empty())
            out << "  Risk: " << p.file.risk.level << " - " << p.file.risk.summary << "\n";
        if (previewHasProblem(p)) {
            // The most specific text wins: the preview's own error, then the file's error, then
            // the file's summary, which covers a file that was not inspected but carries no error.
            const std::string& problem =
                !p.error.empty() ? p.error : (!p.file.error.empty() ? p.file.error : p.file.summary);
            out << "  Problem: " << safeText(problem) << "\n";
            const std::string& next = !p.nextAction.empty() ? p.nextAction : p.file.nextAction;
            if (!next.empty()) out << "  Next: " << next << "\n";
            // A file with a problem lists no changes or warnings.
            continue;
        }
        bool any = false;
        // A missing list is treated like an empty one.
        for (const auto& c : p.willChange.value_or(std::vector<MetadataChange>{})) {
            out << "  Will change " << safeText(c.label) << " from " << quoteText(c.before) << " to "
                << quoteText(c.after) << "\n";
            any = true;
        }
        for (const auto& c : p.willRemove.value_or(std::vector<MetadataChange>{})) {
            out << "  Will remove " << safeText(c.label) << " (" << quoteText(c.before) << ")\n";
            any = true;
        }
        for (const auto& w : p.warnings) {
            out << "  Warning: " << safeText(w) << "\n";
            any = true;
        }
        // A warning also sets any, so this line appears only when nothing was printed for changes,
        // removals or warnings.
        if (!any) out << "  No changes planned.\n";
    }
}

std::expected<std::vector<PreviewReport>, int> runPreviews(const BatchRequest& request, std::ostream& err) {
    auto previews = PreviewBatch(request);
    if (previews) return std::move(*previews);
    err << previews.error().text() << "\n";
    return std::unexpected(1);
}

int printPreviews(std::ostream& out, const std::vector<PreviewReport>& previews, bool json, const std::string& prefix) {
    if (json) return writeJSON(out, toJson(previews)) != 0 ? 1 : 0;
    printPreviewReports(out, previews, prefix);
    return 0;
}

}  // namespace blandify::cli
