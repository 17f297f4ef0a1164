#include "util/hash.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "engine/inspect.hpp"
#include "support/temp_dir.hpp"

namespace blandify {
namespace {

using testing::TempDir;

// Published test vectors; a million bytes is several reads of the file
// hashing's buffer and ends part way into one.
struct Vector {
    const char* name;
    std::string data;
    const char* sha1;
    const char* sha256;
};

const Vector& knownAnswer(int i) {
    static const Vector vectors[] = {
        {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"a million a", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    return vectors[i];
}

TEST(Hash, KnownAnswersInMemoryAndFromFiles) {
    TempDir dir;
    for (int i = 0; i < 3; ++i) {
        const Vector& v = knownAnswer(i);
        EXPECT_EQ(sha1Hex(v.data), v.sha1) << v.name;
        EXPECT_EQ(sha256Hex(v.data), v.sha256) << v.name;
        auto file = sha256File(dir.write("in", v.data));
        ASSERT_TRUE(file) << file.error().text();
        EXPECT_EQ(*file, v.sha256) << v.name;
        EXPECT_EQ(fileSHA256(dir.file("in")).value_or(""), v.sha256) << v.name;

        Sha256 pieces;  // fed unevenly: digest state carries across updates
        for (std::size_t at = 0, step = 1; at < v.data.size(); at += step, step = step * 3 + 1)
            pieces.update(std::string_view(v.data).substr(at, step));
        EXPECT_EQ(pieces.finishHex(), v.sha256) << v.name;
    }
}

// Files that end exactly on, one short of and one past a read's end.
TEST(Hash, FileDigestAtReadBoundaries) {
    TempDir dir;
    constexpr std::size_t buffer = std::size_t{1} << 18;
    for (std::size_t size : {buffer - 1, buffer, buffer + 1, 2 * buffer}) {
        std::string data(size, '\0');
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 % 251);
        auto file = sha256File(dir.write("in", data));
        ASSERT_TRUE(file) << file.error().text();
        EXPECT_EQ(*file, sha256Hex(data)) << size;
    }
}

// A path that cannot be read is an error with the path in it, never the
// digest of nothing.
TEST(Hash, UnreadablePathsAreErrorsNotEmptyDigests) {
    TempDir dir;
    const std::pair<std::string, std::string> cases[] = {
        {dir.path(), "read " + dir.path() + ": is a directory"},
        {dir.file("gone.docx"), "open " + dir.file("gone.docx") + ": no such file or directory"},
    };
    for (const auto& [path, text] : cases) {
        auto digest = sha256File(path);
        ASSERT_FALSE(digest) << path;
        EXPECT_EQ(digest.error().text(), text);
        EXPECT_EQ(fileSHA256(path).error().text(), text);
    }
}

TEST(HashUnprivileged, AFileWithoutReadPermissionIsAnError) {
    BLANDIFY_REQUIRE_UNPRIVILEGED();
    TempDir dir;
    auto path = dir.write("locked.docx", "abc");
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    auto digest = sha256File(path);
    ASSERT_FALSE(digest);
    EXPECT_EQ(digest.error().text(), "open " + path + ": permission denied");
}

// The id is the first 16 hex digits of the path's SHA-1: the same path gives
// the same id in every run, and records from earlier runs keep matching.
TEST(StableID, IsTheStartOfThePathsSHA1) {
    EXPECT_EQ(stableID("abc"), "a9993e364706816a");
    EXPECT_EQ(stableID("/srv/docs/report.docx"), "9eaa92a9c325f87b");
    EXPECT_EQ(stableID(""), "da39a3ee5e6b4b0d");
}

}  // namespace
}  // namespace blandify
