// Inspection: paths in, one FileReport per distinct path out.
//
// Never fails as a whole: every problem (missing file, folder, unreadable,
// unsupported type, damaged document) becomes that file's status and advice.
// Reads only: nothing is written anywhere. Keeps nothing between calls:
// each call, like PreviewBatch and ProcessBatch, works with memos of its
// own (ZipMemo, one per file) that the steps below it share, so calls may
// run at the same time on different threads. Files are inspected
// concurrently on the job pool (file_jobs.hpp); the reports keep the order
// of the paths.
//   auto reports = InspectPaths({"a.docx", "./a.docx"});  // one report, for a.docx
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records.hpp"
#include "util/error.hpp"

namespace blandify {

class ZipMemo;

// One report per distinct lexically cleaned path, in order of first appearance.
std::vector<FileReport> InspectPaths(const std::vector<std::string>& paths);
// The same, telling onFileDone after each file how many are done of how
// many; called from the threads that inspect, several at once, with counts
// that only grow.
std::vector<FileReport> InspectPaths(const std::vector<std::string>& paths,
                                     const std::function<void(std::size_t done, std::size_t total)>& onFileDone);

// The lexically cleaned paths, each once, in order of first appearance.
std::vector<std::string> distinctCleanPaths(const std::vector<std::string>& paths);

// Inspects one already cleaned path. With residualWarnings, an Office
// package's residual scan is made in the same walk (re-inspection of a
// written copy).
FileReport inspectPath(const std::string& path, ZipMemo& memo, std::vector<std::string>* residualWarnings = nullptr);

// Completes a report from a format reader's result.
FileReport finishInspection(FileReport report, std::vector<MetadataField> fields, const Status& err);

// First 8 bytes of SHA-1 of the path, as 16 hex digits.
std::string stableID(const std::string& path);
Result<std::string> fileSHA256(const std::string& path);

// The file types Blandify reads and cleans: lower-case extension (dot
// included) and the type a report names, in the order messages list them.
struct SupportedType {
    std::string_view extension;
    std::string_view type;
};
inline constexpr std::array<SupportedType, 4> supportedTypes = {{
    {".pptx", "PowerPoint"},
    {".docx", "Word"},
    {".xlsx", "Excel"},
    {".pdf", "PDF"},
}};

// Whether a lower-case extension (".docx") is one of supportedTypes.
bool isSupportedExtension(std::string_view extension);

// The supported type for a lower-case extension (".docx" -> "Word"), or "".
std::string typeForExtension(const std::string& extension);

// Advice for a failed read or write, chosen by words in the error's
// operations and reasons, never in a file name.
std::string friendlyNextAction(const Error& err);

// The format readers' dispatch, shared with re-inspection of outputs. With
// residualWarnings, an Office package's residual scan is made in the same
// walk (inspectOOXML); a PDF's is not.
Result<std::vector<MetadataField>> readFormatFields(const std::string& path, const std::string& extension,
                                                    ZipMemo& memo, std::vector<std::string>* residualWarnings = nullptr);

}  // namespace blandify
