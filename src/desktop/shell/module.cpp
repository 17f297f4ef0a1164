// The one door of the window module: the executable loads the module and
// calls this when it starts without arguments, or with "--window" and the
// files to queue at start-up.
#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "desktop/app.hpp"
#include "desktop/shell/window.hpp"

// Opens the window with a fresh bridge and runs it until it is closed, or
// hands the files to the window already open: 0 then; 1 after writing
// "Error: <reason>" when it cannot be opened.
extern "C" __attribute__((visibility("default"))) int blandify_open_window(const char* const* paths,
                                                                          std::size_t count) {
    // Never freed: a call that only opens a file in another program may
    // still be running in a worker when the window has closed. Held by a
    // static so it stays reachable (and leak checkers agree).
    static blandify::desktop::App* app = nullptr;
    std::vector<std::string> launchPaths(paths, paths + count);
    app = new blandify::desktop::App(launchPaths);
    if (auto err = blandify::desktop::runDesktopWindow(*app, launchPaths)) {
        std::cerr << "Error: " << err->text() << "\n";
        return 1;
    }
    return 0;
}
