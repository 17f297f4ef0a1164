// The desktop window: GTK 3 with one WebKitGTK web view showing the page
// embedded in the executable, bound to the bridge.
//
// Runs until the window is closed. Fails, before anything is shown, when no
// display can be opened or the web view cannot be made; the caller prints
// "Error: <text>" and exits 1.
//
// One window per user session: where a window is already open there (found
// on the session bus), launchPaths go to it, as if dropped on it, and it is
// raised; this call then returns at once without a window of its own.
#pragma once

#include <string>
#include <vector>

#include "desktop/app.hpp"
#include "util/error.hpp"

namespace blandify::desktop {

Status runDesktopWindow(App& app, const std::vector<std::string>& launchPaths);

}  // namespace blandify::desktop
