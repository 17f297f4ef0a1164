#include "cli/interrupt.hpp"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "util/files.hpp"
#include "util/paths.hpp"
#include "util/temp_files.hpp"

namespace blandify::cli {

void cleanupOrphanedTempFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (auto* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (!isTemporaryName(name)) continue;
        auto path = joinPath(folder, name);
        auto info = lstatPath(path);
        if (!info || info->isDirectory()) continue;
        ::unlink(path.c_str());
    }
    ::closedir(dir);
}

void reraiseSignal(int signalNumber) {
    ::_exit(signalNumber == SIGINT ? 130 : signalNumber == SIGTERM ? 143 : 1);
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

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    std::thread([set, folders = std::move(folders)] {
        int signalNumber = 0;
        if (sigwait(&set, &signalNumber) != 0) return;
        for (const auto& folder : folders) cleanupOrphanedTempFiles(folder);
        // Temporaries of this run outside the watched folders (an output
        // folder, say) are in flight too.
        for (const auto& path : registeredTemporaries()) ::unlink(path.c_str());
        signal(signalNumber, SIG_DFL);
        reraiseSignal(signalNumber);
    }).detach();
}

}  // namespace blandify::cli
