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
    // The answer for the package's last entry, counting how often it was
    // judged; the archive is opened with the test's memo.
    Result<std::string> ask(const std::string& zip, std::string_view question, Result<std::string> verdict = "ok") {
        return askWith(&memo, zip, question, std::move(verdict));
    }

    // The same with the archive opened with another memo, or with none.
    Result<std::string> askWith(ZipMemo* with, const std::string& zip, std::string_view question,
                                Result<std::string> verdict = "ok") {
        const std::string path = dir.write("p" + std::to_string(files++) + ".zip", zip);
        auto archive = with ? ZipArchive::open(path, *with) : ZipArchive::open(path);
        EXPECT_TRUE(archive) << archive.error().text();
        return memoizedPartAnswer(*archive, archive->entries().back(), question, [&] {
            ++judged;
            return verdict;
        });
    }

    TempDir dir;
    ZipMemo memo;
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
    static_cast<void>(ask(buildZip({{.name = "big.xml", .data = large}}), "root"));
    std::string changed = large;
    changed[large.size() / 2] = 'y';
    const std::vector<FixtureEntry> variants[] = {
        {{.name = "big.xml", .data = changed}},                      // one byte of content
        {{.name = "big.xml", .data = large, .method = 0}},           // stored instead of deflated
        {{.name = "big.xml", .data = large, .crc = 0x12345678}},     // a CRC-32 that lies
        {{.name = "big.xml", .data = large, .size = large.size() - 1}},  // a size that lies
    };
    for (const auto& v : variants) static_cast<void>(ask(buildZip(v), "root"));
    EXPECT_EQ(judged, 5);
}

TEST_F(PartMemoTest, ErrorsAndSmallPartsAreNeverKept) {
    const std::string zip = buildZip({{.name = "big.xml", .data = large}});
    Result<std::string> broken = fail("XML syntax error on line 1: mismatched tag");
    EXPECT_EQ(ask(zip, "root", broken).error().text(), "XML syntax error on line 1: mismatched tag");
    EXPECT_EQ(ask(zip, "root", broken).error().text(), "XML syntax error on line 1: mismatched tag");
    EXPECT_EQ(judged, 2);

    const std::string small = buildZip({{.name = "small.xml", .data = "<r/>"}});
    static_cast<void>(ask(small, "root"));
    static_cast<void>(ask(small, "root"));
    EXPECT_EQ(judged, 4);
}

// Each call into the engine has a memo of its own: what one learnt is never
// offered to another, nor to an archive opened without a memo.
TEST_F(PartMemoTest, AnswersStayWithTheMemoThatKeptThem) {
    const std::string zip = buildZip({{.name = "big.xml", .data = large}});
    EXPECT_EQ(ask(zip, "root"), "ok");
    ZipMemo other;
    EXPECT_EQ(askWith(&other, zip, "root", "other"), "other");
    EXPECT_EQ(askWith(nullptr, zip, "root", "none"), "none");
    EXPECT_EQ(askWith(nullptr, zip, "root", "none"), "none");
    EXPECT_EQ(judged, 4);
    // Each memo still holds its own answer.
    EXPECT_EQ(ask(zip, "root", "unused"), "ok");
    EXPECT_EQ(askWith(&other, zip, "root", "unused"), "other");
    EXPECT_EQ(judged, 4);
}

}  // namespace
}  // namespace blandify
