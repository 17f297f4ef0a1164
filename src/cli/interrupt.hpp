// Clean-up when a command-line run is interrupted (SIGINT) or terminated
// (SIGTERM): leftover temporaries (".blandify-*.tmp") are removed from the
// folders the arguments name, and the process exits with 130 or 143.
//
// On Windows Ctrl+C and Ctrl+Break exit with 130 and closing the console
// with 143. The clean-up never runs inside a signal handler (see
// util/termination.hpp).
#pragma once

#include <string>
#include <vector>

namespace blandify::cli {

// Returns at once; starts the watcher only when an argument names an
// existing path (a folder, or a file whose folder is then watched).
void installCLISignalCleanup(const std::vector<std::string>& args);

// Removes the files (not folders) in folder whose names contain ".blandify-"
// and end with ".tmp"; failures are ignored. Subfolders are not searched.
void cleanupOrphanedTempFiles(const std::string& folder);

}  // namespace blandify::cli
