// Blandify: with arguments a command-line tool, without them the desktop window.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/interrupt.hpp"
#include "util/files.hpp"
#include "util/paths.hpp"

namespace {

#ifndef BLANDIFY_NO_DESKTOP
// The window lives in a module beside the executable (in a build folder) or
// where it is installed, relative to the executable; never anywhere the
// environment or the working folder could choose.
std::vector<std::string> windowModuleCandidates() {
    std::vector<std::string> candidates;
#ifdef BLANDIFY_WINDOW_MODULE
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return candidates;
    const std::string folder = blandify::dirName(std::string(self, static_cast<std::size_t>(n)));
    candidates.push_back(blandify::joinPath(folder, "blandify-window.so"));
    candidates.push_back(blandify::joinPath(folder, BLANDIFY_WINDOW_MODULE));
#endif
    return candidates;
}
#endif

// "blandify --window [--] [FILE...]": the window, with FILE... queued as if
// dropped. The desktop entry's "Open with" uses it; the command line has no
// command spelled with dashes other than help and version, so the form can
// never be read as one of its commands. Every argument after it is a path.
std::vector<std::string> launchPaths(const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    const std::string cwd = blandify::currentFolder();
    auto it = args.begin() + 1;
    if (it != args.end() && *it == "--") ++it;
    for (; it != args.end(); ++it) {
        if (it->empty()) continue;
        paths.push_back(blandify::isAbsolutePath(*it) || cwd.empty() ? *it : blandify::joinPath(cwd, *it));
    }
    return paths;
}

#ifdef BLANDIFY_NO_DESKTOP
int runDesktop(const std::vector<std::string>&) {
    std::cerr << "Error: the desktop window is not part of this build; "
                 "run \"blandify help\" for the commands\n";
    return 1;
}
#else
int runDesktop(const std::vector<std::string>& paths) {
    for (const auto& path : windowModuleCandidates()) {
        if (!blandify::statPath(path)) continue;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            std::cerr << "Error: cannot load the desktop window: " << ::dlerror() << "\n";
            return 1;
        }
        using Entry = int (*)(const char* const*, std::size_t);
        auto entry = reinterpret_cast<Entry>(::dlsym(module, "blandify_open_window"));
        if (!entry) {
            std::cerr << "Error: cannot load the desktop window: " << path << " is not Blandify's window module\n";
            return 1;
        }
        std::vector<const char*> raw;
        for (const auto& p : paths) raw.push_back(p.c_str());
        return entry(raw.data(), raw.size());
    }
    std::cerr << "Error: the desktop window is not installed with this build; "
                 "run \"blandify help\" for the commands\n";
    return 1;
}
#endif

#ifdef _WIN32
// The program reads and writes UTF-8 throughout: its manifest makes UTF-8
// the process's code page (so argv and the C library's names are UTF-8),
// and the console is told to show the bytes written to it as UTF-8, as it
// was before once the run ends. Output is binary, with "\n" line ends as on
// every other platform, so what a script reads does not depend on where
// the program ran.
void prepareConsole() {
    static const UINT previous = ::GetConsoleOutputCP();
    if (previous != 0 && previous != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
        std::atexit([] { ::SetConsoleOutputCP(previous); });
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}
#else
void prepareConsole() {}
#endif

}  // namespace

int main(int argc, char** argv) {
    prepareConsole();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "--window") return runDesktop(launchPaths(args));
    if (!args.empty()) {
        // Installed here rather than inside runCLI so that tests driving
        // runCLI in-process never block signals or start watchers.
        blandify::cli::installCLISignalCleanup(args);
        return blandify::cli::runCLI(args, std::cout, std::cerr);
    }
    return runDesktop({});
}
