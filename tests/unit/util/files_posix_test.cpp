#include "util/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"
#include "util/hash.hpp"

namespace blandify {
namespace {

using testing::TempDir;

// A FIFO with no writer would block a plain open forever, and a device such
// as /dev/zero would be read without end; both are refused before any read.
TEST(OpenForRead, RefusesWhatIsNotAFileOrFolder) {
    TempDir dir;
    const std::string fifo = dir.file("x.docx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        auto fd = openForRead(path);
        ASSERT_FALSE(fd) << path;
        EXPECT_EQ(fd.error().text(), "open " + path + ": not a regular file");
        auto digest = sha256File(path);
        ASSERT_FALSE(digest) << path;
        EXPECT_EQ(digest.error().text(), "open " + path + ": not a regular file");
    }
}

}  // namespace
}  // namespace blandify
