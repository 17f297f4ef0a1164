// Handing a file to the desktop: open it with its default application, or
// show it in the file manager.
//
// Only paths of this session are opened (OpenPath, ShowInFolder check the
// registers first). The helper program is run directly with the path as one
// argument, never through a shell, and waited for; a failure to start it or
// a non-zero exit is the error.
#pragma once

#include <string>

#include "desktop/session.hpp"
#include "util/error.hpp"

namespace blandify::desktop {

// The path must exist ("path is empty"; else the platform's "stat <path>:
// ..."). Opening: "xdg-open <path>", or "gio open <path>" when xdg-open is
// not installed; the path is passed absolute, so a name starting with "-"
// is never read as an option. Revealing: the file manager's
// org.freedesktop.FileManager1.ShowItems over the session bus with the
// file's URI, else opening its folder. Errors: "start xdg-open: <reason>"
// when neither program is installed, "<program> exited with status N".
Status runOpenCommand(const std::string& path, bool reveal);

// "path is not part of the current Blandify session" unless the session
// knows the path.
Status OpenPath(const SessionRegisters& session, const std::string& path);
Status ShowInFolder(const SessionRegisters& session, const std::string& path);

}  // namespace blandify::desktop
