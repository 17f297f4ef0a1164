// The per-user folders the desktop keeps its files in.
//
// Configuration: $XDG_CONFIG_HOME, else $HOME/.config. Cache:
// $XDG_CACHE_HOME, else $HOME/.cache. A relative XDG value is ignored, as
// the XDG rules ask. When neither the variable nor $HOME gives an absolute
// folder the lookup fails with "$XDG_CONFIG_HOME is not defined" (or
// "$XDG_CACHE_HOME ..."). Nothing is created here.
#pragma once

#include <string>

#include "util/error.hpp"

namespace blandify {

Result<std::string> userConfigDir();
Result<std::string> userCacheDir();

// $TMPDIR when it is set and not empty, else "/tmp".
std::string systemTempDir();

}  // namespace blandify
