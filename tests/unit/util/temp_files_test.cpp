#include "util/temp_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"
#include "util/paths.hpp"

namespace blandify {
namespace {

using testing::TempDir;

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A target whose own name fits the 255-byte limit of the usual file systems
// but whose ".<name>.blandify-<n>.tmp" would not, whatever the number's
// length (75 three-byte characters and ".blandified.docx" make 241 bytes,
// the temporary's name at least 257).
std::string longName() {
    std::string name;
    for (int i = 0; i < 25; ++i) name += "\u8b70\u4e8b\u9332";
    return name + ".blandified.docx";
}

TEST(CreateTemporaryBeside, TakesTheShortNameWhenTheUsualOneIsTooLong) {
    TempDir dir;
    struct Case {
        std::string target;
        std::string prefix;  // of the temporary's own name
    };
    const Case cases[] = {
        {dir.file("report.docx"), ".report.docx.blandify-"},
        {dir.file(longName()), ".blandify-"},
    };
    for (const auto& c : cases) {
        auto tmp = createTemporaryBeside(c.target, 0600);
        ASSERT_TRUE(tmp) << tmp.error().text();
        const auto name = baseName(tmp->path);
        EXPECT_EQ(dirName(tmp->path), dir.path());
        EXPECT_TRUE(name.starts_with(c.prefix)) << name;
        EXPECT_TRUE(isTemporaryName(name)) << name;
        if (c.prefix == ".blandify-") {
            EXPECT_EQ(name.size(), 24u) << name;
        }
        EXPECT_EQ(registeredTemporaries(), std::vector<std::string>{tmp->path});
        tmp->fd = FileDescriptor();
        ASSERT_FALSE(publishNoReplace(tmp->path, c.target));
        EXPECT_TRUE(statPath(c.target)) << c.target;
        EXPECT_TRUE(registeredTemporaries().empty());
    }
}

// The user never sees a temporary's name, so its failures name the target.
TEST(TemporaryFiles, ErrorsNameTheTargetNeverTheTemporary) {
    TempDir dir;
    auto missing = createTemporaryBeside(dir.file("gone/a.docx"), 0600);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "open " + dir.file("gone/a.docx") + ": no such file or directory");

    auto taken = dir.write("taken.docx", "someone else's");
    auto tmp = createTemporaryBeside(taken, 0600);
    ASSERT_TRUE(tmp);
    auto published = publishNoReplace(tmp->path, taken);
    ASSERT_TRUE(published);
    EXPECT_EQ(published->text(), "rename " + taken + ": file exists");
    // Closed first: where a file's name outlives its removal while it is
    // open (Windows without POSIX deletes), the rename below could find it.
    tmp->fd = FileDescriptor();
    removeTemporary(tmp->path);
    auto replaced = replaceWith(tmp->path, taken);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->text(), "rename " + taken + ": no such file or directory");
    EXPECT_TRUE(registeredTemporaries().empty());
}

// A refused publish leaves both files as they were, and the temporary still
// registered, so the caller (or the interrupt clean-up) can remove it.
TEST(PublishNoReplace, NeverReplacesAnExistingName) {
    TempDir dir;
    auto taken = dir.write("taken.docx", "someone else's");
    auto tmp = createTemporaryBeside(taken, 0600);
    ASSERT_TRUE(tmp);
    ASSERT_FALSE(writeAll(tmp->fd, "ours", tmp->path));
    tmp->fd = FileDescriptor();
    ASSERT_TRUE(publishNoReplace(tmp->path, taken));
    EXPECT_EQ(contents(taken), "someone else's");
    EXPECT_EQ(contents(tmp->path), "ours");
    EXPECT_EQ(registeredTemporaries(), std::vector<std::string>{tmp->path});

    removeTemporary(tmp->path);
    EXPECT_FALSE(statPath(tmp->path));
    EXPECT_TRUE(registeredTemporaries().empty());
    removeTemporary(tmp->path);  // a second removal is harmless
    EXPECT_EQ(contents(taken), "someone else's");
}

}  // namespace
}  // namespace blandify
