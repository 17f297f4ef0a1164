/*
 * Takes a batch from its request to one result per distinct path. The request as a whole is
 * checked first, then all files are inspected into reports, and only then does processOne send
 * each report to processPDF or processOffice, or answer it with an explanation. An Office file is
 * written to its placement's destination, moved to the final path and inspected there again;
 * comparing the two inspections gives the changes the result shows. A file's memo and report share
 * its index through both passes, so jobs running side by side touch only their own slots.
 */
#include "engine/process.hpp"

#include <map>
#include <memory>
#include <utility>

#include "engine/file_jobs.hpp"
#include "engine/inspect.hpp"
#include "engine/ooxml/package_write.hpp"
#include "engine/ooxml/zip.hpp"
#include "engine/placement.hpp"
#include "engine/presets.hpp"
#include "engine/preview.hpp"
#include "engine/results.hpp"
#include "util/files.hpp"
#include "util/hash.hpp"
#include "util/jobs.hpp"
#include "util/paths.hpp"
#include "util/temp_files.hpp"
#include "util/text.hpp"

namespace blandify {

// The stat comes first, so a missing path or a folder fails before any content is hashed.
Result<FileExpectation> currentFileExpectation(const std::string& path) {
    auto info = statPath(path);
    if (!info) return fail(info.error());
    if (info->isDirectory()) return fail("path is a folder");
    auto digest = fileSHA256(path);
    if (!digest) return fail(digest.error());
    // Filled by position: the order must follow FileExpectation's members. Its modTimeUnix holds
    // nanoseconds, despite the name.
    return FileExpectation{cleanPath(path), info->size, info->modTimeUnixNano, *digest};
}

// An unset Status means success. Without expectations nothing is checked, but a single one makes
// them required for every path: with paths a and b and an expectation for a only, b is refused. An
// expectation for a path not in the request is ignored.
Status validateExpectedFiles(const BatchRequest& request) {
    if (request.expectedFiles.empty()) return std::nullopt;
    std::map<std::string, FileExpectation> expected;
    // Both sides are looked up by cleaned path, so spellings that clean to the same text match. Of
    // several expectations for one path the last counts.
    for (const auto& e : request.expectedFiles) expected[cleanPath(e.path)] = e;
    for (const auto& raw : request.paths.value_or(std::vector<std::string>{})) {
        auto path = cleanPath(raw);
        auto it = expected.find(path);
        if (it == expected.end()) return Error("file " + path + " must be previewed again before processing");
        auto current = currentFileExpectation(path);
        if (!current) return atPath("verify file state for", path, current.error());
        const auto& want = it->second;
        // The digest catches an edit that keeps size and time. A file merely touched is refused
        // too, since its time differs.
        if (current->size != want.size || current->modTimeUnix != want.modTimeUnix || current->sha256 != want.sha256)
            return Error("file " + path + " changed after preview; inspect it again before cleaning");
    }
    return std::nullopt;
}

namespace {

// Index i of the weights belongs to report i. The sizes come from inspection; the first pass has
// no reports yet and uses weightsOnDisk.
std::vector<std::uint64_t> reportWeights(const std::vector<FileReport>& reports) {
    std::vector<std::uint64_t> weights;
    weights.reserve(reports.size());
    for (const auto& r : reports) weights.push_back(fileWeight(r.path, r.size));
    return weights;
}

// For each file, the previous file whose names it could compete for: a name
// is chosen by what exists when it is searched, so such files run in input
// order and each takes the name it takes when the batch runs one file after
// another. Files with no rival run freely.
std::vector<std::size_t> namingPredecessors(const std::vector<FileReport>& reports, const BatchRequest& request) {
    std::vector<std::size_t> after(reports.size(), noPredecessor);
    std::map<std::string, std::size_t> latest;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        auto key = namingKey(reports[i], request);
        if (key.empty()) continue;
        auto [it, fresh] = latest.try_emplace(std::move(key), i);
        // Each file waits for the latest rival before it, not the first, which makes a chain: keys
        // x, y, x, x give none, none, 0, 2. The exchange returns the previous index and stores i
        // for the next rival.
        if (!fresh) after[i] = std::exchange(it->second, i);
    }
    return after;
}

}  // namespace

ProcessReport cancelledResult(const FileReport& report) {
    ProcessReport result;
    result.file = report;
    result.status = ResultStatus::Skipped;
    result.message = "Not cleaned: the clean was cancelled before this file";
    result.nextAction = "Clean it again when you are ready; nothing was written for it.";
    return result;
}

// The empty control has no callback and a null cancel flag, so the batch runs to its end without
// reporting progress.
Result<std::vector<ProcessReport>> ProcessBatch(const BatchRequest& request) { return ProcessBatch(request, {}); }

Result<std::vector<ProcessReport>> ProcessBatch(const BatchRequest& request, const ProcessControl& control) {
    if (auto err = validateBatchRequest(request)) return fail(*err);
    if (auto err = validatePresetRequirements(request)) return fail(*err);
    if (auto err = validateExpectedFiles(request)) return fail(*err);
    // Every file is inspected before any is written, as the expected-file
    // check saw them: in overwrite mode two spellings of one file must both
    // describe the original. Each file keeps its memo from inspection to
    // processing.
    auto paths = distinctCleanPaths(request.paths.value_or(std::vector<std::string>{}));
    // Sized before the jobs start: each job assigns only its own element, and the vectors never
    // reallocate under them.
    std::vector<std::unique_ptr<ZipMemo>> memos(paths.size());
    std::vector<FileReport> reports(paths.size());
    forEachFile(weightsOnDisk(paths), {}, [&](std::size_t i) {
        memos[i] = std::make_unique<ZipMemo>();
        reports[i] = inspectPath(paths[i], *memos[i]);
    });
    std::vector<ProcessReport> results(reports.size());
    std::atomic<std::size_t> done{0};
    forEachFile(reportWeights(reports), namingPredecessors(reports, request), [&](std::size_t i) {
        // Read once per file, just before it starts; a null flag means the batch cannot be
        // cancelled.
        if (control.cancel && control.cancel->load())
            results[i] = cancelledResult(reports[i]);
        else
            results[i] = processOne(reports[i], request, *memos[i]);
        // Frees the memo as soon as its file is done instead of holding them all until the batch
        // ends.
        memos[i].reset();
        // Cancelled files count as done as well, so the count still reaches the total, which is
        // the number of distinct paths.
        if (control.onFileDone) control.onFileDone(++done, reports.size());
    });
    return results;
}

namespace {

// The report's error with its own path left out. Inspection names no other
// file, so what remains is the operation and the reason: a PDF that cannot
// be read in a folder named "encrypted-backups" is not a protected one.
std::string errorWithoutPath(const FileReport& report) {
    std::string text = report.error;
    // An empty text is found at every position and erasing it removes nothing, so the loop below
    // would never end.
    if (report.path.empty()) return text;
    for (auto at = text.find(report.path); at != std::string::npos; at = text.find(report.path, at))
        text.erase(at, report.path.size());
    return text;
}

}  // namespace

// lstatPath looks at the link itself, not its target. If it fails, the answer is false and result
// stays as it was, leaving the failure to the steps that follow.
bool refuseSymlink(const std::string& path, ProcessReport& result) {
    auto own = lstatPath(path);
    if (!own || !own->isSymlink()) return false;
    result.status = ResultStatus::Error;
    result.message = "Symlinks are not supported";
    result.error = "Blandify does not follow symlinks for cleaning; the link target may be in a folder you did not "
                   "intend to write to.";
    result.nextAction = "Open the link target directly and clean that file instead.";
    return true;
}

// Both lists become set even when empty, so a compared result is written with [] where one that
// stopped earlier has null.
void recordChanges(ProcessReport& result, std::vector<MetadataChange> changes) {
    auto split = splitChanges(std::move(changes));
    result.changes = std::move(split.changed);
    result.removed = std::move(split.removed);
}

namespace {

ProcessReport processOffice(const FileReport& report, const BatchRequest& request, ProcessReport result,
                            ZipMemo& memo) {
    if (refuseSymlink(report.path, result)) return result;
    auto placement = placeOutput(report, request, false, result);
    if (!placement) return result;

    std::vector<std::string> writeWarnings;
    if (auto failure = writeOOXML(report.path, placement->destination, request, report, writeWarnings, memo)) {
        // The writer removes what it created; the name may now be someone else's.
        unregisterTemporary(placement->destination);
        // The error may name the temporary destination; the final path takes its place before the
        // text is shown.
        const auto err = renamePath(*failure, placement->destination, placement->finalPath);
        result.status = ResultStatus::Error;
        result.message = friendlyProcessMessage(err);
        result.error = err.text();
        result.nextAction = friendlyNextAction(err);
        return result;
    }
    if (auto err = finishPlacement(*placement)) {
        // Here the writer succeeded, so its output still exists and has to be removed, not just
        // unregistered as above.
        removeTemporary(placement->destination);
        result.status = ResultStatus::Error;
        if (placement->overwrite) {
            result.message = "Could not replace original";
            result.error = "replace original: " + err->text();
            result.nextAction = "The backup was created. Check folder permissions before trying again.";
        } else {
            auto wrapped = wrap("write output", *err);
            result.message = friendlyProcessMessage(wrapped);
            result.error = wrapped.text();
            result.nextAction = friendlyNextAction(wrapped);
        }
        return result;
    }

    result.outputPath = placement->finalPath;
    result.status = ResultStatus::Blandified;
    result.message = successMessage(placement->overwrite, false);
    // The copy is inspected and scanned for what remains in one walk.
    std::vector<std::string> residual;
    auto after = inspectPath(placement->finalPath, memo, &residual);
    if (after.status != FileStatus::Ready) {
        // A new copy that fails inspection is deleted. In overwrite mode the final path is the
        // user's own file name, and deleting it would leave nothing there.
        if (!placement->overwrite) static_cast<void>(removeFile(placement->finalPath));
        result.status = ResultStatus::Error;
        result.message = "The cleaned file did not pass safety checks";
        result.error = after.error;
        result.nextAction = after.nextAction;
        result.validation = officeValidationFailed(after.error);
        return result;
    }
    // Compares what was found before with what the written file now holds, not with what the
    // settings asked for. An unset list counts as empty.
    recordChanges(result, diffFields(report.fields.value_or(std::vector<MetadataField>{}),
                                     after.fields.value_or(std::vector<MetadataField>{})));
    result.warnings = uniqueNonEmpty(residual);
    // The writer's warnings go first and are not filtered: residual A, empty, A with writer
    // warning W gives W, A.
    result.warnings.insert(result.warnings.begin(), writeWarnings.begin(), writeWarnings.end());
    // The order matters from here: validation takes the finished warnings, and the human report
    // takes the finished result.
    result.validation = officeValidationPassed(result.warnings);
    if (!result.warnings.empty()) result.message = successMessage(placement->overwrite, true);
    result.report = buildHumanReport(report, result, request);
    return result;
}

}  // namespace

ProcessReport processOne(const FileReport& report, const BatchRequest& request, ZipMemo& memo) {
    ProcessReport result;
    result.file = report;
    result.status = ResultStatus::Skipped;
    result.message = "Skipped";
    if (report.status == FileStatus::Error) {
        // The lowered stem matches "Encrypted" as well as "encryption". Such a PDF stays Skipped,
        // while other inspection errors become Error.
        if (report.extension == ".pdf" && contains(toLower(errorWithoutPath(report)), "encrypt")) {
            result.message = "This PDF is protected";
            result.error = "Encrypted PDFs cannot be inspected without a password and are never rewritten by Blandify.";
            result.nextAction = "Open the PDF with its password, save an unprotected copy, then inspect that copy.";
            return result;
        }
        result.status = ResultStatus::Error;
        result.message = "Needs attention";
        result.error = report.error.empty() ? report.summary : report.error;
        result.nextAction = report.nextAction;
        return result;
    }
    // Keeps the Skipped status set above: an unsupported file is not a failure.
    if (report.status == FileStatus::Unsupported) {
        result.message = "Needs attention";
        result.error = report.error.empty() ? report.summary : report.error;
        result.nextAction = report.nextAction;
        return result;
    }
    // processPDF builds its own result, so only the Office flow receives the one started here.
    if (report.extension == ".pdf") return processPDF(report, request, memo);
    return processOffice(report, request, std::move(result), memo);
}

}  // namespace blandify
