#include "desktop/shell/window.hpp"

namespace blandify::desktop {

Status runDesktopWindow(App&) { return Error("the desktop window is not built yet"); }

}  // namespace blandify::desktop
