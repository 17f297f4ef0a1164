// Processing: the one entry point that writes cleaned files.
//
// ProcessBatch checks the request as a whole (and refuses it, writing
// nothing, when it is invalid or a file changed since its preview), then
// inspects every file and processes each. Every per-file problem is data
// in that file's ProcessReport; the batch always goes on. Files are
// inspected, then processed, concurrently on the job pool (file_jobs.hpp);
// the results, and the names chosen for outputs and backups, are those of
// a run that takes one file after another (see namingKey).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/records.hpp"
#include "util/error.hpp"

namespace blandify {

class ZipMemo;

// What a caller may watch and steer while a batch is processed.
struct ProcessControl {
    // After each file: how many are done, of how many. Called from the
    // threads that process files, several at once; counts only grow.
    std::function<void(std::size_t done, std::size_t total)> onFileDone;
    // Set from any thread: files not yet started are left alone and
    // reported as cancelled; the files in flight finish, so nothing is left
    // half-written.
    const std::atomic<bool>* cancel = nullptr;
};

// Keeps nothing between calls (see InspectPaths).
Result<std::vector<ProcessReport>> ProcessBatch(const BatchRequest& request);
Result<std::vector<ProcessReport>> ProcessBatch(const BatchRequest& request, const ProcessControl& control);

// The result of a file a cancelled batch never started: skipped, nothing
// written.
ProcessReport cancelledResult(const FileReport& report);

// "file %s must be previewed again before processing", "verify file state
// for %s: %w", "file %s changed after preview; inspect it again before cleaning".
Status validateExpectedFiles(const BatchRequest& request);

// The file's current size, time (ns) and digest; "path is a folder" for one.
Result<FileExpectation> currentFileExpectation(const std::string& path);

ProcessReport processOne(const FileReport& report, const BatchRequest& request, ZipMemo& memo);
ProcessReport processPDF(const FileReport& report, const BatchRequest& request, ZipMemo& memo);

// Shared by both flows: the symbolic-link refusal. True when it applied.
bool refuseSymlink(const std::string& path, ProcessReport& result);

// Shared by both flows: the result's changes and removals (splitChanges).
void recordChanges(ProcessReport& result, std::vector<MetadataChange> changes);

}  // namespace blandify
