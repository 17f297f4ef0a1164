/*
 * Feeds processOne a report that is marked ready but whose path is a symbolic link, and expects an
 * error result that tells the user what to do next.
 */
#include "engine/process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "engine/ooxml/zip.hpp"
#include "support/temp_dir.hpp"

namespace blandify {
namespace {

using testing::TempDir;

BatchRequest requestFor(std::vector<std::string> paths) {
    BatchRequest r;
    r.paths = std::move(paths);
    return r;
}

TEST(ProcessOne, SymlinksAreRefused) {
    TempDir dir;
    auto target = dir.write("real.docx", "x");
    auto link = dir.file("link.docx");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    FileReport report;
    report.path = link;
    report.extension = ".docx";
    report.status = FileStatus::Ready;
    ZipMemo memo;
    auto r = processOne(report, requestFor({link}), memo);
    EXPECT_EQ(r.status, ResultStatus::Error);
    EXPECT_EQ(r.message, "Symlinks are not supported");
    EXPECT_EQ(r.nextAction, "Open the link target directly and clean that file instead.");
    // Two entries are the target and the link, so the refusal left no output or temporary behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
}  // namespace blandify
