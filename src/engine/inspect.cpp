/*
 * Folds repeated paths together, inspects each remaining file as a job of its own and gathers the
 * results by position. inspectPath goes from cheap steps to costly ones (size and type, then the
 * hash, then the format reader) and returns at the first that fails, with the report filled so
 * far. finishInspection closes the report, either with the reader's error and advice or with the
 * marked fields, their risk and a summary.
 */
#include "engine/inspect.hpp"

#include <fmt/format.h>

#include <atomic>
#include <unordered_set>

#include "engine/file_jobs.hpp"
#include "engine/fingerprints.hpp"
#include "engine/ooxml/properties_read.hpp"
#include "engine/ooxml/zip.hpp"
#include "engine/pdf/pdf_inspect.hpp"
#include "util/files.hpp"
#include "util/hash.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace blandify {
namespace {

constexpr const char* kReadErrorDisplay = "Couldn\u2019t read this file";
constexpr const char* kReadErrorAdvice = "Check that the file still exists and that you have permission to read it.";

}  // namespace

std::vector<FileReport> InspectPaths(const std::vector<std::string>& paths) { return InspectPaths(paths, {}); }

std::vector<FileReport> InspectPaths(const std::vector<std::string>& paths,
                                     const std::function<void(std::size_t done, std::size_t total)>& onFileDone) {
    auto distinct = distinctCleanPaths(paths);
    std::vector<FileReport> reports(distinct.size());
    std::atomic<std::size_t> done{0};
    // Each job writes only its own slot of a vector sized beforehand, so no lock is needed and the
    // order holds however the jobs finish. The empty list means no file waits for another.
    forEachFile(weightsOnDisk(distinct), {}, [&](std::size_t i) {
        ZipMemo memo;
        reports[i] = inspectPath(distinct[i], memo);
        // The atomic increment hands each caller a different count: with three files, 1, 2 and 3
        // are each passed once.
        if (onFileDone) onFileDone(++done, distinct.size());
    });
    return reports;
}

std::vector<std::string> distinctCleanPaths(const std::vector<std::string>& paths) {
    std::vector<std::string> distinct;
    std::unordered_set<std::string> seen;
    for (const auto& raw : paths) {
        auto path = cleanPath(raw);
        // insert copies path into the set, so the string is still whole when it is moved into the
        // result.
        if (seen.insert(path).second) distinct.push_back(std::move(path));
    }
    return distinct;
}

bool isSupportedExtension(std::string_view extension) { return !typeForExtension(std::string(extension)).empty(); }

// Matches exactly, so ".DOCX" gives ""; callers lower-case the extension first.
std::string typeForExtension(const std::string& extension) {
    for (const SupportedType& t : supportedTypes)
        if (t.extension == extension) return std::string(t.type);
    return "";
}

FileReport inspectPath(const std::string& path, ZipMemo& memo, std::vector<std::string>* residualWarnings) {
    FileReport report;
    // Starts out as a success; each failing step below overwrites the status and its text.
    report.status = FileStatus::Ready;
    report.displayStatus = "Ready to clean";
    report.id = stableID(path);
    report.path = path;
    report.name = baseName(path);
    report.extension = toLower(extensionOf(path));

    auto info = statPath(path);
    if (!info) {
        report.status = FileStatus::Error;
        report.displayStatus = kReadErrorDisplay;
        report.error = info.error().text();
        report.nextAction = kReadErrorAdvice;
        return report;
    }
    report.size = info->size;
    report.modTimeUnix = info->modTimeUnixNano;
    report.type = typeForExtension(report.extension);
    // Decided before hashing, so the content of an unsupported file is never read, though its size
    // and time are reported.
    if (report.type.empty()) {
        report.status = FileStatus::Unsupported;
        report.displayStatus = "Unsupported file type";
        report.summary = "Only .pptx, .docx, .xlsx, and .pdf files are supported.";
        report.nextAction = "Choose a PowerPoint, Word, Excel, or PDF file.";
        return report;
    }
    auto digest = fileSHA256(path);
    if (!digest) {
        report.status = FileStatus::Error;
        report.displayStatus = kReadErrorDisplay;
        report.error = digest.error().text();
        report.nextAction = kReadErrorAdvice;
        return report;
    }
    // Set before the document is parsed, so a damaged file's report still carries its hash.
    report.sha256 = *digest;
    auto fields = readFormatFields(path, report.extension, memo, residualWarnings);
    if (!fields) return finishInspection(std::move(report), {}, fields.error());
    return finishInspection(std::move(report), std::move(*fields), std::nullopt);
}

// Whatever is not ".pdf" goes to the Office reader, so the extension must already be lower-case
// and known to be supported, as inspectPath ensures.
Result<std::vector<MetadataField>> readFormatFields(const std::string& path, const std::string& extension,
                                                    ZipMemo& memo, std::vector<std::string>* residualWarnings) {
    if (extension == ".pdf") return inspectPDF(path);
    if (residualWarnings) return inspectOOXML(path, memo, *residualWarnings);
    return inspectOOXML(path, memo);
}

// When err is set, fields is ignored and the path, size and hash already in the report are kept.
FileReport finishInspection(FileReport report, std::vector<MetadataField> fields, const Status& err) {
    if (err) {
        report.status = FileStatus::Error;
        report.displayStatus = kReadErrorDisplay;
        report.error = err->text();
        report.nextAction = friendlyNextAction(*err);
        return report;
    }
    // Has to come first: uniqueSuspicious reads the matches stored here.
    markSuspicious(fields);
    report.suspicious = uniqueSuspicious(fields);
    report.risk = assessRisk(fields);
    auto n = fields.size();
    // Counts distinct terms, not fields: two fields that both name "aspose" make one trace.
    auto s = report.suspicious->size();
    if (s > 0)
        report.summary = fmt::format("{} metadata fields, {} suspicious trace(s)", n, s);
    else if (n > 0)
        report.summary = fmt::format("{} metadata fields, no obvious generator traces", n);
    else
        report.summary = "No obvious metadata found";
    // Moved last, since the count, terms and risk above are all taken from fields.
    report.fields = std::move(fields);
    return report;
}

// Depends on the path's spelling alone, so the id survives changes to the file's content, but
// "./a.docx" and "a.docx" differ unless cleaned first.
std::string stableID(const std::string& path) { return sha1Hex(path).substr(0, 16); }

Result<std::string> fileSHA256(const std::string& path) { return sha256File(path); }

// The order of the tests matters: an error mentioning both "permission" and "pdf" gets the
// permission advice, as a fresh copy would not help there.
std::string friendlyNextAction(const Error& err) {
    auto text = toLower(err.textWithoutPaths());
    if (contains(text, "permission")) return "Check folder permissions or choose another output folder.";
    if (contains(text, "pdf")) return "Try opening it in a PDF app and saving a fresh copy.";
    if (contains(text, "office") || contains(text, "zip")) return "Try opening it in Office and saving a fresh copy.";
    return "Try opening the file in its normal app and saving a fresh copy.";
}

}  // namespace blandify
