// A fresh temporary folder per test, removed with everything in it.
#pragma once

#include <unistd.h>

#include "support/test_platform.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace blandify::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path()/name
    std::string file(std::string_view name) const;
    // Writes bytes to path()/name and returns that path.
    std::string write(std::string_view name, std::string_view bytes) const;

private:
    std::string path_;
};

// The shared third-party corpus (../shared/corpus beside the checkout), or ""
// when this clone has none; tests that need it skip with a message.
std::string corpusDir();

}  // namespace blandify::testing

// Skips the current test when the shared corpus is absent.
#define BLANDIFY_REQUIRE_CORPUS(dirVar)                                                   \
    const std::string dirVar = ::blandify::testing::corpusDir();                         \
    if (dirVar.empty()) GTEST_SKIP() << "shared corpus not found beside the checkout; skipped"

// Skips the current test as root, which ignores file permissions. Such tests
// go in a suite whose name ends in "Unprivileged": scripts/test runs exactly
// those suites again as nobody when it runs as root (as CI does).
#define BLANDIFY_REQUIRE_UNPRIVILEGED() \
    if (!::blandify::testing::permissionsBind()) GTEST_SKIP() << "file permissions are not enforced here (root, or Windows); scripts/test runs this as nobody"
