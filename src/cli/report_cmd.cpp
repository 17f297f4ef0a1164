/*
 * Checks the report command's single file and preset, then previews and prints; a failed print or
 * a preview with a problem exits 1.
 */
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "cli/preview_print.hpp"
#include "util/text.hpp"

namespace blandify::cli {

int cliReport(const CommandLine& line, std::ostream& out, std::ostream& err) {
    const bool json = line.json;
    if (line.positional.size() != 1) return cliUsageError(out, err, json, "report needs a file");
    const std::string& preset = line.flags.stringValue("preset");
    // A preset of spaces alone is refused here; otherwise it goes on untrimmed.
    if (trimSpace(preset).empty()) return cliUsageError(out, err, json, "preset cannot be empty");
    if (auto unknown = presetValueError(preset)) return cliUsageError(out, err, json, *unknown);

    BatchRequest request;
    request.paths = line.positional;
    request.preset = preset;
    auto previews = runPreviews(request, err);
    // The error value is already the exit code.
    if (!previews) return previews.error();
    if (printPreviews(out, *previews, json, "") != 0) return 1;
    return previewsHaveProblems(*previews) ? 1 : 0;
}

}  // namespace blandify::cli
