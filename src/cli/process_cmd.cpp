#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "cli/preview_print.hpp"
#include "cli/process_paths.hpp"
#include "cli/process_print.hpp"
#include "engine/process.hpp"
#include "engine/records_json.hpp"
#include "util/text.hpp"

namespace blandify::cli {
namespace {

int dryRun(const BatchRequest& request, bool json, bool cleanMode, std::ostream& out, std::ostream& err) {
    auto previews = runPreviews(request, err);
    if (!previews) return previews.error();
    if (printPreviews(out, *previews, json, "Dry run: ") != 0) return 1;
    for (const auto& p : *previews)
        if (cleanMode ? previewProblematicForCleanFlow(p) : previewHasProblem(p)) return 1;
    return 0;
}

int cliProcess(const CommandLine& line, std::ostream& out, std::ostream& err, bool cleanMode) {
    const bool json = line.json;
    const RawFlagValue& rawOutput = line.raw.at("output");
    const RawFlagValue& rawPreset = line.raw.at("preset");
    const FlagSet& flags = line.flags;

    if (line.positional.size() != 1) return cliUsageError(out, err, json, "command needs a file");
    if (rawOutput.found && trimSpace(rawOutput.value).empty())
        return cliUsageError(out, err, json, "output cannot be empty");
    std::string preset = flags.stringValue("preset");
    if (flags.boolValue("privacy")) preset = "privacy";
    if (trimSpace(preset).empty()) return cliUsageError(out, err, json, "preset cannot be empty");
    if (cleanMode) {
        if (rawPreset.found && !trimSpace(rawPreset.value).empty() && rawPreset.value != "privacy")
            return cliUsageError(out, err, json, "clean always uses privacy mode; remove --preset or use --preset privacy");
        preset = "privacy";
    }
    if (auto unknown = presetValueError(preset)) return cliUsageError(out, err, json, *unknown);

    BatchRequest request;
    request.paths = line.positional;
    request.preset = preset;
    request.personalName = std::string(trimSpace(flags.stringValue("name")));
    request.overwrite = flags.boolValue("overwrite");
    if (rawOutput.found) {
        auto resolved = resolveProcessOutput(flags.stringValue("output"));
        if (!resolved) return cliUsageError(out, err, json, resolved.error().text());
        request.outputPath = resolved->outputPath;
        request.outputDir = resolved->outputDir;
    }

    if (flags.boolValue("dry-run")) return dryRun(request, json, cleanMode, out, err);

    auto results = ProcessBatch(request);
    if (!results) return cliFailure(out, err, json, results.error().text());
    if (json) {
        if (writeJSON(out, toJson(*results)) != 0) return 1;
        return resultsHaveFailures(*results) ? 1 : 0;
    }
    return printProcessResults(out, *results);
}

}  // namespace

int cliNormalize(const CommandLine& line, std::ostream& out, std::ostream& err) {
    return cliProcess(line, out, err, false);
}

int cliClean(const CommandLine& line, std::ostream& out, std::ostream& err) {
    return cliProcess(line, out, err, true);
}

}  // namespace blandify::cli
