/*
 * Runs the normalize and clean commands, which share cliProcess and differ in default preset and
 * clean mode. Arguments are checked and turned into a BatchRequest, which then goes either to
 * PreviewBatch for a dry run or to ProcessBatch. Usage errors return before the request reaches
 * the engine. Results are printed first, and the exit code is then taken from the state of the
 * files.
 */
#include <sys/stat.h>

#include <cerrno>

#include "cli/commands.hpp"
#include "cli/flags.hpp"
#include "cli/output.hpp"
#include "cli/preview_print.hpp"
#include "cli/process_print.hpp"
#include "engine/preview.hpp"
#include "engine/process.hpp"
#include "engine/records_json.hpp"
#include "util/files.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace blandify::cli {

// The clean flow counts a PDF as a problem even when its preview has none, so a clean dry run on
// "a.PDF" returns 1.
bool previewProblematicForCleanFlow(const PreviewReport& preview) {
    return previewHasProblem(preview) || toLower(preview.file.extension) == ".pdf";
}

// Skipped files count as failures here, in line with the code printProcessResults returns for text
// output.
bool resultsHaveFailures(const std::vector<ProcessReport>& results) {
    for (const auto& r : results)
        if (r.status != ResultStatus::Blandified) return true;
    return false;
}

// Any status other than Blandified or Skipped is counted as failed. Two cleaned files and one
// skipped give "cleaned=2 skipped=1 failed=0" and exit code 1.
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
    return skipped + failed > 0 ? 1 : 0;
}

Result<ResolvedOutput> resolveProcessOutput(const std::string& value) {
    if (trimSpace(value).empty()) return fail("output cannot be empty");
    struct stat st {};
    if (::stat(value.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return ResolvedOutput{"", value};
        return ResolvedOutput{value, ""};
    }
    if (errno != ENOENT) return fail(osError("stat", value, errno));
    if (contains(baseName(value), ".")) return ResolvedOutput{value, ""};
    return fail("output " + quoteText(value) + " is ambiguous; choose an existing folder or a file name with an extension");
}


int cliProcess(const Args& args, std::ostream& out, std::ostream& err, const std::string& defaultPreset,
               bool cleanMode) {
    // Needed before the flags are parsed, because the errors up to that point must already know
    // their output format.
    const bool jsonRequested = cliJSONRequested(args);
    // The raw lookups record whether a flag was given at all, which the checks below need to tell
    // a blank value from an absent flag.
    auto rawOutput = cliStringFlagValue(args, "output");
    if (!rawOutput) return cliUsageError(out, err, jsonRequested, rawOutput.error().text());
    auto rawPreset = cliStringFlagValue(args, "preset");
    if (!rawPreset) return cliUsageError(out, err, jsonRequested, rawPreset.error().text());

    FlagSet flags("process");
    flags.addString("preset", defaultPreset, "preset");
    flags.addBool("privacy", false, "use Privacy Clean");
    flags.addBool("json", false, "print JSON");
    flags.addBool("dry-run", false, "show planned changes without writing");
    flags.addString("output", "", "output file or folder");
    flags.addBool("overwrite", false, "replace original after creating backup");
    flags.addString("name", "", "name to stamp when --preset personal is used");
    // In JSON mode the parser stays silent, and its error text reaches the caller through the
    // usage envelope.
    flags.setOutput(jsonRequested ? nullptr : &err);
    // This set must name every flag added with addString. If one were left out, its separate value
    // would be moved behind the flags as a positional argument and parse would take the wrong text
    // as the value.
    auto ordered = cliFlagOrder(args, {"preset", "output", "name"});
    if (!ordered) return cliUsageError(out, err, jsonRequested, ordered.error().text());
    auto positional = flags.parse(*ordered);
    if (!positional) return cliUsageError(out, err, jsonRequested, positional.error().text());
    const bool json = flags.boolValue("json");

    if (positional->size() != 1) return cliUsageError(out, err, json, "command needs a file");
    if (rawOutput->found && trimSpace(rawOutput->value).empty())
        return cliUsageError(out, err, json, "output cannot be empty");
    std::string preset = flags.stringValue("preset");
    // --privacy wins over any --preset value.
    if (flags.boolValue("privacy")) preset = "privacy";
    if (trimSpace(preset).empty()) return cliUsageError(out, err, json, "preset cannot be empty");
    if (cleanMode) {
        // The comparison is exact, so clean refuses "--preset Privacy" although presetValueError
        // ignores case. A blank value passes here because the check above has dealt with it unless
        // --privacy replaced it.
        if (rawPreset->found && !trimSpace(rawPreset->value).empty() && rawPreset->value != "privacy")
            return cliUsageError(out, err, json, "clean always uses privacy mode; remove --preset or use --preset privacy");
        preset = "privacy";
    }
    if (auto unknown = presetValueError(preset)) return cliUsageError(out, err, json, *unknown);

    BatchRequest request;
    request.paths = *positional;
    request.preset = preset;
    request.personalName = std::string(trimSpace(flags.stringValue("name")));
    request.overwrite = flags.boolValue("overwrite");
    // At most one of outputPath and outputDir ends up non-empty; without --output the request
    // keeps its defaults for both.
    if (rawOutput->found) {
        auto resolved = resolveProcessOutput(flags.stringValue("output"));
        if (!resolved) return cliUsageError(out, err, json, resolved.error().text());
        request.outputPath = resolved->outputPath;
        request.outputDir = resolved->outputDir;
    }

    // The dry run branches off after all argument checks, so it reports the same usage errors as a
    // real run.
    if (flags.boolValue("dry-run")) {
        auto previews = PreviewBatch(request);
        if (!previews) {
            err << previews.error().text() << "\n";
            return 1;
        }
        if (json) {
            if (writeJSON(out, toJson(*previews)) != 0) return 1;
        } else {
            printPreviewReports(out, *previews, "Dry run: ");
        }
        // The exit code is settled after printing, so a problem never hides the preview. Clean
        // mode applies its stricter PDF rule.
        for (const auto& p : *previews)
            if (cleanMode ? previewProblematicForCleanFlow(p) : previewHasProblem(p)) return 1;
        return 0;
    }

    auto results = ProcessBatch(request);
    if (!results) return cliFailure(out, err, json, results.error().text());
    if (json) {
        if (writeJSON(out, toJson(*results)) != 0) return 1;
        // JSON output carries no summary line, so the failures are looked up separately for the
        // exit code.
        return resultsHaveFailures(*results) ? 1 : 0;
    }
    return printProcessResults(out, *results);
}

int cliNormalize(const Args& args, std::ostream& out, std::ostream& err) {
    return cliProcess(args, out, err, "morvantel", false);
}

int cliClean(const Args& args, std::ostream& out, std::ostream& err) {
    return cliProcess(args, out, err, "privacy", true);
}

}  // namespace blandify::cli
