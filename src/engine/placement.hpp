// Where cleaned files go, and the verified backup taken before an original is
// replaced.
//
// Nothing is ever written over an existing file by accident: names are chosen
// free, created exclusively, and outputs and backups are written under a
// temporary name first and moved to their final name only when complete and
// flushed, never replacing anything there.
//   outputPathInDir("dir/report.docx", "") == "dir/report.blandified.docx"
//   backupPathFor("a.pdf") == "a.pdf.bak" (or a.pdf.bak-2, ... when taken)
#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

#include "engine/records.hpp"
#include "util/error.hpp"

namespace blandify {

std::string outputPathInDir(const std::string& path, const std::string& outputDir);
std::string uniqueOutputPath(const std::string& path);
std::string backupPathFor(const std::string& path);

// A verified, flushed copy. The bytes go to a temporary beside destination,
// which takes the final name only when complete ("copy incomplete: wrote %d
// bytes, expected %d" otherwise); an existing destination is never replaced.
// Errors name the source or destination, never the temporary.
Status copyFile(const std::string& source, const std::string& destination);

// Where one file's cleaned bytes go.
struct Placement {
    std::string destination;  // the name the writer creates exclusively (a reserved temporary)
    std::string finalPath;    // the output path, or the original in overwrite mode
    bool overwrite = false;
};

// Folders, output name or verified backup, and the reserved temporary name.
// On failure the outcome is written into result and nothing is returned;
// its error names the final path, never the temporary.
// pdfWording selects the PDF backup-check text.
std::optional<Placement> placeOutput(const FileReport& report, const BatchRequest& request, bool pdfWording,
                                     ProcessReport& result);

// Files of one batch whose output or backup names could compete share a
// key; files with different keys never search the same names. Empty for a
// file that is not placed (not inspected, unsupported). Folders compare by
// identity (device and inode) where they exist and names without letter
// case, so two spellings of one folder, or a folder on a file system that
// ignores case, still share a key. A batch that processes files at once
// runs those sharing a key in input order, so each takes the name it would
// take in a run of one file after another.
std::string namingKey(const FileReport& report, const BatchRequest& request);

// Moves the finished destination to its final path (no-replace in copy mode,
// replacing the original in overwrite mode). Errors name the final path.
Status finishPlacement(const Placement& placement);

}  // namespace blandify
