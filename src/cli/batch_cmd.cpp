#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "cli/commands.hpp"
#include "cli/flags.hpp"
#include "cli/output.hpp"
#include "cli/preview_print.hpp"
#include "cli/process_print.hpp"
#include "engine/inspect.hpp"
#include "engine/preview.hpp"
#include "engine/process.hpp"
#include "engine/records_json.hpp"
#include "util/files.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace blandify::cli {

bool isGeneratedBlandifiedFile(const std::string& path) {
    auto name = baseName(path);
    auto ext = extensionOf(path);
    if (name.ends_with(ext)) name.resize(name.size() - ext.size());
    return contains(toLower(name), ".blandified");
}

void FolderScan::add(const std::string& path) {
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

struct DirEntry {
    std::string name;
    bool isDir;
};

// Entries sorted by name (bytes); symbolic links are reported as what they are.
Result<std::vector<DirEntry>> listFolder(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return fail(osError("open", folder, errno));
    std::vector<DirEntry> entries;
    errno = 0;
    while (auto* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            auto info = lstatPath(joinPath(folder, name));
            isDir = info && info->isDirectory();
        }
        entries.push_back({std::move(name), isDir});
        errno = 0;
    }
    int readErr = errno;
    ::closedir(dir);
    if (readErr != 0) return fail(osError("readdirent", folder, readErr));
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

Status walk(const std::string& folder, FolderScan& scan) {
    auto entries = listFolder(folder);
    if (!entries) return entries.error();
    for (const auto& e : *entries) {
        auto path = joinPath(folder, e.name);
        if (e.isDir) {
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
    auto entries = listFolder(folder);
    if (!entries) return fail(entries.error());
    for (const auto& e : *entries)
        if (!e.isDir) scan.add(joinPath(folder, e.name));
    return scan;
}

Result<std::string> resolveBatchOutput(const std::string& value) {
    if (trimSpace(value).empty()) return fail("output cannot be empty");
    struct stat st {};
    if (::stat(value.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return fail("batch output must be a folder");
        return value;
    }
    if (errno != ENOENT) return fail(osError("stat", value, errno));
    if (contains(baseName(value), "."))
        return fail("batch output must be an existing folder or a new folder path without a file extension");
    return value;
}

void printBatchIgnoredSummary(std::ostream& out, std::int64_t unsupported, std::int64_t generated) {
    if (unsupported > 0) out << "Ignored unsupported files: " << unsupported << "\n";
    if (generated > 0) out << "Ignored Blandify outputs: " << generated << "\n";
}

std::string batchEmptyReason(const std::string& folder, std::int64_t unsupported, std::int64_t generated) {
    std::string text = "no supported files found in " + folder;
    if (unsupported == 0 && generated == 0) return text;
    std::vector<std::string> parts;
    if (unsupported > 0) parts.push_back("ignored unsupported files: " + std::to_string(unsupported));
    if (generated > 0) parts.push_back("ignored Blandify outputs: " + std::to_string(generated));
    text += " (" + parts[0];
    if (parts.size() > 1) text += ", " + parts[1];
    return text + ")";
}

int cliBatch(const Args& args, std::ostream& out, std::ostream& err) {
    const bool jsonRequested = cliJSONRequested(args);
    auto rawOutput = cliStringFlagValue(args, "output");
    if (!rawOutput) return cliUsageError(out, err, jsonRequested, rawOutput.error().text());
    FlagSet flags("batch");
    flags.addString("preset", "morvantel", "preset");
    flags.addBool("json", false, "print JSON");
    flags.addBool("dry-run", false, "show planned changes without writing");
    flags.addString("output", "", "output folder");
    flags.addBool("overwrite", false, "replace originals after creating backups");
    flags.addBool("recursive", false, "include supported files in subfolders");
    flags.addString("name", "", "name to stamp when --preset personal is used");
    flags.setOutput(jsonRequested ? nullptr : &err);
    auto ordered = cliFlagOrder(args, {"preset", "output", "name"});
    if (!ordered) return cliUsageError(out, err, jsonRequested, ordered.error().text());
    auto positional = flags.parse(*ordered);
    if (!positional) return cliUsageError(out, err, jsonRequested, positional.error().text());
    const bool json = flags.boolValue("json");

    if (positional->size() != 1) return cliUsageError(out, err, json, "batch needs a folder");
    const std::string& preset = flags.stringValue("preset");
    if (trimSpace(preset).empty()) return cliUsageError(out, err, json, "preset cannot be empty");
    if (auto unknown = presetValueError(preset)) return cliUsageError(out, err, json, *unknown);
    std::string outputDir;
    if (rawOutput->found) {
        if (trimSpace(rawOutput->value).empty()) return cliUsageError(out, err, json, "output cannot be empty");
        auto resolved = resolveBatchOutput(flags.stringValue("output"));
        if (!resolved) return cliUsageError(out, err, json, resolved.error().text());
        outputDir = *resolved;
    }

    const std::string& folder = positional->front();
    auto scan = supportedFilesInFolder(folder, flags.boolValue("recursive"));
    if (!scan) return cliFailure(out, err, json, scan.error().text());
    if (scan->files.empty()) {
        if (json) {
            writeJSONError(out, batchEmptyReason(folder, scan->ignoredUnsupported, scan->ignoredGenerated));
        } else {
            out << "No supported files found.\n";
            printBatchIgnoredSummary(out, scan->ignoredUnsupported, scan->ignoredGenerated);
        }
        return 1;
    }

    BatchRequest request;
    request.paths = scan->files;
    request.preset = preset;
    request.personalName = std::string(trimSpace(flags.stringValue("name")));
    request.outputDir = outputDir;
    request.overwrite = flags.boolValue("overwrite");

    if (flags.boolValue("dry-run")) {
        auto previews = PreviewBatch(request);
        if (!previews) {
            err << previews.error().text() << "\n";
            return 1;
        }
        if (json) {
            Json doc = Json::object();
            doc["previews"] = toJson(*previews);
            doc["ignoredUnsupported"] = scan->ignoredUnsupported;
            doc["ignoredGenerated"] = scan->ignoredGenerated;
            if (writeJSON(out, doc) != 0) return 1;
        } else {
            out << "Dry run: " << previews->size() << " files ready to preview\n";
            printBatchIgnoredSummary(out, scan->ignoredUnsupported, scan->ignoredGenerated);
            printPreviewReports(out, *previews, "  ");
        }
        return previewsHaveProblems(*previews) ? 1 : 0;
    }

    auto results = ProcessBatch(request);
    if (!results) return cliFailure(out, err, json, results.error().text());
    if (json) {
        Json doc = Json::object();
        doc["results"] = toJson(*results);
        doc["ignoredUnsupported"] = scan->ignoredUnsupported;
        doc["ignoredGenerated"] = scan->ignoredGenerated;
        if (writeJSON(out, doc) != 0) return 1;
        return resultsHaveFailures(*results) ? 1 : 0;
    }
    printBatchIgnoredSummary(out, scan->ignoredUnsupported, scan->ignoredGenerated);
    return printProcessResults(out, *results);
}

}  // namespace blandify::cli
