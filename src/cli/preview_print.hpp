// Text form of previews, shared by report and the dry runs.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/records.hpp"

namespace blandify::cli {

bool previewHasProblem(const PreviewReport& preview);
bool previewsHaveProblems(const std::vector<PreviewReport>& previews);

// Only the name line carries the prefix ("", "Dry run: " or two spaces).
void printPreviewReports(std::ostream& out, const std::vector<PreviewReport>& previews, const std::string& prefix);

}  // namespace blandify::cli
