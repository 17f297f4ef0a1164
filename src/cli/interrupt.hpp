// Clean-up when a command-line run is interrupted (SIGINT) or terminated
// (SIGTERM): leftover temporaries (".blandify-*.tmp") are removed from the
// folders the arguments name, and the process exits with 130 or 143.
//
// Signal-safe by design: the handler only writes the signal's number to a
// pipe, and one watcher thread does the clean-up, so no work runs inside an
// asynchronous handler. A handler rather than blocked signals: a linked
// library may have started threads of its own before main, and a signal
// landing in one of those must still be caught. A signal the process was
// started with ignored stays ignored.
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

// Exits at once: 130 for SIGINT, 143 for SIGTERM, 1 otherwise.
[[noreturn]] void reraiseSignal(int signalNumber);

}  // namespace blandify::cli
