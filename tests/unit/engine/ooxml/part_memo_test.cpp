#include "engine/ooxml/part_memo.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace blandify {
namespace {

using testing::buildZip;
using testing::FixtureEntry;
using testing::TempDir;

class PartMemoTest : public ::testing::Test {
protected:
    void SetUp() override { forgetPartAnswers(); }
    void TearDown() override { forgetPartAnswers(); }

    // The answer for the package's last entry, counting how often it was judged.
    Result<std::string> ask(const std::string& zip, std::string_view question, Result<std::string> verdict = "ok") {
        auto archive = ZipArchive::open(dir.write("p" + std::to_string(files++) + ".zip", zip));
        EXPECT_TRUE(archive) << archive.error().text();
        return memoizedPartAnswer(*archive, archive->entries().back(), question, [&] {
            ++judged;
            return verdict;
        });
    }

    TempDir dir;
    int files = 0;
    int judged = 0;
};

const std::string large = "<r>" + std::string(partMemoMinimum, 'x') + "</r>";

TEST_F(PartMemoTest, EqualStoredBytesAreJudgedOnce) {
    EXPECT_EQ(ask(buildZip({{.name = "big.xml", .data = large}}), "root"), "ok");
    // Elsewhere in another package, under another name: the same stored bytes.
    EXPECT_EQ(ask(buildZip({{.name = "a.xml", .data = "<a/>"}, {.name = "copy.xml", .data = large}}), "root"), "ok");
    EXPECT_EQ(judged, 1);
    // Another question about them is judged on its own.
    EXPECT_EQ(ask(buildZip({{.name = "big.xml", .data = large}}), "fingerprint"), "ok");
    EXPECT_EQ(judged, 2);
}

TEST_F(PartMemoTest, AnyDifferenceInWhatIsStoredIsJudgedAfresh) {
    ask(buildZip({{.name = "big.xml", .data = large}}), "root");
    std::string changed = large;
    changed[large.size() / 2] = 'y';
    const std::vector<FixtureEntry> variants[] = {
        {{.name = "big.xml", .data = changed}},                      // one byte of content
        {{.name = "big.xml", .data = large, .method = 0}},           // stored instead of deflated
        {{.name = "big.xml", .data = large, .crc = 0x12345678}},     // a CRC-32 that lies
        {{.name = "big.xml", .data = large, .size = large.size() - 1}},  // a size that lies
    };
    for (const auto& v : variants) ask(buildZip(v), "root");
    EXPECT_EQ(judged, 5);
}

TEST_F(PartMemoTest, ErrorsAndSmallPartsAreNeverKept) {
    const std::string zip = buildZip({{.name = "big.xml", .data = large}});
    Result<std::string> broken = fail("XML syntax error on line 1: mismatched tag");
    EXPECT_EQ(ask(zip, "root", broken).error().text(), "XML syntax error on line 1: mismatched tag");
    EXPECT_EQ(ask(zip, "root", broken).error().text(), "XML syntax error on line 1: mismatched tag");
    EXPECT_EQ(judged, 2);

    const std::string small = buildZip({{.name = "small.xml", .data = "<r/>"}});
    ask(small, "root");
    ask(small, "root");
    EXPECT_EQ(judged, 4);
}

}  // namespace
}  // namespace blandify
