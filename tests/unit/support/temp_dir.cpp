/*
 * Makes each TempDir own one folder from makeTemporaryFolder() and delete it at the end of its
 * life, with file() and write() building paths inside it. corpusDir() stands apart and only
 * locates a shared folder.
 */
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/test_platform.hpp"
#include "util/paths.hpp"

namespace blandify::testing {

TempDir::TempDir() {
    path_ = makeTemporaryFolder();
}

TempDir::~TempDir() {
    // The error_code overloads report failure without throwing, as filesystem errors must not
    // escape a destructor.
    std::error_code ec;
    // Tests may leave read-only files or folders behind; make them removable.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const { return joinPath(path_, name); }

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
    auto p = file(name);
    // Lets name hold folders, such as word/a.xml.
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::string corpusDir() {
    // A set variable wins and is returned unchecked, even if empty.
    if (const char* env = std::getenv("BLANDIFY_CORPUS")) return env;
    auto dir = std::filesystem::path(BLANDIFY_SOURCE_DIR) / ".." / "shared" / "corpus";
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return std::filesystem::canonical(dir).string();
    return "";
}

}  // namespace blandify::testing
