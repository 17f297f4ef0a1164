#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/test_platform.hpp"
#include "util/temp_files.hpp"

namespace blandify::testing {

void setEnvironment(const std::string& name, const std::optional<std::string>& value) {
    // An empty value removes the variable on Windows, as does no value.
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
}

std::string makeTemporaryFolder() {
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto folder = base / ("blandify-test-" + randomNamePart());
        if (::CreateDirectoryW(folder.wstring().c_str(), nullptr)) return folder.string();
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("cannot create a temporary folder");
}

// The read-only attribute is no permission: it neither stops reading nor
// protects a folder's entries.
bool permissionsBind() { return false; }

}  // namespace blandify::testing
