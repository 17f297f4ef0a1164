#include "engine/process.hpp"
#include "engine/results.hpp"

namespace blandify {

// The PDF cleaner is not wired in yet: refuse plainly instead of writing a copy
// that was not cleaned.
ProcessReport processPDF(const FileReport& report, const BatchRequest& /*request*/) {
    ProcessReport result;
    result.file = report;
    result.status = kStatusError;
    result.message = "Couldn\u2019t clean this file";
    result.error = "clean PDF: not available in this build yet";
    result.nextAction = "Try opening and re-saving the PDF, then clean the new copy.";
    return result;
}

}  // namespace blandify
