// The one door of the window module: the executable loads the module and
// calls this when it starts without arguments.
#include <iostream>

#include "desktop/app.hpp"
#include "desktop/shell/window.hpp"

// Opens the window with a fresh bridge and runs it until it is closed: 0
// then; 1 after writing "Error: <reason>" when it cannot be opened.
extern "C" __attribute__((visibility("default"))) int blandify_run_desktop() {
    blandify::desktop::App app;
    if (auto err = blandify::desktop::runDesktopWindow(app)) {
        std::cerr << "Error: " << err->text() << "\n";
        return 1;
    }
    return 0;
}
