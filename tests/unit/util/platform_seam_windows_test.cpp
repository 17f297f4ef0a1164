// What only Windows has: device names in every folder, the 260-character
// limit of classic names, and paths written with backslashes and drives.
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "util/files.hpp"
#include "util/paths.hpp"

namespace blandify {
namespace {

using testing::TempDir;

TEST(WindowsSeam, DeviceNamesAreNeverCreatedOrMovedTo) {
    TempDir dir;
    // Case and extension do not matter to the check, and neither does a space before the dot, as
    // "aux .pptx" shows. The refusal has its own error text, with the path exactly as the caller
    // gave it.
    for (const char* name : {"NUL.docx", "con", "Com1.pdf", "lpt9.xlsx", "aux .pptx"}) {
        const auto path = dir.file(name);
        auto fd = createExclusive(path, 0644);
        ASSERT_FALSE(fd) << name;
        EXPECT_EQ(fd.error().text(), "open " + path + ": reserved device name");
    }
    // Only the whole stem counts: "console" merely begins with "con" and is allowed.
    auto fd = createExclusive(dir.file("console.docx"), 0644);
    EXPECT_TRUE(fd) << fd.error().text();
    *fd = FileDescriptor();
    // The target name is checked as well as the source, and the error names the target.
    auto moved = moveNoReplace(dir.file("console.docx"), dir.file("prn.docx"));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->text(), "rename " + dir.file("prn.docx") + ": reserved device name");
}

TEST(WindowsSeam, LongPathsWork) {
    TempDir dir;
    std::string folder = dir.path();
    // Each round adds 41 characters, a separator and forty letters, so the whole path passes the
    // 260 limit while each added name stays short. Every level is created before the next, because
    // makeFolder gets a parent that must already exist.
    while (folder.size() < 300) {
        folder = joinPath(folder, std::string(40, 'd'));
        ASSERT_FALSE(makeFolder(folder, 0755)) << folder;
    }
    const auto path = joinPath(folder, "report.docx");
    auto fd = createExclusive(path, 0644);
    ASSERT_TRUE(fd) << fd.error().text();
    ASSERT_FALSE(writeAll(*fd, "long", path));
    ASSERT_FALSE(syncAndClose(*fd, path));
    EXPECT_EQ(statPath(path)->size, 4);
    ASSERT_FALSE(moveNoReplace(path, path + ".2"));
    EXPECT_FALSE(removeFile(path + ".2"));
}

TEST(WindowsSeam, PathsWithBackslashesAndForwardSlashesAreOneFile) {
    TempDir dir;
    const auto path = dir.file("sub\\a.pdf");
    ASSERT_FALSE(makeFolder(dir.file("sub"), 0755));
    auto fd = createExclusive(path, 0644);
    ASSERT_TRUE(fd);
    *fd = FileDescriptor();
    // Created with a backslash, found with forward slashes: both spellings must reach the same
    // file.
    EXPECT_TRUE(statPath(dir.path() + "/sub/a.pdf"));
    EXPECT_TRUE(isAbsolutePath(dir.path()));
    EXPECT_EQ(dirName(path), dir.file("sub"));
    // The same name spelt in other case is the same file.
    auto clash = createExclusive(dir.file("SUB\\A.PDF"), 0644);
    ASSERT_FALSE(clash);
    EXPECT_TRUE(hasReason(clash.error(), EEXIST));
}

}  // namespace
}  // namespace blandify
