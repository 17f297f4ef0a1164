#include "cli/interrupt.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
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

namespace {

// The write end of the pipe the handler wakes the watcher through.
int signalPipeWrite = -1;

// Runs in whichever thread the signal lands in: libraries we link may start
// threads of their own before main, so blocking the signals in our threads
// cannot keep them away from all threads. Writing one byte to a pipe is
// safe in a handler; everything else happens in the watcher.
void onTerminatingSignal(int signalNumber) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] auto written = ::write(signalPipeWrite, &byte, 1);
    errno = saved;
}

// A signal the process was started with ignored (nohup, a background job)
// stays ignored.
bool isIgnored(int signalNumber) {
    struct sigaction current {};
    return ::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void installCLISignalCleanup(const std::vector<std::string>& args) {
    std::set<std::string> folders;
    for (const auto& arg : args) {
        if (arg.empty() || arg[0] == '-') continue;
        auto info = statPath(arg);
        if (!info) continue;
        folders.insert(info->isDirectory() ? arg : dirName(arg));
    }
    if (folders.empty()) return;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    signalPipeWrite = fds[1];
    std::thread([readEnd = fds[0], folders = std::move(folders)] {
        unsigned char byte = 0;
        ssize_t got = 0;
        do got = ::read(readEnd, &byte, 1);
        while (got < 0 && errno == EINTR);
        if (got != 1) return;
        // Stop the workers' new temporaries first: once the listing below
        // has passed a folder, nothing may appear in it any more.
        const auto inFlight = stopTemporaries();
        for (const auto& folder : folders) cleanupOrphanedTempFiles(folder);
        // Temporaries of this run outside the watched folders (an output
        // folder, say) are in flight too.
        for (const auto& path : inFlight) ::unlink(path.c_str());
        reraiseSignal(byte);
    }).detach();

    struct sigaction action {};
    action.sa_handler = onTerminatingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGINT, SIGTERM})
        if (!isIgnored(signalNumber)) ::sigaction(signalNumber, &action, nullptr);
}

}  // namespace blandify::cli
