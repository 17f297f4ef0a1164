// Helpers shared by normalize, clean and batch.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/records.hpp"
#include "util/error.hpp"

namespace blandify::cli {

// One block per result and "Summary: cleaned=%d skipped=%d failed=%d";
// 1 when any file was skipped or failed.
int printProcessResults(std::ostream& out, const std::vector<ProcessReport>& results);
bool resultsHaveFailures(const std::vector<ProcessReport>& results);
// Every PDF counts, so a clean dry run over a PDF exits 1.
bool previewProblematicForCleanFlow(const PreviewReport& preview);

struct ResolvedOutput {
    std::string outputPath;
    std::string outputDir;
};
// An existing folder is a folder; an existing file, or a new name with an
// extension, is a file; a new name without one is ambiguous.
Result<ResolvedOutput> resolveProcessOutput(const std::string& value);
Result<std::string> resolveBatchOutput(const std::string& value);

struct FolderScan {
    std::vector<std::string> files;
    std::int64_t ignoredUnsupported = 0;
    std::int64_t ignoredGenerated = 0;
    void add(const std::string& path);
};

Result<FolderScan> supportedFilesInFolder(const std::string& folder, bool recursive);
bool isGeneratedBlandifiedFile(const std::string& path);
void printBatchIgnoredSummary(std::ostream& out, std::int64_t unsupported, std::int64_t generated);
std::string batchEmptyReason(const std::string& folder, std::int64_t unsupported, std::int64_t generated);

}  // namespace blandify::cli
