/*
 * Runs the batch command over one folder, either cleaning its supported files or previewing the
 * changes. cliBatch checks the arguments, scans the folder and builds one BatchRequest, which goes
 * to dryRun or to ProcessBatch. The scan's counts of ignored files travel alongside, so that text
 * and JSON output can both report what was left out. Usage errors end the command before the
 * folder is scanned.
 */
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "cli/preview_print.hpp"
#include "cli/process_paths.hpp"
#include "cli/process_print.hpp"
#include "cli/progress.hpp"
#include "engine/process.hpp"
#include "engine/records_json.hpp"
#include "util/text.hpp"

namespace blandify::cli {
namespace {

// A batch's JSON: the list under key, with the counts of the files the
// folder scan left out.
int writeBatchJSON(std::ostream& out, const char* key, Json list, const FolderScan& scan) {
    Json doc = Json::object();
    doc[key] = std::move(list);
    doc["ignoredUnsupported"] = scan.ignoredUnsupported;
    doc["ignoredGenerated"] = scan.ignoredGenerated;
    return writeJSON(out, doc);
}

// Exits with 1 when a preview has problems, even though the whole listing was printed. If
// runPreviews itself fails, its error value is already the exit code and is passed on as it is.
int dryRun(const BatchRequest& request, const FolderScan& scan, bool json, std::ostream& out, std::ostream& err) {
    auto previews = runPreviews(request, err);
    if (!previews) return previews.error();
    if (json) {
        if (writeBatchJSON(out, "previews", toJson(*previews), scan) != 0) return 1;
    } else {
        out << "Dry run: " << previews->size() << " files ready to preview\n";
        printBatchIgnoredSummary(out, scan.ignoredUnsupported, scan.ignoredGenerated);
        printPreviewReports(out, *previews, "  ");
    }
    return previewsHaveProblems(*previews) ? 1 : 0;
}

// Returns 1 in both forms, so a script can't take a folder with nothing to clean for a success.
int printNothingToClean(std::ostream& out, const std::string& folder, const FolderScan& scan, bool json) {
    if (json) {
        writeJSONError(out, batchEmptyReason(folder, scan.ignoredUnsupported, scan.ignoredGenerated));
    } else {
        out << "No supported files found.\n";
        printBatchIgnoredSummary(out, scan.ignoredUnsupported, scan.ignoredGenerated);
    }
    return 1;
}

}  // namespace

int cliBatch(const CommandLine& line, std::ostream& out, std::ostream& err) {
    const bool json = line.json;
    // at() throws if the key is absent, so this relies on "output" being listed in batchRawFlags
    // in dispatch.cpp.
    const RawFlagValue& rawOutput = line.raw.at("output");
    const FlagSet& flags = line.flags;

    if (line.positional.size() != 1) return cliUsageError(out, err, json, "batch needs a folder");
    const std::string& preset = flags.stringValue("preset");
    if (trimSpace(preset).empty()) return cliUsageError(out, err, json, "preset cannot be empty");
    if (auto unknown = presetValueError(preset)) return cliUsageError(out, err, json, *unknown);
    std::string outputDir;
    // The found flag separates an output that was not given, which leaves outputDir empty, from
    // one given as blank, which is refused.
    if (rawOutput.found) {
        if (trimSpace(rawOutput.value).empty()) return cliUsageError(out, err, json, "output cannot be empty");
        auto resolved = resolveBatchOutput(flags.stringValue("output"));
        if (!resolved) return cliUsageError(out, err, json, resolved.error().text());
        outputDir = *resolved;
    }

    const std::string& folder = line.positional.front();
    auto scan = supportedFilesInFolder(folder, flags.boolValue("recursive"));
    if (!scan) return cliFailure(out, err, json, scan.error().text());
    // Tested before the dry-run branch, so a dry run of an empty folder also returns 1.
    if (scan->files.empty()) return printNothingToClean(out, folder, *scan, json);

    BatchRequest request;
    request.paths = scan->files;
    request.preset = preset;
    request.personalName = std::string(trimSpace(flags.stringValue("name")));
    request.outputDir = outputDir;
    request.overwrite = flags.boolValue("overwrite");

    if (flags.boolValue("dry-run")) return dryRun(request, *scan, json, out, err);

    // The lambda bounds the life of the progress line: it is destroyed before any error or result
    // below is printed.
    auto results = [&] {
        ProgressLine progress(err, json, scan->files.size());
        return ProcessBatch(request, progress.control());
    }();
    if (!results) return cliFailure(out, err, json, results.error().text());
    if (json) {
        if (writeBatchJSON(out, "results", toJson(*results), *scan) != 0) return 1;
        return resultsHaveFailures(*results) ? 1 : 0;
    }
    printBatchIgnoredSummary(out, scan->ignoredUnsupported, scan->ignoredGenerated);
    return printProcessResults(out, *results);
}

}  // namespace blandify::cli
