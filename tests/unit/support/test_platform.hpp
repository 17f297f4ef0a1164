// What the tests take from the operating system, beside what the seam in
// util/ offers: the test_platform_posix.cpp and test_platform_windows.cpp
// halves, which the build picks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace blandify::testing {

// Sets (or, with no value, removes) an environment variable of this process.
void setEnvironment(const std::string& name, const std::optional<std::string>& value);

// A new, empty folder of this process's own in the system's temporary folder.
std::string makeTemporaryFolder();

// Whether Unix file permissions bind this process: not as root, and not on
// Windows, which has only a read-only attribute.
bool permissionsBind();

}  // namespace blandify::testing
