/*
 * Decides where output goes and which files of a folder a batch takes. The two resolve functions
 * classify an output path by what exists on disk and, if nothing does, by whether its last part
 * contains a dot; they create nothing. Folder scanning lists entries in name order and passes each
 * file to FolderScan::add, which keeps it or counts why it was ignored.
 */
#include "cli/process_paths.hpp"

#include <algorithm>
#include <cerrno>

#include "engine/inspect.hpp"
#include "util/files.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace blandify::cli {

Result<ResolvedOutput> resolveProcessOutput(const std::string& value) {
    if (trimSpace(value).empty()) return fail("output cannot be empty");
    auto info = statPath(value);
    if (info) {
        if (info->isDirectory()) return ResolvedOutput{"", value};
        return ResolvedOutput{value, ""};
    }
    // Only a missing path may be judged by its name; other errors are passed on.
    if (!hasReason(info.error(), ENOENT)) return fail(info.error());
    // Only the last part counts: a new "v1.2/out" is ambiguous, while "out/a.pptx" is taken as a
    // file.
    if (contains(baseName(value), ".")) return ResolvedOutput{value, ""};
    return fail("output " + quoteText(value) + " is ambiguous; choose an existing folder or a file name with an extension");
}

Result<std::string> resolveBatchOutput(const std::string& value) {
    if (trimSpace(value).empty()) return fail("output cannot be empty");
    auto info = statPath(value);
    if (info) {
        if (!info->isDirectory()) return fail("batch output must be a folder");
        return value;
    }
    if (!hasReason(info.error(), ENOENT)) return fail(info.error());
    // Here a dot means refusal: a new "cleaned" is accepted, "cleaned.v2" is not, though an
    // existing folder of that name passes above.
    if (contains(baseName(value), "."))
        return fail("batch output must be an existing folder or a new folder path without a file extension");
    return value;
}

bool isGeneratedBlandifiedFile(const std::string& path) {
    auto name = baseName(path);
    auto ext = extensionOf(path);
    // The extension is removed before the search, so "Report.Blandified.docx" is tested as
    // "report.blandified" and matches.
    if (name.ends_with(ext)) name.resize(name.size() - ext.size());
    return contains(toLower(name), ".blandified");
}

void FolderScan::add(const std::string& path) {
    // Tested first, so a generated file of an unsupported type counts as generated and not in both
    // counters.
    if (isGeneratedBlandifiedFile(path)) {
        ++ignoredGenerated;
        return;
    }
    if (isSupportedExtension(toLower(extensionOf(path))))
        files.push_back(path);
    else
        ++ignoredUnsupported;
}

namespace {

// Entries sorted by name (bytes); symbolic links are reported as what they are.
Result<std::vector<FolderEntry>> sortedFolder(const std::string& folder) {
    auto entries = listFolder(folder);
    if (!entries) return fail(entries.error());
    // Sorting makes the order of files independent of the order in which the system lists them.
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

Status walk(const std::string& folder, FolderScan& scan) {
    auto entries = sortedFolder(folder);
    if (!entries) return entries.error();
    for (const auto& e : *entries) {
        auto path = joinPath(folder, e.name);
        if (e.kind == FileInfo::Kind::directory) {
            // A Status holding a value is an error, and one unreadable subfolder ends the whole
            // walk. A subfolder's files are added at its own place in the name order.
            if (auto err = walk(path, scan)) return err;
        } else {
            scan.add(path);
        }
    }
    return std::nullopt;
}

}  // namespace

Result<FolderScan> supportedFilesInFolder(const std::string& folder, bool recursive) {
    auto info = statPath(folder);
    if (!info) return fail(info.error());
    if (!info->isDirectory()) return fail("batch needs a folder");
    FolderScan scan;
    if (recursive) {
        if (auto err = walk(folder, scan)) return fail(*err);
        return scan;
    }
    auto entries = sortedFolder(folder);
    if (!entries) return fail(entries.error());
    // Without recursion, subfolders are passed over and appear in neither counter.
    for (const auto& e : *entries)
        if (e.kind != FileInfo::Kind::directory) scan.add(joinPath(folder, e.name));
    return scan;
}

}  // namespace blandify::cli
