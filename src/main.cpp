// Blandify: with arguments a command-line tool, without them the desktop window.
#include <dlfcn.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/interrupt.hpp"
#include "util/files.hpp"
#include "util/paths.hpp"

namespace {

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

int runDesktop() {
    for (const auto& path : windowModuleCandidates()) {
        if (!blandify::statPath(path)) continue;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            std::cerr << "Error: cannot load the desktop window: " << ::dlerror() << "\n";
            return 1;
        }
        using Entry = int (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(module, "blandify_run_desktop"));
        if (!entry) {
            std::cerr << "Error: cannot load the desktop window: " << path << " is not Blandify's window module\n";
            return 1;
        }
        return entry();
    }
    std::cerr << "Error: the desktop window is not installed with this build; "
                 "run \"blandify help\" for the commands\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::vector<std::string> args(argv + 1, argv + argc);
        // Installed here rather than inside runCLI so that tests driving
        // runCLI in-process never block signals or start watchers.
        blandify::cli::installCLISignalCleanup(args);
        return blandify::cli::runCLI(args, std::cout, std::cerr);
    }
    return runDesktop();
}
