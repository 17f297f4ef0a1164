#include "util/user_dirs.hpp"

#include <cerrno>
#include <cstdlib>

#include "util/files.hpp"
#include "util/paths.hpp"

namespace blandify {
namespace {

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// variable when it names an absolute folder, else $HOME/fallback.
Result<std::string> xdgFolder(const char* variable, const char* fallback) {
    if (auto dir = envValue(variable); isAbsolutePath(dir)) return cleanPath(dir);
    if (auto home = envValue("HOME"); isAbsolutePath(home)) return joinPath(home, fallback);
    return fail(std::string("$") + variable + " is not defined");
}

}  // namespace

Result<std::string> userConfigDir() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

Result<std::string> userCacheDir() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }

std::string systemTempDir() {
    auto dir = envValue("TMPDIR");
    return dir.empty() ? "/tmp" : dir;
}

Status createFolders(const std::string& dir, mode_t mode) {
    auto cleaned = cleanPath(dir);
    // A volume ("C:", a UNC share) is never made, only what is below it.
    for (std::size_t pos = volumeNameLength(cleaned); pos <= cleaned.size();) {
        auto next = cleaned.find(pathSeparator(), pos);
        if (next == std::string::npos) next = cleaned.size();
        auto prefix = cleaned.substr(0, next);
        pos = next + 1;
        if (prefix.empty()) continue;  // the root of an absolute path
        // A volume ("C:", "\\host\share") is no folder to make.
        if (auto made = makeFolder(prefix, mode); made && !hasReason(*made, EEXIST)) {
            if (auto info = statPath(prefix); info && info->isDirectory()) continue;
            return made;
        }
    }
    auto info = statPath(cleaned);
    if (!info) return info.error();
    if (!info->isDirectory()) return atPath("mkdir", cleaned, Error("not a directory"));
    return std::nullopt;
}

}  // namespace blandify
