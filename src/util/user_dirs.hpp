// The per-user folders the desktop keeps its files in, and making them.
//
// Configuration: $XDG_CONFIG_HOME, else $HOME/.config. Cache:
// $XDG_CACHE_HOME, else $HOME/.cache. A relative XDG value is ignored, as
// the XDG rules ask. When neither the variable nor $HOME gives an absolute
// folder the lookup fails with "$XDG_CONFIG_HOME is not defined" (or
// "$XDG_CACHE_HOME ..."). The lookups create nothing.
#pragma once

#include <sys/types.h>

#include <string>

#include "util/error.hpp"

namespace blandify {

Result<std::string> userConfigDir();
Result<std::string> userCacheDir();

// $TMPDIR when it is set and not empty, else "/tmp".
std::string systemTempDir();

// Creates dir and any missing parents with mode (narrowed by the umask);
// folders that exist keep their mode. Errors: "mkdir <folder>: <reason>",
// also "mkdir <dir>: not a directory" when dir exists as something else.
Status createFolders(const std::string& dir, mode_t mode);

}  // namespace blandify
