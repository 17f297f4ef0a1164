// The vocabulary of processing results: statuses, success messages,
// validation records, the headline for a failed write, post-write warnings
// and the printable human report.
#pragma once

#include <string>
#include <vector>

#include "engine/records.hpp"
#include "util/error.hpp"

namespace blandify {

class ZipMemo;

// "Cleaned copy created", "... with warnings", "Original cleaned and backup
// created", "Original cleaned with warnings and backup created".
std::string successMessage(bool overwrite, bool hasWarnings);

ValidationResult officeValidationPassed(std::vector<std::string> warnings);
// The details claim what re-inspecting the output confirmed: "Document Info
// dictionary cleared." and "Catalog XMP metadata removed." only when no
// field of that section remains (remaining holds the output's fields other
// than the bounded-scan marker); warnings name what remains.
ValidationResult pdfValidationPassed(const std::vector<MetadataField>& remaining, std::vector<std::string> warnings);
ValidationResult officeValidationFailed(const std::string& reinspectionError);

// The headline for a failed Office write, chosen by words in the error's
// operations and reasons, never in a file name.
std::string friendlyProcessMessage(const Error& err);

HumanReport buildHumanReport(const FileReport& original, const ProcessReport& result, const BatchRequest& request);

}  // namespace blandify
