/*
 * Runs the inspect command: it inspects the given paths, writes the reports as JSON or text, and
 * derives the exit code from them. The reports are complete before any of them is printed, and a
 * problem with one file shows in the exit code without holding back the others' output.
 */
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "cli/progress.hpp"
#include "engine/inspect.hpp"
#include "engine/records_json.hpp"

namespace blandify::cli {

namespace {

bool reportsHaveProblems(const std::vector<FileReport>& reports) {
    for (const auto& r : reports)
        if (notInspected(r.status)) return true;
    return false;
}

void printInspectText(std::ostream& out, const std::vector<FileReport>& reports) {
    for (const auto& r : reports) {
        out << safeText(r.name) << ": " << r.displayStatus << " (" << r.risk.level << ")\n";
        if (!r.summary.empty()) out << "  " << r.summary << "\n";
        // A report without fields ends after its heading and summary.
        if (!r.fields) continue;
        for (const auto& f : *r.fields) {
            out << "  " << safeText(f.label) << ": " << safeText(f.value);
            if (f.suspicious) out << " [fingerprint: " << f.suspiciousMatch << "]";
            out << "\n";
        }
    }
}

}  // namespace

int cliInspect(const CommandLine& line, std::ostream& out, std::ostream& err) {
    const bool json = line.json;
    if (line.positional.empty()) return cliUsageError(out, err, json, "inspect needs at least one file");

    // The lambda limits the life of the progress object to the inspection, so it is destroyed
    // before the first result is written.
    auto reports = [&] {
        ProgressLine progress(err, json, line.positional.size(), "Inspecting");
        return InspectPaths(line.positional, progress.onFileDone());
    }();
    if (json) {
        // A failed write gives 1 even if all files were inspected.
        if (writeJSON(out, toJson(reports)) != 0) return 1;
    } else {
        printInspectText(out, reports);
    }
    return reportsHaveProblems(reports) ? 1 : 0;
}

}  // namespace blandify::cli
