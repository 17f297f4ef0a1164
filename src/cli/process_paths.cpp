#include "cli/process_paths.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "engine/inspect.hpp"
#include "util/files.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace blandify::cli {

Result<ResolvedOutput> resolveProcessOutput(const std::string& value) {
    if (trimSpace(value).empty()) return fail("output cannot be empty");
    struct stat st {};
    if (::stat(value.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return ResolvedOutput{"", value};
        return ResolvedOutput{value, ""};
    }
    if (errno != ENOENT) return fail(osError("stat", value, errno));
    if (contains(baseName(value), ".")) return ResolvedOutput{value, ""};
    return fail("output " + quoteText(value) + " is ambiguous; choose an existing folder or a file name with an extension");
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

}  // namespace blandify::cli
