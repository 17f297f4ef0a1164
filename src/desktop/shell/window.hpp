// The desktop window: GTK 3 with one WebKitGTK web view showing the page
// embedded in the executable, bound to the bridge.
//
// Runs until the window is closed. Fails, before anything is shown, when no
// display can be opened or the web view cannot be made; the caller prints
// "Error: <text>" and exits 1.
#pragma once

#include "desktop/app.hpp"
#include "util/error.hpp"

namespace blandify::desktop {

Status runDesktopWindow(App& app);

}  // namespace blandify::desktop
