// The paths normalize, clean and batch work with: the output a --output
// value names, and the files of a folder a batch cleans. Only reads the file
// system (stat, folder listings); writes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace blandify::cli {

struct ResolvedOutput {
    std::string outputPath;
    std::string outputDir;
};
// An existing folder is a folder; an existing file, or a new name with an
// extension, is a file; a new name without one is ambiguous. Errors:
// "output cannot be empty", the stat error, "output <quoted> is ambiguous; ...".
Result<ResolvedOutput> resolveProcessOutput(const std::string& value);
// An existing folder, or a new name without an extension. Errors: "output
// cannot be empty", "batch output must be a folder", the stat error, "batch
// output must be an existing folder or a new folder path without a file
// extension".
Result<std::string> resolveBatchOutput(const std::string& value);

struct FolderScan {
    std::vector<std::string> files;
    std::int64_t ignoredUnsupported = 0;
    std::int64_t ignoredGenerated = 0;
    void add(const std::string& path);
};

// The supported files of folder (and of its subfolders when recursive, found
// where their names sort), each folder's entries in byte order of their
// names; Blandify's own outputs and unsupported files are counted, not
// listed. "batch needs a folder" for a file; listing errors unchanged.
Result<FolderScan> supportedFilesInFolder(const std::string& folder, bool recursive);

// Whether the name, without its extension, contains ".blandified" (any case).
bool isGeneratedBlandifiedFile(const std::string& path);

}  // namespace blandify::cli
