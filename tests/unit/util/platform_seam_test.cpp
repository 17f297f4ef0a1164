// The file-system seam behaves alike on every platform: what POSIX gives
// for free (renaming over or removing a read-only file, a rename that never
// replaces, names in UTF-8) the Windows half must give too. These run on
// both builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "support/temp_dir.hpp"
#include "util/files.hpp"
#include "util/temp_files.hpp"

namespace blandify {
namespace {

using testing::TempDir;

std::string contents(const std::string& path) {
    auto data = readFile(path, 1 << 20);
    return data ? *data : "<" + data.error().text() + ">";
}

Status writeNew(const std::string& path, std::string_view data, mode_t mode = 0644) {
    auto fd = createExclusive(path, mode);
    if (!fd) return fd.error();
    if (auto err = writeAll(*fd, data, path)) return err;
    if (auto err = setPermissions(*fd, mode, path)) return err;
    return syncAndClose(*fd, path);
}

TEST(PlatformSeam, CreationAndMovesNeverReplace) {
    TempDir dir;
    const auto a = dir.file("a.docx");
    const auto b = dir.file("b.docx");
    ASSERT_FALSE(writeNew(a, "first"));
    ASSERT_FALSE(writeNew(b, "second"));

    auto again = createExclusive(a, 0644);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "open " + a + ": file exists");
    EXPECT_TRUE(hasReason(again.error(), EEXIST));

    auto moved = moveNoReplace(a, b);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(hasReason(*moved, EEXIST));
    EXPECT_EQ(moved->text().substr(0, 7 + b.size()), "rename " + b);
    EXPECT_EQ(contents(a), "first");
    EXPECT_EQ(contents(b), "second");

    ASSERT_FALSE(moveReplace(a, b));
    EXPECT_EQ(contents(b), "first");
    EXPECT_FALSE(statPath(a));
}

// Overwrite mode renames its temporary over a read-only original, and a
// failed run removes a read-only temporary: both work on POSIX without
// touching the permission bits.
TEST(PlatformSeam, ReadOnlyFilesCanBeReplacedAndRemoved) {
    TempDir dir;
    const auto original = dir.file("original.pdf");
    const auto temporary = dir.file("temporary.pdf");
    ASSERT_FALSE(writeNew(original, "old", 0444));
    ASSERT_FALSE(writeNew(temporary, "new", 0444));
    EXPECT_EQ(statPath(original)->mode & 0222, 0u);
    EXPECT_EQ(sourceFileMode(original), 0444u);

    ASSERT_FALSE(moveReplace(temporary, original));
    EXPECT_EQ(contents(original), "new");
    EXPECT_EQ(statPath(original)->mode & 0222, 0u);

    ASSERT_FALSE(removeFile(original));
    EXPECT_FALSE(statPath(original));
    auto gone = removeFile(original);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->text(), "remove " + original + ": no such file or directory");
}

// A temporary still open in a worker is removed all the same when a run is
// interrupted: the name goes at once or when the file is closed.
TEST(PlatformSeam, AnOpenFileCanBeRenamedAndRemoved) {
    TempDir dir;
    const auto path = dir.file("open.tmp");
    auto fd = createExclusive(path, 0644);
    ASSERT_TRUE(fd);
    ASSERT_FALSE(writeAll(*fd, "data", path));
    auto reader = openForRead(path);
    ASSERT_TRUE(reader);
    ASSERT_FALSE(moveNoReplace(path, dir.file("renamed.tmp")));
    EXPECT_FALSE(removeFile(dir.file("renamed.tmp")));
    *fd = FileDescriptor();
    *reader = FileDescriptor();
    EXPECT_FALSE(statPath(dir.file("renamed.tmp")));
}

TEST(PlatformSeam, NamesAreUtf8) {
    TempDir dir;
    const std::string name = "Zoë – 报告 ✓.docx";
    const auto path = dir.file(name);
    ASSERT_FALSE(writeNew(path, "x"));
    EXPECT_EQ(contents(path), "x");
    auto entries = listFolder(dir.path());
    ASSERT_TRUE(entries) << entries.error().text();
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, name);
    EXPECT_TRUE(entries->front().kind == FileInfo::Kind::regular);
}

TEST(PlatformSeam, FoldersListAndIdentify) {
    TempDir dir;
    ASSERT_FALSE(makeFolder(dir.file("sub"), 0755));
    auto again = makeFolder(dir.file("sub"), 0755);
    ASSERT_TRUE(again);
    EXPECT_TRUE(hasReason(*again, EEXIST));
    ASSERT_FALSE(writeNew(dir.file("a.pdf"), "a"));
    ASSERT_FALSE(writeNew(dir.file("b.pdf"), "b"));

    auto entries = listFolder(dir.path());
    ASSERT_TRUE(entries);
    std::sort(entries->begin(), entries->end(), [](auto& x, auto& y) { return x.name < y.name; });
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].name, "a.pdf");
    EXPECT_TRUE((*entries)[2].kind == FileInfo::Kind::directory);
    auto missing = listFolder(dir.file("none"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "open " + dir.file("none") + ": no such file or directory");

    auto first = openForRead(dir.file("a.pdf"));
    auto second = openForRead(dir.file("a.pdf"));
    auto other = openForRead(dir.file("b.pdf"));
    ASSERT_TRUE(first && second && other);
    EXPECT_EQ(*identityOf(*first, "a"), *identityOf(*second, "a"));
    EXPECT_NE(*identityOf(*first, "a"), *identityOf(*other, "b"));
    EXPECT_EQ(*identityOfPath(dir.file("a.pdf")), *identityOf(*first, "a"));
}

TEST(PlatformSeam, PositionedReadsWritesAndTimes) {
    TempDir dir;
    const auto path = dir.file("p.bin");
    auto fd = createExclusive(path, 0644);
    ASSERT_TRUE(fd);
    ASSERT_FALSE(writeAll(*fd, "0123456789", path));
    ASSERT_FALSE(writeAt(*fd, "ab", 4, path));
    // As pwrite: the offset stays where the sequential writes left it.
    EXPECT_EQ(*currentOffset(*fd, path), 10);
    ASSERT_FALSE(syncAndClose(*fd, path));
    EXPECT_EQ(contents(path), "0123ab6789");

    auto in = openForRead(path);
    ASSERT_TRUE(in);
    char buf[8] = {};
    auto n = readAt(*in, std::span<char>(buf, 8), 6, path);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(buf, *n), "6789");
    EXPECT_EQ(*currentOffset(*in, path), 0);

    // Whole microseconds: Windows keeps 100 ns steps, POSIX file systems 1 ns.
    const std::int64_t when = 1704067200123456700;
    ASSERT_FALSE(setModificationTime(path, when));
    EXPECT_EQ(statPath(path)->modTimeUnixNano, when);
}

}  // namespace
}  // namespace blandify
