/*
 * Runs tables of inputs through the lexical path functions and compares the resulting text; the
 * paths need not exist on disk. Apart from extensionOf, the calls name their style explicitly, so
 * Windows rules can be checked on a POSIX build and the reverse. Table loops print the input on
 * failure, since one assertion serves many rows.
 */
#include "util/paths.hpp"

#include <gtest/gtest.h>

namespace blandify {
namespace {

constexpr auto posix = PathStyle::posix;
constexpr auto windows = PathStyle::windows;

TEST(CleanPath, LexicalRules) {
    // In "a/../../b" the first ".." cancels "a" and the second has nothing left to cancel, so it
    // stays: "../b". Behind a root it is dropped instead, as in "/../a". Backslash is an ordinary
    // character in this style.
    const std::pair<const char*, const char*> cases[] = {
        {"", "."},           {".", "."},         {"a/", "a"},          {"a//b", "a/b"},   {"./a.docx", "a.docx"},
        {"a/./b", "a/b"},    {"a/../b", "b"},    {"../a", "../a"},     {"../../a", "../../a"},
        {"a/../../b", "../b"}, {"/../a", "/a"},  {"/", "/"},           {"//a//", "/a"},  {"a/b/..", "a"},
        {"..", ".."},        {"a/..", "."},      {"..a/b", "..a/b"},   {"a\\b", "a\\b"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(cleanPath(in, posix), want) << "input " << in;
}

// Both separators, drive letters and UNC shares, which ".." never leaves.
TEST(CleanPath, WindowsRules) {
    // "C:a" has no root after the drive, so a surplus ".." survives as "C:..\b", while "C:\..\a"
    // drops it. A bare share gains a trailing backslash, which is its root.
    const std::pair<const char*, const char*> cases[] = {
        {"sub\\a.docx", "sub\\a.docx"},     {"sub/a.docx", "sub\\a.docx"},   {"C:\\x\\a.pdf", "C:\\x\\a.pdf"},
        {"C:/x//y\\..\\a.pdf", "C:\\x\\a.pdf"}, {"C:\\..\\a", "C:\\a"},      {"C:", "C:"},
        {"C:a\\..\\..\\b", "C:..\\b"},      {"c:\\", "c:\\"},                {"\\\\srv\\share\\d\\..\\a.pdf", "\\\\srv\\share\\a.pdf"},
        {"//srv/share", "\\\\srv\\share\\"}, {"\\\\srv\\share\\..\\..", "\\\\srv\\share\\"},
        {"\\a\\.\\b\\", "\\a\\b"},          {"", "."},                       {"a\\..", "."},
    };
    for (auto [in, want] : cases) EXPECT_EQ(cleanPath(in, windows), want) << "input " << in;
}

TEST(JoinPath, UsesTheStylesSeparator) {
    EXPECT_EQ(joinPath("a", "b.docx", posix), "a/b.docx");
    EXPECT_EQ(joinPath("C:\\out", "b.docx", windows), "C:\\out\\b.docx");
    // A separator here would change the meaning, from the drive's current folder to its root.
    EXPECT_EQ(joinPath("C:", "b.docx", windows), "C:b.docx");
    EXPECT_EQ(joinPath("", "x/y", windows), "x\\y");
}

TEST(ExtensionOf, LastDotWithoutSeparatorAfterIt) {
    // Called without a style, and a backslash still ends the search: "dir.d\x" has no extension.
    const std::pair<const char*, const char*> cases[] = {
        {"report.docx", ".docx"}, {"Report.PDF", ".PDF"}, {"archive.tar.gz", ".gz"}, {"noext", ""},
        {"dir.d/noext", ""},      {".docx", ".docx"},     {"a\\b", ""},             {"dir.d\\x", ""},
    };
    for (auto [in, want] : cases) EXPECT_EQ(extensionOf(in), want) << "input " << in;
}

TEST(BaseAndDirName, EachStyle) {
    struct Case {
        PathStyle style;
        const char* path;
        const char* base;
        const char* dir;
    };
    // A trailing separator is dropped for the base name but still ends the folder part, so "dir\"
    // yields "dir" for both.
    const Case cases[] = {
        {posix, "a/b/c.docx", "c.docx", "a/b"},       {posix, "c.docx", "c.docx", "."},
        {posix, "/", "/", "/"},                       {posix, "", ".", "."},
        {posix, "/c.docx", "c.docx", "/"},            {posix, "a\\c.docx", "a\\c.docx", "."},
        {windows, "sub\\a.docx", "a.docx", "sub"},    {windows, "C:\\x\\a.pdf", "a.pdf", "C:\\x"},
        {windows, "C:\\a.pdf", "a.pdf", "C:\\"},      {windows, "C:a.pdf", "a.pdf", "C:"},
        {windows, "x/y\\z.xlsx", "z.xlsx", "x\\y"},   {windows, "\\\\srv\\share\\a.pdf", "a.pdf", "\\\\srv\\share\\"},
        {windows, "C:\\", "\\", "C:\\"},              {windows, "dir\\", "dir", "dir"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(baseName(c.path, c.style), c.base) << "input " << c.path;
        EXPECT_EQ(dirName(c.path, c.style), c.dir) << "input " << c.path;
    }
}

TEST(VolumeNameLength, DrivesAndSharesOnly) {
    EXPECT_EQ(volumeNameLength("C:\\x", windows), 2u);
    // Two backslashes, "srv", one backslash and "share" make 2 + 3 + 1 + 5 = 11; the separator
    // after the share is not counted.
    EXPECT_EQ(volumeNameLength("\\\\srv\\share\\x", windows), 11u);
    EXPECT_EQ(volumeNameLength("\\x", windows), 0u);
    EXPECT_EQ(volumeNameLength("C:\\x", posix), 0u);
}

TEST(IsAbsolutePath, EachStyle) {
    EXPECT_TRUE(isAbsolutePath("/a", posix));
    EXPECT_FALSE(isAbsolutePath("C:\\a", posix));
    for (const char* yes : {"C:\\a", "c:/a", "\\\\srv\\share\\a", "//srv/share"}) EXPECT_TRUE(isAbsolutePath(yes, windows)) << yes;
    // Absolute needs both a volume and a root: "C:a" depends on the drive's current folder, "\a"
    // on the current drive.
    for (const char* no : {"a", "C:a", "\\a", "/a", "C:", ""}) EXPECT_FALSE(isAbsolutePath(no, windows)) << no;
}

}  // namespace
}  // namespace blandify
