/*
 * Implements the test platform functions with POSIX calls that act on the current process and the
 * system's temporary folder.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/test_platform.hpp"

namespace blandify::testing {

void setEnvironment(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

std::string makeTemporaryFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "blandify-test-XXXXXX").string();
    // mkdtemp overwrites the X characters in tmpl itself, so the string returned is the created
    // folder's path.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

bool permissionsBind() { return ::geteuid() != 0; }

}  // namespace blandify::testing
