/*
 * Checks readFile on a small file and on a folder, which must give an error that names the path.
 */
#include "util/files.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace blandify {
namespace {

using testing::TempDir;

TEST(OpenForRead, FilesReadAndFoldersFailOnRead) {
    TempDir dir;
    auto data = readFile(dir.write("a.txt", "abc"), 10);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, "abc");
    auto folder = readFile(dir.path(), 10);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text(), "read " + dir.path() + ": is a directory");
}

}  // namespace
}  // namespace blandify
