// What normalize, clean and batch print about their results, and the exit
// codes they decide on.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/records.hpp"

namespace blandify::cli {

// One block per result and "Summary: cleaned=%d skipped=%d failed=%d";
// 1 when any file was skipped or failed.
int printProcessResults(std::ostream& out, const std::vector<ProcessReport>& results);
bool resultsHaveFailures(const std::vector<ProcessReport>& results);
// Every PDF counts, so a clean dry run over a PDF exits 1.
bool previewProblematicForCleanFlow(const PreviewReport& preview);

// The lines about files a batch left out; nothing for counts of 0.
void printBatchIgnoredSummary(std::ostream& out, std::int64_t unsupported, std::int64_t generated);
// The JSON error of a batch over a folder with nothing to clean:
//   no supported files found in d (ignored unsupported files: 2, ignored Blandify outputs: 3)
std::string batchEmptyReason(const std::string& folder, std::int64_t unsupported, std::int64_t generated);

}  // namespace blandify::cli
