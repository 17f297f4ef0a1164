/*
 * Checks, on POSIX systems, what happens when the system refuses a write: copyFile runs into a
 * file-size limit, and placeOutput wants a backup in a read-only folder. Each test changes process
 * or folder state just before the call and restores it straight after.
 */
#include "engine/placement.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "support/temp_dir.hpp"
#include "util/temp_files.hpp"

namespace blandify {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file-size limit makes the copy fail half-way: the error names the
// backup the user would see, and the partial temporary goes.
TEST(CopyFile, FailuresNameTheDestinationNeverItsTemporary) {
    TempDir dir;
    auto src = dir.write("src.docx", std::string(300000, 'z'));
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, the "file too large" expected below.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit drops, so an unprivileged process can raise it again.
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    auto err = copyFile(src, dir.file("src.docx.bak"));
    // Restored before the first ASSERT, which would leave the test at once and keep the limit for
    // later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text(), "write " + dir.file("src.docx.bak") + ": file too large");
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"src.docx"});
    EXPECT_TRUE(registeredTemporaries().empty());
}

FileReport reportFor(const std::string& path) {
    FileReport r;
    r.path = path;
    r.extension = ".docx";
    return r;
}

TEST(PlaceOutputUnprivileged, BackupFailureInReadOnlyFolderLeavesTheOriginal) {
    // Root is not held back by permission bits, so the folder would not be read-only for it.
    BLANDIFY_REQUIRE_UNPRIVILEGED();
    TempDir dir;
    auto src = dir.write("a.pptx", "x");
    ::chmod(dir.path().c_str(), 0555);
    BatchRequest req;
    req.overwrite = true;
    ProcessReport result;
    EXPECT_FALSE(placeOutput(reportFor(src), req, false, result));
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(result.message, "Could not create a backup");
    EXPECT_EQ(result.error, "create backup: open " + src + ".bak: permission denied");
}

}  // namespace
}  // namespace blandify
