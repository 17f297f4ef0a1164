// Previews on the command line, shared by report and the dry runs: making
// them, and printing them as JSON or text.
#pragma once

#include <expected>
#include <ostream>
#include <string>
#include <vector>

#include "engine/records.hpp"

namespace blandify::cli {

bool previewHasProblem(const PreviewReport& preview);
bool previewsHaveProblems(const std::vector<PreviewReport>& previews);

// Only the name line carries the prefix ("", "Dry run: " or two spaces).
void printPreviewReports(std::ostream& out, const std::vector<PreviewReport>& previews, const std::string& prefix);

// The previews of request; a request refused as a whole is printed to err
// and gives exit code 1 instead.
std::expected<std::vector<PreviewReport>, int> runPreviews(const BatchRequest& request, std::ostream& err);

// The previews as one JSON list, or as text (printPreviewReports with
// prefix). 1 when the JSON could not be written, else 0.
int printPreviews(std::ostream& out, const std::vector<PreviewReport>& previews, bool json, const std::string& prefix);

}  // namespace blandify::cli
