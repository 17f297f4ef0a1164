/*
 * Pins which zip entry names an Office package may hold, how entry data is read under size limits,
 * and how entries are copied or written anew. Most tests build an archive in memory from fixture
 * entries, save it in a temporary folder, open it and look entries up by position, so the order of
 * the fixtures must match the order of the expected results. Fixtures can declare sizes, checksums
 * and raw bytes that disagree with their data, which is how bad archives are made. Output tests
 * write through a ZipWriter, close it and reopen the result to check what was stored.
 */
#include "engine/ooxml/entries.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "util/files.hpp"
#include "util/platform.hpp"

namespace blandify {
namespace {

using testing::buildZip;
using testing::crc32Of;
using testing::FixtureEntry;
using testing::TempDir;

// Builds the full error text. The name must be passed already quoted and escaped, so each case
// also pins the escaping: a tab has to appear as \t and a NUL as \x00. An empty reason leaves out
// the parentheses, as for names refused by rules 1 and 2.
std::string unsafe(const std::string& quoted, const std::string& reason = "") {
    return "invalid Office package: unsafe zip entry " + quoted + (reason.empty() ? "" : " (" + reason + ")");
}

TEST(ValidateZipEntryName, RulesInOrder) {
    // An empty second value means the name is accepted. Some names break two rules on purpose, to
    // pin the order: word\a?.xml reports no '?' because the backslash is found first, a/./con
    // fails as unclean before its device name is looked at, and con? and nul/ with a bidi control
    // report the character, not the device name.
    const std::pair<std::string, std::string> cases[] = {
        // Accepted.
        {"docProps/app.xml", ""},
        {"[Content_Types].xml", ""},
        {"..a", ""},
        {"a..b/c", ""},
        {"x/Lpt3.tar.gz", ""},
        {"x/.con", ""},
        {".nul", ""},
        {"com10.xml", ""},
        {"con.foo.xml", ""},
        {"com0", ""},
        {"lpt0.xml", ""},
        {"a\x7f.xml", ""},
        {"word/\xff\xfe.xml", ""},
        {"word/a\u200Fb.xml", ""},
        {"word/caf\u00E9.xml", ""},
        // Rule 1: empty, backslash, rooted.
        {"", unsafe("\"\"")},
        {"/docProps/core.xml", unsafe("\"/docProps/core.xml\"")},
        {"word\\document.xml", unsafe("\"word\\\\document.xml\"")},
        {"word\\a?.xml", unsafe("\"word\\\\a?.xml\"")},
        // Rule 2: clean form.
        {"word/", unsafe("\"word/\"")},
        {"docProps//app.xml", unsafe("\"docProps//app.xml\"")},
        {"docProps/./app.xml", unsafe("\"docProps/./app.xml\"")},
        {"./a", unsafe("\"./a\"")},
        {"a/../b", unsafe("\"a/../b\"")},
        {"../a", unsafe("\"../a\"")},
        {".", unsafe("\".\"")},
        {"..", unsafe("\"..\"")},
        {"a/..", unsafe("\"a/..\"")},
        {"a/./con", unsafe("\"a/./con\"")},
        // Rule 3: the first offending byte decides.
        {"word/a\tb.xml", unsafe("\"word/a\\tb.xml\"", "control character")},
        {std::string("a\0b", 3), unsafe("\"a\\x00b\"", "control character")},
        {"word/\x1f.xml", unsafe("\"word/\\x1f.xml\"", "control character")},
        {"word/a?.xml", unsafe("\"word/a?.xml\"", "Windows-reserved character '?'")},
        {"word/a\t?.xml", unsafe("\"word/a\\t?.xml\"", "control character")},
        {"word/a?\t.xml", unsafe("\"word/a?\\t.xml\"", "Windows-reserved character '?'")},
        {"a\"b", unsafe("\"a\\\"b\"", "Windows-reserved character '\"'")},
        {"a*b", unsafe("\"a*b\"", "Windows-reserved character '*'")},
        {"c:/x", unsafe("\"c:/x\"", "Windows-reserved character ':'")},
        {"a<b", unsafe("\"a<b\"", "Windows-reserved character '<'")},
        {"a>b", unsafe("\"a>b\"", "Windows-reserved character '>'")},
        {"a|b", unsafe("\"a|b\"", "Windows-reserved character '|'")},
        {"con?", unsafe("\"con?\"", "Windows-reserved character '?'")},
        // Rule 4: bidi controls anywhere.
        {"word/a\u202Eb.xml", unsafe("\"word/a\\u202eb.xml\"", "bidi/RTL-override character")},
        {"\u2066x", unsafe("\"\\u2066x\"", "bidi/RTL-override character")},
        {"x\u2069", unsafe("\"x\\u2069\"", "bidi/RTL-override character")},
        {"nul/\u202A", unsafe("\"nul/\\u202a\"", "bidi/RTL-override character")},
        // Rule 5: device names, in any case, before the last dot.
        {"word/CON.xml", unsafe("\"word/CON.xml\"", "Windows reserved name")},
        {"nul", unsafe("\"nul\"", "Windows reserved name")},
        {"customXml/AUX.xml", unsafe("\"customXml/AUX.xml\"", "Windows reserved name")},
        {"PRN", unsafe("\"PRN\"", "Windows reserved name")},
        {"a/com9.rels", unsafe("\"a/com9.rels\"", "Windows reserved name")},
        {"Lpt1/a.xml", unsafe("\"Lpt1/a.xml\"", "Windows reserved name")},
        {"a/nul.tar", unsafe("\"a/nul.tar\"", "Windows reserved name")},
    };
    for (const auto& [name, want] : cases) {
        // A Status without a value is success, so it is turned into an empty string to compare
        // with the table.
        const Status got = validateZipEntryName(name);
        EXPECT_EQ(got ? got->text() : "", want) << "name " << name;
    }
}

// Writes one archive of the given entries and opens it.
ZipArchive openFixture(const TempDir& dir, const std::vector<FixtureEntry>& entries) {
    // Failures throw because the ASSERT macros of GoogleTest work only in functions that return
    // void, and this one has to return the archive.
    auto archive = ZipArchive::open(dir.write("src.zip", buildZip(entries)));
    if (!archive) throw std::runtime_error(archive.error().text());
    return std::move(*archive);
}

TEST(IsFolderRecord, EmptySafeNamesEndingInASlashOnly) {
    TempDir dir;
    // Deflating nothing still gives a few bytes, since a deflate stream needs a final block. A
    // folder record with these bytes must be accepted although its stored size is not zero.
    const std::string emptyDeflate = testing::deflateRaw("");
    // The entries with size and crc set to 0 but with bytes stored claim to be empty while
    // carrying content. They must be refused as folders, so the declared size alone cannot decide.
    // The bytes "hidden" after a finished empty deflate stream count as content too.
    const std::pair<FixtureEntry, bool> cases[] = {
        {{.name = "_rels/", .method = 0}, true},
        {{.name = "word/", .raw = emptyDeflate}, true},
        {{.name = "xl/media/"}, true},  // deflate with nothing stored at all
        // Anything stored is content, whatever the name says.
        {{.name = "word/", .data = "x", .method = 0}, false},
        {{.name = "word/", .data = "x"}, false},
        {{.name = "word/", .data = "abc", .size = 0, .crc = 0}, false},
        {{.name = "word/", .raw = emptyDeflate + "hidden", .size = 0, .crc = 0}, false},
        {{.name = "word/", .data = "", .method = 0, .raw = "junk", .size = 0, .crc = 0}, false},
        // Every other name rule still holds.
        {{.name = "../", .method = 0}, false},
        {{.name = "a//", .method = 0}, false},
        {{.name = "/", .method = 0}, false},
        {{.name = "con/", .method = 0}, false},
        {{.name = "a\\b/", .method = 0}, false},
        {{.name = "word", .method = 0}, false},
    };
    std::vector<FixtureEntry> entries;
    // One archive holds the entries of the whole table, so entry i belongs to case i. A case that
    // is added needs no other change.
    for (const auto& c : cases) entries.push_back(c.first);
    const ZipArchive archive = openFixture(dir, entries);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(isFolderRecord(archive, archive.entries()[i]), cases[i].second) << "entry " << i << " "
                                                                                  << cases[i].first.name;
}

TEST(ReadZipFile, LimitIsExactlySixteenMiB) {
    TempDir dir;
    // The largest part that may still be read: exactly partReadLimit bytes. The second fixture
    // declares one byte more.
    const std::string full(partReadLimit, 'x');
    const ZipArchive archive =
        openFixture(dir, {
                             {.name = "fits.xml", .data = full},
                             // Not deflate data at all: the size alone must refuse it.
                             {.name = "big.xml", .data = "", .raw = "not deflate", .size = partReadLimit + 1},
                         });
    auto fits = readZipFile(archive, archive.entries()[0]);
    ASSERT_TRUE(fits) << fits.error().text();
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of partReadLimit
    // bytes.
    EXPECT_TRUE(*fits == full);
    // The raw bytes would fail to inflate, so getting the size message shows that the declared
    // size is checked before any decompression.
    EXPECT_EQ(readZipFile(archive, archive.entries()[1]).error().text(), "Office package part big.xml is too large");
}

TEST(ReadZipFile, ReaderErrorsPassThrough) {
    TempDir dir;
    const std::string text(5000, 'a');
    // Each entry breaks one promise of its header: bomb.xml inflates to 64 MiB but declares 100
    // bytes, crc.xml is off by one in its checksum, short.xml declares 6000 bytes where only 5000
    // come out, and bz2.xml names a method that the reader does not support. The empty part is
    // valid and must read without an error.
    const ZipArchive archive =
        openFixture(dir, {
                             {.name = "bomb.xml", .raw = testing::deflateZeros(64u << 20), .size = 100},
                             {.name = "crc.xml", .data = text, .crc = crc32Of(text) + 1},
                             {.name = "short.xml", .data = text, .size = 6000},
                             {.name = "bz2.xml", .data = text, .method = 12},
                             {.name = "empty.xml", .data = ""},
                         });
    const std::string want[] = {std::string(zipErrFormat), std::string(zipErrChecksum),
                                std::string(zipErrUnexpectedEOF), std::string(zipErrAlgorithm), ""};
    for (std::size_t i = 0; i < std::size(want); ++i) {
        auto data = readZipFile(archive, archive.entries()[i]);
        EXPECT_EQ(data ? "" : data.error().text(), want[i]) << archive.entries()[i].name;
    }
}

// A fresh output archive in its own folder. The members depend on each other and are initialised
// in the order they are declared: path needs dir, fd needs path, and writer needs both, so they
// must not be reordered. Destruction runs the other way, so the folder outlives the writer.
struct Output {
    TempDir dir;
    std::string path = dir.file("out.zip");
    FileDescriptor fd = *createExclusive(path, 0644);
    ZipWriter writer{fd, path};

    // Closes the writer before reopening the path, so that the archive is complete when it is
    // read. Call it once, after the last entry.
    ZipArchive finish() {
        if (auto err = writer.close()) throw std::runtime_error(err->text());
        auto archive = ZipArchive::open(path);
        if (!archive) throw std::runtime_error(archive.error().text());
        return std::move(*archive);
    }
};

TEST(CopyAndWriteZipEntry, CopyKeepsTheHeaderWhileWritingMakesAFreshOne) {
    TempDir dir;
    // Only the first bytes look like a PNG; the rest is one repeated byte. Reading it back after
    // both a stored and a deflated entry shows that neither way changes the content.
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string(3000, '\x07');
    // Header fields get values that differ from those of a freshly written entry, so a field that
    // is lost in the copy shows up. The extra field is built with an explicit length of 9 because
    // it contains NUL bytes, at which a plain literal would end.
    const ZipArchive src = openFixture(dir, {{.name = "media/image1.png",
                                              .data = png,
                                              .method = 0,
                                              .flags = 0x0800,
                                              .dataDescriptor = true,
                                              .time = 0x6C21,
                                              .date = 0x5A8E,
                                              .versionMadeBy = 0x0314,
                                              .externalAttributes = 0x81A40000,
                                              .extra = std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9),
                                              .comment = "kept"}});
    Output out;
    ASSERT_EQ(copyZipEntry(out.writer, src, src.entries()[0]), std::nullopt);
    // The same name is written a second time. The writer takes it, and the two entries are told
    // apart by position: 0 is the copy, 1 the fresh one.
    ASSERT_EQ(writeZipEntry(out.writer, "media/image1.png", png), std::nullopt);
    ASSERT_EQ(writeZipEntry(out.writer, "word/caf\u00E9.xml", "x"), std::nullopt);
    const ZipArchive result = out.finish();
    ASSERT_EQ(result.entries().size(), 3u);

    const ZipEntry& copied = result.entries()[0];
    EXPECT_EQ(copied.name, "media/image1.png");
    EXPECT_EQ(copied.method, zipStore);
    // ZipTime takes the date first and the time second, the reverse of the order in the fixture.
    EXPECT_EQ(copied.modified, (ZipTime{0x5A8E, 0x6C21}));
    EXPECT_EQ(copied.externalAttributes, 0x81A40000u);
    EXPECT_EQ(copied.comment, "kept");
    EXPECT_EQ(copied.flags, 0x0800) << "the data-descriptor bit is not copied";
    // Only the upper byte of versionMadeBy is compared: 0x0314 shifted by 8 gives 3. The lower
    // byte may differ from the source.
    EXPECT_EQ(copied.versionMadeBy >> 8, 3);
    // The source had 9 bytes of extra field, and the copy drops them.
    EXPECT_EQ(copied.extra, "");
    EXPECT_EQ(*readZipFile(result, copied), png);

    const ZipEntry& written = result.entries()[1];
    EXPECT_EQ(written.name, "media/image1.png");
    // A fresh entry is deflated whatever its name or content, while the copy above kept the stored
    // method of its source.
    EXPECT_EQ(written.method, zipDeflate);
    EXPECT_EQ(written.modified, fixedEntryTime);
    // Pins the constant to its literal value, so changing fixedEntryTime fails here instead of
    // silently changing written packages.
    EXPECT_EQ(written.modified, (ZipTime{0x0021, 0}));
    EXPECT_EQ(written.externalAttributes, 0u);
    EXPECT_EQ(written.comment, "");
    EXPECT_EQ(written.flags, 0);
    EXPECT_EQ(written.extra, "");
    EXPECT_EQ(*readZipFile(result, written), png);

    // The name has a letter outside ASCII, so the UTF-8 flag is set. The plain ASCII name above
    // leaves the flags at 0.
    EXPECT_EQ(result.entries()[2].flags, zipFlagUTF8);
}

TEST(CopyAndWriteZipEntry, Errors) {
    TempDir dir;
    const std::string text(5000, 'a');
    // The two "not deflate" entries sit on either side of the limit. One byte over is refused for
    // its size; exactly at the limit passes that check and fails only when its data is read, which
    // shows that the limit itself is allowed.
    const ZipArchive src =
        openFixture(dir, {
                             {.name = "word/", .data = ""},
                             {.name = "huge.bin", .data = "", .raw = "not deflate", .size = partStreamLimit + 1},
                             {.name = "crc.xml", .data = text, .crc = 1},
                             {.name = "bz2.xml", .data = text, .method = 12},
                             {.name = "at/the/limit.bin", .data = "", .raw = "not deflate", .size = partStreamLimit},
                         });
    const std::string want[] = {
        unsafe("\"word/\""),         "Office package part huge.bin is too large",
        std::string(zipErrChecksum), std::string(zipErrAlgorithm),
        std::string(zipErrCorrupt),
    };
    for (std::size_t i = 0; i < std::size(want); ++i) {
        // Each case gets a new output, so what a failed copy leaves in the writer cannot affect
        // the next one.
        Output out;
        const Status err = copyZipEntry(out.writer, src, src.entries()[i]);
        EXPECT_EQ(err ? err->text() : "", want[i]) << src.entries()[i].name;
    }

    Output out;
    EXPECT_EQ(writeZipEntry(out.writer, "a/../b", "x")->text(), unsafe("\"a/../b\""));
    // The refused name left no entry behind, and the writer can still be closed into a valid,
    // empty archive.
    EXPECT_TRUE(out.finish().entries().empty());
}

TEST(SourceFileMode, PermissionBitsOr0644) {
    if (kWindowsBuild) GTEST_SKIP() << "Unix permission bits; the read-only attribute is tested in platform_seam_test.cpp";
    TempDir dir;
    EXPECT_EQ(sourceFileMode(dir.file("missing.docx")), 0644u);
    // Each pair is the mode set on the file and the mode expected. The setuid bit of 04755 is
    // dropped, leaving 0755, and a mode of 0 falls back to 0644, as a missing file does.
    const std::pair<mode_t, mode_t> cases[] = {{0600, 0600}, {0444, 0444}, {0755, 0755}, {0, 0644}, {04755, 0755}};
    for (auto [mode, want] : cases) {
        // The mode is part of the file name, so each case works on a file of its own.
        const std::string path = dir.write("f" + std::to_string(mode), "x");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        EXPECT_EQ(sourceFileMode(path), want) << std::oct << mode;
    }
}

}  // namespace
}  // namespace blandify
