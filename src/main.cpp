// Blandify: with arguments a command-line tool, without them the desktop window.
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/interrupt.hpp"
#ifdef BLANDIFY_HAVE_DESKTOP
#include "desktop/app.hpp"
#include "desktop/shell/window.hpp"
#endif

namespace {

int runDesktop() {
#ifdef BLANDIFY_HAVE_DESKTOP
    blandify::desktop::App app;
    if (auto err = blandify::desktop::runDesktopWindow(app)) {
        std::cerr << "Error: " << err->text() << "\n";
        return 1;
    }
    return 0;
#else
    std::cerr << "Error: the desktop window is not available in this build; run \"blandify help\" for the commands\n";
    return 1;
#endif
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
