#include "cli/interrupt.hpp"

#include <set>

#include "util/files.hpp"
#include "util/paths.hpp"
#include "util/temp_files.hpp"
#include "util/termination.hpp"

namespace blandify::cli {

void cleanupOrphanedTempFiles(const std::string& folder) {
    auto entries = listFolder(folder);
    if (!entries) return;
    for (const auto& e : *entries) {
        if (!isTemporaryName(e.name) || e.kind == FileInfo::Kind::directory) continue;
        static_cast<void>(removeFile(joinPath(folder, e.name)));
    }
}

void installCLISignalCleanup(const std::vector<std::string>& args) {
    std::set<std::string> folders;
    for (const auto& arg : args) {
        if (arg.empty() || arg[0] == '-') continue;
        auto info = statPath(arg);
        if (!info) continue;
        folders.insert(info->isDirectory() ? arg : dirName(arg));
    }
    if (folders.empty()) return;

    watchStopRequests([folders = std::move(folders)](StopRequest request) {
        // Stop the workers' new temporaries first: once the listing below
        // has passed a folder, nothing may appear in it any more. A file
        // still open in a worker is removed all the same: every file is
        // opened shared for deletion, and its name goes when the process
        // ends and closes it.
        const auto inFlight = stopTemporaries();
        for (const auto& folder : folders) cleanupOrphanedTempFiles(folder);
        // Temporaries of this run outside the watched folders (an output
        // folder, say) are in flight too.
        for (const auto& path : inFlight) static_cast<void>(removeFile(path));
        exitNow(stopExitCode(request));
    });
}

}  // namespace blandify::cli
