/*
 * Tests reading, writing and verbatim copying of ZIP archives. Fixtures from buildZip, many with
 * falsified header fields, go into a temporary directory and come back through ZipArchive, where
 * readAll and firstError drain the entries. What ZipWriter produces is read back the same way and,
 * in several tests, by Python's zipfile as an independent judge. Copying has a fixed order:
 * verifyZipEntry yields a proof, copyVerified takes it together with the source archive, and close
 * completes the file before it is opened again. Errors are mostly compared by their exact text, so
 * a changed message breaks tests here.
 */
#include "engine/ooxml/zip.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "util/platform.hpp"
#include "util/files.hpp"
#include "util/hash.hpp"

namespace blandify {
namespace {

using testing::buildZip;
using testing::crc32Of;
using testing::deflateRaw;
using testing::deflateZeros;
using testing::FixtureEntry;
using testing::FixtureOptions;
using testing::TempDir;

// Reads until read() returns 0, the end of the entry. An error in a later read discards what was
// gathered before it, so a result always means that the entry ended properly.
Result<std::string> readAll(const ZipArchive& archive, const ZipEntry& entry, std::size_t bufSize = 4096) {
    auto reader = archive.open(entry);
    if (!reader) return fail(reader.error());
    std::string out;
    std::string buf(bufSize, '\0');
    for (;;) {
        auto n = reader->read(buf);
        if (!n) return fail(n.error());
        if (*n == 0) return out;
        // Only the first n bytes are new; the rest of the buffer is left over from earlier reads.
        out.append(buf, 0, *n);
    }
}

// Opens the archive and reads every entry; the first error's text, or ""
// when everything was read and checked.
std::string firstError(const std::string& path) {
    auto archive = ZipArchive::open(path);
    if (!archive) return archive.error().text();
    // Entries are read in directory order, so with several damaged entries the first one decides
    // the text.
    for (const ZipEntry& e : archive->entries())
        if (auto data = readAll(*archive, e); !data) return data.error().text();
    return "";
}

// The same for bytes, written to a fresh file (rewriting one file in place
// makes ext4 flush on every close).
std::string firstError(const TempDir& dir, const std::string& bytes) {
    // The counter lives as long as the process, so the names t0.zip, t1.zip and so on do not
    // repeat, even between tests with different directories.
    static int serial = 0;
    const std::string path = dir.write("t" + std::to_string(serial++) + ".zip", bytes);
    std::string err = firstError(path);
    // The archive and its readers were locals of the call above and are gone by now. Removing the
    // file keeps loops with many variants from filling the directory.
    std::filesystem::remove(path);
    return err;
}

// Text-like content that compresses but not to nothing.
std::string sampleText(std::size_t n) {
    std::string s;
    s.reserve(n);
    std::uint32_t x = 12345;
    while (s.size() < n) {
        // A linear congruential step, wrapping modulo 2^32 from a fixed start, gives the same text
        // in each run. The number printed comes from bit 16 upwards, because the low bits of such
        // a generator repeat after short periods.
        x = x * 1103515245 + 12345;
        s += "<w:t>word" + std::to_string((x >> 16) % 1000) + "</w:t>";
    }
    // Pieces are 16 to 18 bytes long, so the loop can overshoot. The cut gives exactly n bytes and
    // may fall inside a tag, which does not matter to these tests.
    s.resize(n);
    return s;
}

// Bytes that deflate cannot shrink.
std::string noise(std::size_t n) {
    std::string s(n, '\0');
    // The start value must not be zero: the xorshift steps below would then produce zeros for
    // ever, which deflate shrinks to almost nothing. Being fixed, it gives the same bytes on each
    // call.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x);
    }
    return s;
}

// Runs the script through the shell and returns its output with stderr mixed in, so a Python
// traceback appears in the failed comparison. The exit status is ignored; callers judge by the
// text alone. Script and argument stand in single quotes, so neither may contain one, which is why
// the scripts here use double quotes throughout.
std::string runPython(const std::string& script, const std::string& arg) {
    const std::string cmd = "/usr/bin/python3 -c '" + script + "' '" + arg + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "popen failed";
    std::string out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
}

// Python's own ZIP reader: "bad=None" when every CRC checks, then one line
// per entry with its name, method, DOS date/time, attributes and SHA-256.
constexpr const char* pythonListing = R"(
import hashlib, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print("bad=%s" % z.testzip())
for i in z.infolist():
    print("%s|%d|%04d-%02d-%02d %02d:%02d:%02d|%x|%s" % ((i.filename, i.compress_type) + i.date_time + (i.external_attr, hashlib.sha256(z.read(i)).hexdigest())))
)";

// ---------------------------------------------------------------------------
// Reading

TEST(ZipReader, ListsEntriesInDirectoryOrderWithEveryHeaderField) {
    // Two entries share the name b.xml and one name contains a zero byte. Both duplicates must be
    // listed, and the odd name must keep its full length, so the checks below go by position and
    // not by name.
    TempDir dir;
    const std::string path =
        dir.write("a.zip", buildZip(
                               {
                                   {.name = "b.xml",
                                    .data = "second",
                                    .method = 0,
                                    .flags = 0x0800,
                                    .time = 0x6C21,
                                    .date = 0x5A8E,
                                    .versionMadeBy = 0x031E,
                                    .externalAttributes = 0x81A40000,
                                    .extra = std::string("\x55\x54\x01\x00\x01", 5),
                                    .comment = "note"},
                                   {.name = "a.xml", .data = "first"},
                                   {.name = "b.xml", .data = "duplicate"},
                                   {.name = std::string("nul\0name", 8), .data = "x", .dataDescriptor = true},
                               },
                               {.comment = "archive comment"}));
    auto archive = ZipArchive::open(path);
    ASSERT_TRUE(archive) << archive.error().text();
    const auto& es = archive->entries();
    ASSERT_EQ(es.size(), 4u);
    EXPECT_EQ(es[0].name, "b.xml");
    EXPECT_EQ(es[1].name, "a.xml");
    EXPECT_EQ(es[2].name, "b.xml");
    // The explicit length of 8 is needed: built from the bare literal, the string would end at the
    // zero byte and hold only "nul".
    EXPECT_EQ(es[3].name, std::string("nul\0name", 8));
    EXPECT_EQ(es[0].method, zipStore);
    // This entry sets no method, so it gets the fixture's default.
    EXPECT_EQ(es[1].method, zipDeflate);
    // ZipTime takes the date first and the time second, the reverse of the fixture's field order
    // above.
    EXPECT_EQ(es[0].modified, (ZipTime{0x5A8E, 0x6C21}));
    EXPECT_EQ(es[0].flags, 0x0800);
    EXPECT_EQ(es[3].flags, zipFlagDataDescriptor);
    EXPECT_EQ(es[0].versionMadeBy, 0x031E);
    EXPECT_EQ(es[0].externalAttributes, 0x81A40000u);
    EXPECT_EQ(es[0].extra, std::string("\x55\x54\x01\x00\x01", 5));
    EXPECT_EQ(es[0].comment, "note");
    // "second" has six letters and is stored, so both sizes are 6.
    EXPECT_EQ(es[0].uncompressedSize, 6u);
    EXPECT_EQ(es[0].compressedSize, 6u);
    EXPECT_EQ(es[0].crc32, crc32Of("second"));
    // Nothing precedes the first local header, so its offset is the start of the file.
    EXPECT_EQ(es[0].localHeaderOffset, 0u);
    EXPECT_EQ(es[2].uncompressedSize, 9u);
    for (std::size_t i = 0; i < es.size(); ++i) EXPECT_EQ(es[i].index, i);
    EXPECT_EQ(archive->comment(), "archive comment");

    const char* want[] = {"second", "first", "duplicate", "x"};
    for (std::size_t i = 0; i < es.size(); ++i) {
        auto data = readAll(*archive, es[i]);
        ASSERT_TRUE(data) << data.error().text();
        EXPECT_EQ(*data, want[i]);
    }
}

// Small entries are written in Zip64 form, one deflated and one stored, so the reader's handling
// of 64-bit sizes is tested without a file over 4 GiB.
TEST(ZipReader, ReadsZip64RecordsAndExtraFields) {
    TempDir dir;
    const std::string body = sampleText(5000);
    const std::string path =
        dir.write("a.zip", buildZip({{.name = "big.xml", .data = body, .zip64 = true},
                                     {.name = "s.bin", .data = "stored", .method = 0, .zip64 = true}},
                                    {.zip64End = true}));
    auto archive = ZipArchive::open(path);
    ASSERT_TRUE(archive) << archive.error().text();
    ASSERT_EQ(archive->entries().size(), 2u);
    EXPECT_EQ(archive->entries()[0].uncompressedSize, body.size());
    EXPECT_EQ(*readAll(*archive, archive->entries()[0]), body);
    EXPECT_EQ(*readAll(*archive, archive->entries()[1]), "stored");
}

// An archive without entries is valid: it must open and list nothing, not fail with the format
// error.
TEST(ZipReader, EmptyArchiveHasNoEntries) {
    TempDir dir;
    auto archive = ZipArchive::open(dir.write("e.zip", buildZip({})));
    ASSERT_TRUE(archive) << archive.error().text();
    EXPECT_TRUE(archive->entries().empty());
}

TEST(ZipReader, RealEndRecordWinsOverOneFakedInTheComment) {
    TempDir dir;
    std::string fake("PK\x05\x06", 4);
    fake += std::string(18, '\0');  // an empty archive's end record
    // The end record has to be looked for from the back, because the length of the comment after
    // it is not known beforehand, and a search from there meets the fake first. The fake declares
    // a comment of length 0 although "tail" follows, so it does not reach the end of the file as
    // the real record does. Accepting it would list no entries.
    const std::string zip = buildZip({{.name = "a.xml", .data = "x"}}, {.comment = fake + "tail"});
    auto archive = ZipArchive::open(dir.write("c.zip", zip));
    ASSERT_TRUE(archive) << archive.error().text();
    EXPECT_EQ(archive->entries().size(), 1u);
}

TEST(ZipReader, ChunkSizesDoNotChangeTheBytes) {
    TempDir dir;
    // One part compresses well and the other not at all, so the inflater meets both kinds of data
    // within one entry.
    const std::string body = sampleText(200000) + noise(100000);
    auto archive = ZipArchive::open(
        dir.write("a.zip", buildZip({{.name = "d", .data = body}, {.name = "s", .data = body, .method = 0}})));
    ASSERT_TRUE(archive);
    // The 300000 bytes need at least 42858 reads with the 7-byte buffer, while the buffer of 1 MiB
    // is larger than the whole entry.
    for (std::size_t bufSize : {7u, 4096u, 65536u, 1u << 20}) {
        for (const ZipEntry& e : archive->entries()) {
            auto data = readAll(*archive, e, bufSize);
            ASSERT_TRUE(data) << data.error().text();
            // A plain comparison inside EXPECT_TRUE keeps a failure from printing both strings of
            // 300000 bytes.
            EXPECT_TRUE(*data == body) << "buffer " << bufSize << " entry " << e.name;
        }
    }
}

// One row of the table: the bytes of an archive and the exact text firstError must return for
// them. An empty error means that the archive has to read through.
struct ReaderCase {
    const char* what;
    std::string zip;
    std::string error;  // first error while opening and reading everything
};

// Overrides such as size, crc or compressedSize change what the headers declare and leave the data
// alone. The expected texts depend on the direction of the lie: a declared size that is too small
// gives the format error, because more data comes than announced, while one that is too large
// gives the unexpected end. The rows that expect an empty text are irregularities the reader must
// tolerate.
std::vector<ReaderCase> readerCases() {
    // This signature has an error of its own, so that a user with an old or encrypted Office file
    // learns more than that it is no ZIP.
    const std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    const std::string text = sampleText(3000);
    const std::string deflated = deflateRaw(text);
    FixtureEntry ok{.name = "ok.xml", .data = "fine"};
    std::string twoEntries = buildZip({ok, {.name = "b", .data = "b"}});
    std::string badLocal = buildZip({ok});
    // The first byte of the file belongs to the first local header. The directory stays intact, so
    // only a look at the local header itself can notice the change.
    badLocal[0] = 'X';
    // A final block of the reserved type 3.
    const std::string corrupt = "\x07" + deflated;
    // The row that uses this expects no error: a descriptor after the data must not count as
    // damage or as an overlap.
    std::string lyingDescriptor = buildZip({{.name = "a", .data = text, .dataDescriptor = true}});

    // Some numbers follow from the header sizes. A directory record for "ok.xml" takes 46 + 6 = 52
    // bytes, so a directory of 60 ends inside the second one. Data of an entry named "a" starts at
    // 30 + 1 = 31; four stored bytes end at 35, where the next entry begins, and a declared 40
    // runs past that. With a size of 2^64 - 4, the sum 31 + size wraps round to 27 and would pass
    // a careless range check.
    return {
        {"empty file", "", std::string(zipErrFormat)},
        {"text file", "just some text, certainly not an archive", std::string(zipErrFormat)},
        {"OLE compound file", ole + std::string(600, '\0'), std::string(zipErrLegacyOffice)},
        {"end record only", std::string("PK\x05\x06", 4) + std::string(18, '\0'), ""},
        {"count larger than directory", buildZip({ok}, {.entryCount = 2}), std::string(zipErrFormat)},
        {"count smaller than directory", buildZip({ok, ok}, {.entryCount = 1}), std::string(zipErrFormat)},
        {"directory cut short", buildZip({ok, ok}, {.directorySize = 60}), std::string(zipErrFormat)},
        {"directory past the end record", buildZip({ok}, {.directorySize = 500}), std::string(zipErrFormat)},
        {"directory offset past the file", buildZip({ok}, {.directoryOffset = 1u << 30}), std::string(zipErrFormat)},
        {"huge Zip64 count", buildZip({ok}, {.zip64End = true, .entryCount = 1ull << 60}), std::string(zipErrFormat)},
        {"huge Zip64 directory size", buildZip({ok}, {.zip64End = true, .directorySize = ~0ull}),
         std::string(zipErrFormat)},
        {"Zip64 offset without its extra field",
         buildZip({{.name = "a", .data = "a", .localHeaderOffset = 0xFFFFFFFF}}), std::string(zipErrFormat)},
        {"local header signature", badLocal, std::string(zipErrFormat)},
        {"local header offset inside the directory", buildZip({{.name = "a", .data = "a", .localHeaderOffset = 40}}),
         std::string(zipErrFormat)},
        {"local header offset past the file", buildZip({{.name = "a", .data = "a", .localHeaderOffset = 1u << 30}}),
         std::string(zipErrFormat)},
        {"two entries at one local header", buildZip({ok, {.name = "b", .data = "fine", .localHeaderOffset = 0}}),
         std::string(zipErrFormat)},
        {"compressed size runs into the next entry",
         buildZip({{.name = "a", .data = "aaaa", .method = 0, .compressedSize = 40}, ok}), std::string(zipErrFormat)},
        {"compressed size past the end of the file",
         buildZip({{.name = "a", .data = "aaaa", .method = 0, .compressedSize = 1u << 30}}), std::string(zipErrFormat)},
        {"compressed size near 2^64",
         buildZip({{.name = "a", .data = "a", .compressedSize = ~0ull - 3, .zip64 = true}}), std::string(zipErrFormat)},
        {"wrong CRC", buildZip({{.name = "a", .data = text, .crc = crc32Of(text) ^ 1}}), std::string(zipErrChecksum)},
        {"wrong CRC, stored", buildZip({{.name = "a", .data = "abc", .method = 0, .crc = 7}}),
         std::string(zipErrChecksum)},
        {"zero CRC for non-empty data", buildZip({{.name = "a", .data = "abc", .crc = 0}}),
         std::string(zipErrChecksum)},
        {"declared size too small", buildZip({{.name = "a", .data = text, .size = 100}}), std::string(zipErrFormat)},
        {"declared size too small, stored", buildZip({{.name = "a", .data = "abcdef", .method = 0, .size = 3}}),
         std::string(zipErrFormat)},
        {"declared size too large", buildZip({{.name = "a", .data = text, .size = text.size() + 1}}),
         std::string(zipErrUnexpectedEOF)},
        {"declared size too large, stored",
         buildZip({{.name = "a", .data = "abc", .method = 0, .size = 4, .compressedSize = 3}}),
         std::string(zipErrUnexpectedEOF)},
        {"deflate stream cut short",
         buildZip({{.name = "a", .data = text, .raw = deflated.substr(0, deflated.size() / 2)}}),
         std::string(zipErrUnexpectedEOF)},
        {"corrupt deflate data", buildZip({{.name = "a", .data = text, .raw = corrupt}}), std::string(zipErrCorrupt)},
        {"trailing bytes after the deflate stream are ignored",
         buildZip({{.name = "a", .data = text, .raw = deflated + "junk"}}), ""},
        {"Bzip2", buildZip({{.name = "a", .data = "a", .method = 12}}), std::string(zipErrAlgorithm)},
        {"AES", buildZip({{.name = "a", .data = "a", .method = 99}}), std::string(zipErrAlgorithm)},
        {"encrypted", buildZip({{.name = "a", .data = "a", .method = 0, .flags = 1}}), std::string(zipErrAlgorithm)},
        {"data descriptor", lyingDescriptor, ""},
        {"extra bytes before the directory", buildZip({ok}, {.beforeDirectory = "garbage"}), ""},
        {"bytes in front of the archive", "#!stub\n" + twoEntries, ""},
        {"malformed extra field is ignored",
         buildZip({{.name = "a", .data = "a", .extra = std::string("\x01\x00\xff\x00\x01", 5)}}), ""},
    };
}

TEST(ZipReader, DamagedAndHostileArchivesGiveExactErrors) {
    TempDir dir;
    // EXPECT lets the loop go on after a failure, so one run shows all wrong rows, each with its
    // label.
    for (const ReaderCase& c : readerCases()) EXPECT_EQ(firstError(dir, c.zip), c.error) << c.what;
}

// The end record comes last and has no comment here, so cutting off even one byte damages it. A
// truncated file must be refused as a whole and not be read as a shorter archive. The loop starts
// at the empty file.
TEST(ZipReader, NoPrefixOfAnArchiveOpens) {
    TempDir dir;
    const std::string zip =
        buildZip({{.name = "a.xml", .data = sampleText(400)}, {.name = "b.bin", .data = "stored", .method = 0}});
    for (std::size_t len = 0; len < zip.size(); ++len)
        ASSERT_EQ(firstError(dir, zip.substr(0, len)), zipErrFormat) << "prefix of " << len << " bytes";
}

// Puts four different values into each byte position in turn. The fixture has both methods, Zip64
// records and comments, so the damage reaches those fields as well. Where a value equals the byte
// already there, the archive is simply intact, one more reason why no outcome is checked.
TEST(ZipReader, SingleByteDamageNeverCrashes) {
    TempDir dir;
    const std::string zip = buildZip({{.name = "a.xml", .data = sampleText(300), .zip64 = true},
                                      {.name = "b.bin", .data = "stored", .method = 0, .comment = "c"}},
                                     {.comment = "z", .zip64End = true});
    for (std::size_t i = 0; i < zip.size(); ++i) {
        for (int v : {0x00, 0x01, 0x7F, 0xFF}) {
            std::string damaged = zip;
            damaged[i] = static_cast<char>(v);
            firstError(dir, damaged);  // any outcome but a crash or a sanitizer report
        }
    }
}

TEST(ZipReader, BombStopsAtItsDeclaredSize) {
    TempDir dir;
    // 256 MiB of zeros behind a header that declares 100 bytes.
    const std::string zip = buildZip({{.name = "bomb.xml", .raw = deflateZeros(256u << 20), .size = 100}});
    auto archive = ZipArchive::open(dir.write("bomb.zip", zip));
    ASSERT_TRUE(archive);
    auto reader = archive->open(archive->entries()[0]);
    ASSERT_TRUE(reader);
    // The buffer is far larger than the declared 100 bytes, so it is the reader that has to stop,
    // not the lack of space.
    std::string buf(1 << 20, '\0');
    std::uint64_t delivered = 0;
    Error err;
    for (;;) {
        auto n = reader->read(buf);
        if (!n) {
            err = n.error();
            break;
        }
        // A return of 0 would mean that the reader took the entry as complete and correct.
        ASSERT_NE(*n, 0u) << "a bomb must not end cleanly";
        delivered += *n;
    }
    EXPECT_EQ(err.text(), zipErrFormat);
    EXPECT_LE(delivered, 100u);
    // One byte beyond the declared 100 is enough to show that the stream is too long, so the
    // reader has no need to unpack more than 101 bytes.
    EXPECT_LE(reader->produced(), 101u);
    // The error is sticky.
    EXPECT_EQ(reader->read(buf).error().text(), zipErrFormat);
}

// Moving the archive into a local of an inner block destroys it, with its list of entries, while
// the reader is still in use. The reader must therefore keep the file open by itself and must not
// point into that list.
TEST(ZipReader, ReaderOutlivesItsArchive) {
    TempDir dir;
    auto archive = ZipArchive::open(dir.write("a.zip", buildZip({{.name = "a", .data = "content"}})));
    ASSERT_TRUE(archive);
    auto reader = archive->open(archive->entries()[0]);
    ASSERT_TRUE(reader);
    { ZipArchive gone = std::move(*archive); }
    std::string buf(64, '\0');
    auto n = reader->read(buf);
    ASSERT_TRUE(n);
    EXPECT_EQ(buf.substr(0, *n), "content");
}

TEST(ZipReader, RefusesAnEntryOfAnotherArchive) {
    TempDir dir;
    auto archive = ZipArchive::open(dir.write("a.zip", buildZip({{.name = "a", .data = "a"}})));
    ASSERT_TRUE(archive);
    ZipEntry stranger = archive->entries()[0];
    // The archive has one entry, with index 0. Name, sizes and offset of the stranger still fit,
    // so only the check of the index can refuse it, and that has to happen before the index is
    // used to look anything up.
    stranger.index = 5;
    EXPECT_EQ(archive->open(stranger).error().text(), zipErrNotInArchive);
}

TEST(ZipReader, PlatformErrorsKeepTheirText) {
    TempDir dir;
    EXPECT_EQ(ZipArchive::open(dir.file("gone.docx")).error().text(),
              "open " + dir.file("gone.docx") + ": no such file or directory");
    // A directory can be opened for reading like a file; the failure comes with the first read,
    // hence "read" where the missing file gives "open".
    EXPECT_EQ(ZipArchive::open(dir.path()).error().text(), "read " + dir.path() + ": is a directory");
}

TEST(ZipReader, CountWrappedByAWriterWithoutZip64) {
    TempDir dir;
    // 65537 is 65536 + 1, so the recorded count of 1 agrees with the true one modulo 65536 and the
    // archive is accepted. In the table above, two entries under a count of 1 do not agree and are
    // refused. Empty stored entries keep the file small.
    std::vector<FixtureEntry> many(65537, FixtureEntry{.name = "a", .data = "", .method = 0});
    many.back().data = "last";
    // The plain end record holds the count modulo 65536: 1.
    auto archive = ZipArchive::open(dir.write("w.zip", buildZip(many)));
    ASSERT_TRUE(archive) << archive.error().text();
    ASSERT_EQ(archive->entries().size(), 65537u);
    // Only the last entry has data, so reading it shows that the listing reached the end of the
    // directory with the right offset.
    EXPECT_EQ(*readAll(*archive, archive->entries().back()), "last");
}

TEST(ZipReader, EntryCountLimitBoundsTheListing) {
    TempDir dir;
    std::vector<FixtureEntry> many(10, FixtureEntry{.name = "a", .data = ""});
    const std::string path = dir.write("m.zip", buildZip(many));
    // The limit is inclusive: ten entries fail with a maximum of 9 and pass with 10.
    EXPECT_EQ(ZipArchive::open(path, {.maxEntries = 9}).error().text(), zipErrTooManyEntries);
    EXPECT_TRUE(ZipArchive::open(path, {.maxEntries = 10}));
}

// ---------------------------------------------------------------------------
// Writing

struct Written {
    std::string name;
    std::string data;
    std::uint16_t method;
};

// Writes the entries with fresh headers into path; returns the writer's error.
Status writeArchive(const std::string& path, const std::vector<ZipHeader>& headers,
                    const std::vector<std::string>& contents) {
    auto fd = createExclusive(path, 0644);
    if (!fd) return fd.error();
    ZipWriter writer(*fd, path);
    // headers[i] belongs to contents[i], so contents must be at least as long as headers. No entry
    // is closed by hand: the next addEntry, or close after the last one, ends it.
    for (std::size_t i = 0; i < headers.size(); ++i) {
        auto out = writer.addEntry(headers[i]);
        if (!out) return out.error();
        // Several writes per entry, as a stream would make them.
        std::string_view rest = contents[i];
        // Empty contents make no write at all, and the entry must still come out valid. The
        // largest one used here, 4 MiB, takes 42 writes, the last of 94304 bytes.
        while (!rest.empty()) {
            const std::size_t n = std::min<std::size_t>(rest.size(), 100000);
            // A Status holds an error or nothing, so it is true on failure, the opposite of a
            // Result.
            if (auto err = out->write(rest.substr(0, n))) return err;
            rest.remove_prefix(n);
        }
    }
    // The directory is written by close, so this has to come before the descriptor is closed. The
    // writer does not close the descriptor itself.
    if (auto err = writer.close()) return err;
    return syncAndClose(*fd, path);
}

TEST(ZipWriter, RoundTripThroughOurReaderAndPython) {
    if (kWindowsBuild) GTEST_SKIP() << "checked by Python's zipfile, which the Windows build cannot start";
    TempDir dir;
    const std::string path = dir.file("out.zip");
    // The headers cover both methods with and without data, a name outside ASCII, and flags the
    // writer must not pass on. Four of the six leave something to the defaults, such as the method
    // or the date. The tests below rely on the positions, as contents and dates are matched by
    // index.
    const std::vector<ZipHeader> headers = {
        {.name = "[Content_Types].xml", .method = zipDeflate, .modified = {0x0021, 0}},
        {.name = "media/image1.png",
         .comment = "kept",
         .method = zipStore,
         .modified = {0x5A8E, 0x6C21},
         .externalAttributes = 0x81A40000,
         .creatorSystem = 3},
        {.name = "empty.xml"},
        {.name = "empty-stored", .method = zipStore},
        {.name = "word/caf\xC3\xA9.xml", .flags = zipFlagUTF8 | zipFlagEncrypted | zipFlagDataDescriptor},
        {.name = "big.bin", .modified = {0x5A8E, 0x6C21}},
    };
    // The last entry mixes 3 MiB of text with 1 MiB that cannot shrink.
    const std::vector<std::string> contents = {
        sampleText(5000), noise(70000), "", "", "caf\xC3\xA9", sampleText(3u << 20) + noise(1u << 20)};
    ASSERT_EQ(writeArchive(path, headers, contents), std::nullopt);

    auto archive = ZipArchive::open(path);
    ASSERT_TRUE(archive) << archive.error().text();
    ASSERT_EQ(archive->entries().size(), headers.size());
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const ZipEntry& e = archive->entries()[i];
        EXPECT_EQ(e.name, headers[i].name);
        EXPECT_EQ(e.comment, headers[i].comment);
        EXPECT_EQ(e.method, headers[i].method);
        EXPECT_EQ(e.modified, headers[i].modified);
        EXPECT_EQ(e.externalAttributes, headers[i].externalAttributes);
        // The high byte of versionMadeBy is the creator system and the low byte the version, so
        // 0x031E, for example, means system 3.
        EXPECT_EQ(e.versionMadeBy >> 8, headers[i].creatorSystem);
        EXPECT_EQ(e.flags & (zipFlagEncrypted | zipFlagDataDescriptor), 0) << "bits 0 and 3 are never written";
        // These sizes and offsets fit into 32 bits, so no Zip64 extra field may appear either.
        EXPECT_EQ(e.extra, "");
        EXPECT_EQ(e.uncompressedSize, contents[i].size());
        auto data = readAll(*archive, e, 1 << 16);
        ASSERT_TRUE(data) << data.error().text();
        EXPECT_TRUE(*data == contents[i]) << e.name;
    }
    // This header also asked for the encrypted and descriptor bits; of the three flags only UTF-8
    // may remain.
    EXPECT_EQ(archive->entries()[4].flags, zipFlagUTF8);

    std::ostringstream want;
    want << "bad=None\n";
    // A DOS date packs years since 1980, month and day into 7, 4 and 5 bits: 0x5A8E is 45, 4, 14,
    // or 2025-04-14. The time packs hour, minute and half seconds into 5, 6 and 5 bits: 0x6C21 is
    // 13, 33, 1, or 13:33:02. An unset date stays 0, which Python prints as month 0 and day 0.
    const char* dates[] = {"1980-01-01 00:00:00", "2025-04-14 13:33:02", "1980-00-00 00:00:00",
                           "1980-00-00 00:00:00", "1980-00-00 00:00:00", "2025-04-14 13:33:02"};
    // The lines must match the format of pythonListing exactly. std::hex stays in force on the
    // stream until std::dec, so only the attributes are printed in hexadecimal.
    for (std::size_t i = 0; i < headers.size(); ++i)
        want << headers[i].name << "|" << headers[i].method << "|" << dates[i] << "|" << std::hex
             << headers[i].externalAttributes << std::dec << "|" << sha256Hex(contents[i]) << "\n";
    EXPECT_EQ(runPython(pythonListing, path), want.str());
}

// The output may depend on the headers and contents alone. A clock time or the path of the target
// leaking into the file would make the two differ.
TEST(ZipWriter, WritesTheSameBytesTwice) {
    TempDir dir;
    const std::vector<ZipHeader> headers = {{.name = "a.xml"}, {.name = "b.bin", .method = zipStore}};
    const std::vector<std::string> contents = {sampleText(100000), noise(1000)};
    ASSERT_EQ(writeArchive(dir.file("1.zip"), headers, contents), std::nullopt);
    ASSERT_EQ(writeArchive(dir.file("2.zip"), headers, contents), std::nullopt);
    EXPECT_EQ(*readFile(dir.file("1.zip"), 1 << 20), *readFile(dir.file("2.zip"), 1 << 20));
}

TEST(ZipWriter, ManyEntriesUseZip64EndRecords) {
    if (kWindowsBuild) GTEST_SKIP() << "checked by Python's zipfile, which the Windows build cannot start";
    TempDir dir;
    const std::string path = dir.file("many.zip");
    // The plain end record counts entries in 16 bits, up to 65535, so 70000 does not fit and needs
    // the Zip64 records.
    constexpr std::size_t count = 70000;
    {
        // The block ends the lives of the writer and the descriptor before the file is read back.
        auto fd = createExclusive(path, 0644);
        ASSERT_TRUE(fd);
        ZipWriter writer(*fd, path);
        for (std::size_t i = 0; i < count; ++i) {
            auto out = writer.addEntry({.name = "e" + std::to_string(i), .method = zipStore});
            ASSERT_TRUE(out);
            ASSERT_EQ(out->write(std::to_string(i)), std::nullopt);
        }
        ASSERT_EQ(writer.close(), std::nullopt);
    }
    auto archive = ZipArchive::open(path);
    ASSERT_TRUE(archive) << archive.error().text();
    ASSERT_EQ(archive->entries().size(), count);
    // The content of each entry is its own number, so a wrong offset anywhere before the last
    // entry would show here as a different text or an error.
    EXPECT_EQ(*readAll(*archive, archive->entries()[count - 1]), std::to_string(count - 1));
    EXPECT_EQ(
        runPython("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); print(len(z.infolist()), z.read(\"e69999\"))",
                  path),
        "70000 b'69999'\n");
}

TEST(ZipWriter, OffsetsPastFourGiBUseZip64) {
    if (kWindowsBuild) GTEST_SKIP() << "NTFS writes out a hole unless the file is marked sparse: 4.5 GiB";
    TempDir dir;
    const std::string path = dir.file("far.zip");
    const std::string body = sampleText(10000);
    {
        auto fd = createExclusive(path, 0644);
        ASSERT_TRUE(fd);
        // A hole of 4.5 GiB (sparse, costs no disk) before the archive.
        ASSERT_EQ(static_cast<long long>(::lseek(fd->get(), static_cast<off_t>(9ll << 29), SEEK_SET)), 9ll << 29);
        // The writer is created after the seek, so the archive begins at the descriptor's
        // position, 9 * 2^29 = 4831838208. That is above 4294967295, the largest offset 32 bits
        // can hold, for the very first header already.
        ZipWriter writer(*fd, path);
        for (const char* name : {"a.xml", "b.xml"}) {
            auto out = writer.addEntry({.name = name});
            ASSERT_TRUE(out);
            ASSERT_EQ(out->write(body), std::nullopt);
        }
        // Room for Zip64 sizes in the local header, though the data is small.
        auto out = writer.addEntry({.name = "hinted.bin", .method = zipStore, .sizeHint = 5ull << 30});
        ASSERT_TRUE(out);
        // The hint is no promise: four bytes arrive where 5 GiB were announced, and the headers
        // must state the real size.
        ASSERT_EQ(out->write("tiny"), std::nullopt);
        ASSERT_EQ(writer.close(), std::nullopt);
    }
    auto archive = ZipArchive::open(path);
    ASSERT_TRUE(archive) << archive.error().text();
    ASSERT_EQ(archive->entries().size(), 3u);
    EXPECT_GT(archive->entries()[1].localHeaderOffset, 0xFFFFFFFFull);
    EXPECT_EQ(*readAll(*archive, archive->entries()[1]), body);
    EXPECT_EQ(*readAll(*archive, archive->entries()[2]), "tiny");
    // Python prints None when no CRC fails, followed by the length of each entry. This confirms
    // that another reader understands the 64-bit offsets too.
    EXPECT_EQ(runPython("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); print(z.testzip(), [len(z.read(n)) for "
                        "n in z.namelist()])",
                        path),
              "None [10000, 10000, 4]\n");
}

TEST(ZipWriter, EntryOverFourGiB) {
    if (!std::getenv("BLANDIFY_SLOW_TESTS")) GTEST_SKIP() << "set BLANDIFY_SLOW_TESTS=1 to write a 4.5 GiB entry";
    TempDir dir;
    const std::string path = dir.file("huge.zip");
    const std::uint64_t size = 9ull << 29;
    {
        auto fd = createExclusive(path, 0644);
        ASSERT_TRUE(fd);
        ZipWriter writer(*fd, path, 1);
        // The local header is written before the data, so the writer has to learn from the hint
        // that the sizes will need 64 bits. Without it, an entry of this size fails, as the next
        // test shows.
        auto out = writer.addEntry({.name = "zeros", .sizeHint = size});
        ASSERT_TRUE(out);
        const std::string chunk(1 << 20, '\0');
        // The size is an exact multiple of the chunk: 4608 writes of 1 MiB make 4.5 GiB.
        for (std::uint64_t done = 0; done < size; done += chunk.size()) ASSERT_EQ(out->write(chunk), std::nullopt);
        ASSERT_EQ(writer.close(), std::nullopt);
    }
    auto archive = ZipArchive::open(path);
    ASSERT_TRUE(archive) << archive.error().text();
    EXPECT_EQ(archive->entries()[0].uncompressedSize, size);
    // The limit equals the size of the entry, which is still allowed.
    auto verified = verifyZipEntry(*archive, archive->entries()[0], size);
    ASSERT_TRUE(verified) << verified.error().text();
    EXPECT_EQ(runPython("import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).testzip())", path), "None\n");
}

TEST(ZipWriter, LargeEntryWithoutRoomForZip64Fails) {
    if (!std::getenv("BLANDIFY_SLOW_TESTS")) GTEST_SKIP() << "set BLANDIFY_SLOW_TESTS=1 to stream 4 GiB";
    TempDir dir;
    auto fd = createExclusive(dir.file("x.zip"), 0644);
    ASSERT_TRUE(fd);
    ZipWriter writer(*fd, dir.file("x.zip"), 1);
    auto out = writer.addEntry({.name = "zeros"});
    ASSERT_TRUE(out);
    const std::string chunk(1 << 20, '\0');
    // 4096 chunks of 1 MiB make 4294967296 bytes, one more than a 32-bit size field can hold. The
    // writes themselves all succeed; only close, which ends the entry and knows its final size,
    // reports the problem.
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(out->write(chunk), std::nullopt);
    EXPECT_EQ(writer.close()->text(), zipErrNeedsZip64);
}

TEST(ZipWriter, MisuseGivesErrors) {
    TempDir dir;
    auto fd = createExclusive(dir.file("m.zip"), 0644);
    ASSERT_TRUE(fd);
    ZipWriter writer(*fd, dir.file("m.zip"));
    EXPECT_EQ(writer.addEntry({.name = "a", .method = 12}).error().text(), zipErrAlgorithm);
    // ZIP keeps the lengths of names and comments in 16 bits, so 70000 bytes cannot be recorded
    // and must be refused, not cut or wrapped.
    EXPECT_EQ(writer.addEntry({.name = std::string(70000, 'a')}).error().text(), zipErrNameTooLong);
    EXPECT_EQ(writer.addEntry({.name = "a", .comment = std::string(70000, 'c')}).error().text(), zipErrCommentTooLong);
    auto first = writer.addEntry({.name = "first"});
    ASSERT_TRUE(first);
    // Starting a second entry ends the first, whose handle still exists but must refuse further
    // data. Otherwise late bytes would land in the middle of the second entry.
    auto second = writer.addEntry({.name = "second"});
    ASSERT_TRUE(second);
    EXPECT_EQ(first->write("late")->text(), zipErrClosedEntry);
    EXPECT_EQ(writer.close(), std::nullopt);
    EXPECT_EQ(second->write("late")->text(), zipErrClosedEntry);
    // A second close is an error and not a silent success.
    EXPECT_EQ(writer.close()->text(), zipErrWriterClosed);
    EXPECT_EQ(writer.addEntry({.name = "after"}).error().text(), zipErrWriterClosed);

    // Refused headers wrote nothing: the archive holds the two entries only.
    auto archive = ZipArchive::open(dir.file("m.zip"));
    ASSERT_TRUE(archive) << archive.error().text();
    ASSERT_EQ(archive->entries().size(), 2u);
    // The late write left no trace: the first entry is valid and empty.
    EXPECT_EQ(*readAll(*archive, archive->entries()[0]), "");
}

// ---------------------------------------------------------------------------
// Verified verbatim copies

TEST(ZipCopy, CopiesTheCompressedBytesOfAVerifiedEntry) {
    TempDir dir;
    const std::string text = sampleText(200000);
    // A deflate stream made at level 9 differs from what level 6 would make;
    // the copy must keep it as it is, without the junk that follows it.
    std::string level9;
    {
        z_stream z{};
        // Negative window bits make zlib produce a raw deflate stream without its own header and
        // checksum, which is the form ZIP stores.
        deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_FILTERED);
        // deflateBound gives an upper limit for the output, so the single call with Z_FINISH has
        // room to complete the stream. The string is cut to the real length afterwards.
        level9.resize(deflateBound(&z, static_cast<uLong>(text.size())));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = static_cast<uInt>(text.size());
        z.next_out = reinterpret_cast<Bytef*>(level9.data());
        z.avail_out = static_cast<uInt>(level9.size());
        deflate(&z, Z_FINISH);
        level9.resize(z.total_out);
        deflateEnd(&z);
    }
    // Guards the test itself: if both streams were equal, a writer that compressed the text again
    // could not be told from one that copied it.
    ASSERT_NE(level9, deflateRaw(text));
    const std::string src =
        dir.write("src.zip", buildZip({{.name = "a.xml",
                                        .data = text,
                                        .raw = level9 + "hidden junk",
                                        .time = 0x1234,
                                        .date = 0x5A8E,
                                        .externalAttributes = 0x81A40000,
                                        .extra = std::string("\x0a\x00\x00\x00", 4),
                                        .comment = "c"},
                                       {.name = "b.bin", .data = "stored", .method = 0, .dataDescriptor = true}}));
    auto archive = ZipArchive::open(src);
    ASSERT_TRUE(archive);
    const std::string dst = dir.file("dst.zip");
    auto fd = createExclusive(dst, 0644);
    ASSERT_TRUE(fd);
    ZipWriter writer(*fd, dst);
    for (const ZipEntry& e : archive->entries()) {
        // Verification comes first for each entry and hands over the proof that copyVerified
        // needs. The limit of 1 MiB is well above the 200000 bytes of text.
        auto v = verifyZipEntry(*archive, e, 1 << 20);
        ASSERT_TRUE(v) << v.error().text();
        ASSERT_EQ(writer.copyVerified(headerFrom(e), *archive, *v), std::nullopt);
    }
    ASSERT_EQ(writer.close(), std::nullopt);

    auto copy = ZipArchive::open(dst);
    ASSERT_TRUE(copy) << copy.error().text();
    const ZipEntry& a = copy->entries()[0];
    // The copy counts only the deflate stream, so the bytes that followed it in the source are
    // gone from the size as well as from the file.
    EXPECT_EQ(a.compressedSize, level9.size());
    EXPECT_EQ(a.modified, (ZipTime{0x5A8E, 0x1234}));
    EXPECT_EQ(a.externalAttributes, 0x81A40000u);
    EXPECT_EQ(a.comment, "c");
    // Date, attributes and comment are carried over, the source's extra field is not.
    EXPECT_EQ(a.extra, "");
    EXPECT_EQ(copy->entries()[1].flags & zipFlagDataDescriptor, 0);
    EXPECT_EQ(*readAll(*copy, a), text);
    EXPECT_EQ(*readAll(*copy, copy->entries()[1]), "stored");
    // The raw bytes of the file are searched, since reading the entry back would show the same
    // text after a new compression and would not reveal leftover junk.
    const std::string bytes = *readFile(dst, 1 << 20);
    EXPECT_NE(bytes.find(level9), std::string::npos);
    EXPECT_EQ(bytes.find("hidden junk"), std::string::npos);
}

TEST(ZipCopy, RefusesWhatWasNotVerified) {
    TempDir dir;
    const std::string text = sampleText(5000);
    const std::string srcPath =
        dir.write("src.zip", buildZip({{.name = "a", .data = text}, {.name = "bad", .data = text, .crc = 1}}));
    auto archive = ZipArchive::open(srcPath);
    auto other = ZipArchive::open(dir.write("other.zip", buildZip({{.name = "a", .data = text}})));
    ASSERT_TRUE(archive && other);
    EXPECT_EQ(verifyZipEntry(*archive, archive->entries()[1], 1 << 20).error().text(), zipErrChecksum);
    // One byte below the real size is refused, and the exact size passes just below, so the limit
    // is inclusive.
    EXPECT_EQ(verifyZipEntry(*archive, archive->entries()[0], text.size() - 1).error().text(), zipErrSizeLimit);

    auto v = verifyZipEntry(*archive, archive->entries()[0], text.size());
    ASSERT_TRUE(v) << v.error().text();
    auto fd = createExclusive(dir.file("dst.zip"), 0644);
    ASSERT_TRUE(fd);
    ZipWriter writer(*fd, dir.file("dst.zip"));
    // The other archive has an entry with the same name and content, but a proof holds only for
    // the archive it was made from.
    EXPECT_EQ(writer.copyVerified(headerFrom(archive->entries()[0]), *other, *v)->text(), zipErrNotInArchive);
    ZipHeader stored = headerFrom(archive->entries()[0]);
    // The bytes are copied as they are, so a header that says "stored" over deflated data would
    // make the entry unreadable as what it claims to be.
    stored.method = zipStore;
    // The refusal before this one did not stick: the writer judges this call anew and gives a
    // different error, unlike after a failed write.
    EXPECT_EQ(writer.copyVerified(stored, *archive, *v)->text(), zipErrMethodChanged);
}

// A large entry read to its end once needs no second inflate to be copied;
// that proof never stands for stored bytes that differ, however alike the
// headers are.
TEST(ZipCopy, ProofOfALargeEntryServesOnlyTheSameBytes) {
    TempDir dir;
    ZipMemo memo;
    const std::string text = sampleText(3u << 20);
    const std::string good = buildZip({{.name = "big.xml", .data = text}});
    std::string bad = good;
    // Reads a 16-bit field, low byte first: the bytes 07 00 of the name length of "big.xml" give
    // 7.
    const auto u16 = [&](std::size_t at) { return static_cast<unsigned char>(good[at]) | static_cast<unsigned char>(good[at + 1]) << 8; };
    // The data begins after the 30 fixed bytes of the local header, the name and the extra field,
    // whose lengths stand at offsets 26 and 28. The flipped byte lies 5000 bytes into the data, so
    // sizes, CRC and names stay the same in both files.
    bad[30 + u16(26) + u16(28) + 5000] ^= 0x55;
    // Both archives share one memo, so a proof gained from the good file is within reach when the
    // bad one is verified.
    auto archive = ZipArchive::open(dir.write("good.zip", good), memo);
    auto changed = ZipArchive::open(dir.write("bad.zip", bad), memo);
    ASSERT_TRUE(archive && changed);
    // Must come before the verification below: reading the entry to its end is what puts the proof
    // into the memo.
    ASSERT_EQ(*readAll(*archive, archive->entries()[0], 65536), text);

    auto proven = verifyZipEntry(*archive, archive->entries()[0], 1u << 30);
    ASSERT_TRUE(proven) << proven.error().text();
    auto err = verifyZipEntry(*changed, changed->entries()[0], 1u << 30);
    ASSERT_FALSE(err) << "a damaged copy passed on the proof of the intact one";
    // Only the prefix is checked, because a changed byte in a deflate stream may show as corrupt
    // data, a wrong length or a wrong checksum.
    EXPECT_TRUE(err.error().text().starts_with("zip: ")) << err.error().text();
    // Opened without the memo, so this verification cannot lean on the earlier read. Its result
    // must equal the one that could.
    auto fresh = ZipArchive::open(dir.file("good.zip"));
    ASSERT_TRUE(fresh);
    auto cold = verifyZipEntry(*fresh, fresh->entries()[0], 1u << 30);
    ASSERT_TRUE(cold);
    EXPECT_EQ(std::tuple(proven->method(), proven->compressedSize(), proven->uncompressedSize(), proven->crc32()),
              std::tuple(cold->method(), cold->compressedSize(), cold->uncompressedSize(), cold->crc32()));

    const std::string dst = dir.file("dst.zip");
    auto fd = createExclusive(dst, 0644);
    ASSERT_TRUE(fd);
    ZipWriter writer(*fd, dst);
    ASSERT_EQ(writer.copyVerified(headerFrom(archive->entries()[0]), *archive, *proven), std::nullopt);
    ASSERT_EQ(writer.close(), std::nullopt);
    auto copy = ZipArchive::open(dst);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*readAll(*copy, copy->entries()[0], 65536), text);
}

TEST(ZipCopy, NoticesASourceChangedAfterVerification) {
    for (std::uint16_t method : {zipDeflate, zipStore}) {
        TempDir dir;
        const std::string srcPath =
            dir.write("src.zip", buildZip({{.name = "a", .data = sampleText(5000), .method = method}}));
        auto archive = ZipArchive::open(srcPath);
        ASSERT_TRUE(archive);
        auto v = verifyZipEntry(*archive, archive->entries()[0], 1 << 20);
        ASSERT_TRUE(v) << v.error().text();
        // The middle of the data: 30 fixed bytes of the local header, 1 for the name "a", then
        // half the compressed size.
        const std::uint64_t dataAt = 30 + 1 + v->compressedSize() / 2;
        {
            // Opening for both input and output keeps the file's content and changes it in place,
            // so the archive that is already open sees the new byte. The sample text contains no
            // "!", so the stored variant is certain to change.
            std::fstream rw(srcPath, std::ios::in | std::ios::out | std::ios::binary);
            rw.seekp(static_cast<std::streamoff>(dataAt));
            rw.write("!", 1);
            rw.flush();
            ASSERT_TRUE(rw.good());
        }
        auto fd = createExclusive(dir.file("dst.zip"), 0644);
        ASSERT_TRUE(fd);
        ZipWriter writer(*fd, dir.file("dst.zip"));
        // The proof was true when it was made, so copyVerified has to check the bytes again while
        // it copies them.
        const Status err = writer.copyVerified(headerFrom(archive->entries()[0]), *archive, *v);
        // The conditional turns a missing error into "", so an unnoticed change fails the
        // comparison instead of reading an empty Status.
        EXPECT_EQ(err ? err->text() : "", zipErrChecksum) << "method " << method;
        EXPECT_EQ(writer.close()->text(), zipErrChecksum) << "the writer stays failed";
    }
}

// ---------------------------------------------------------------------------
// The shared corpus: every package is listed and every entry read and
// checked; the intact ones also survive a verbatim copy read back by us and
// by Python.

std::vector<std::filesystem::path> corpusFiles(const std::string& root, const char* folder) {
    std::vector<std::filesystem::path> files;
    // Only the folder itself is searched, not its subfolders. A folder that does not exist makes
    // the iterator throw.
    for (const auto& f : std::filesystem::directory_iterator(std::filesystem::path(root) / folder))
        if (f.is_regular_file()) files.push_back(f.path());
    // The order of a directory listing is unspecified; sorting makes each run take the files in
    // the same order.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ZipCorpus, EveryPackageReadsAndCopies) {
    if (kWindowsBuild) GTEST_SKIP() << "checked by Python's zipfile, which the Windows build cannot start";
    // The macro also defines corpus, the root path used below.
    BLANDIFY_REQUIRE_CORPUS(corpus);
    TempDir dir;
    int copies = 0;
    for (const char* folder : {"docx", "xlsx", "pptx"}) {
        for (const auto& file : corpusFiles(corpus, folder)) {
            const std::string src = file.string();
            EXPECT_EQ(firstError(src), "") << src;
            auto archive = ZipArchive::open(src);
            // The expectation above has already failed for such a file, so the loop can go on with
            // the next package.
            if (!archive) continue;
            // The number runs on across the three folders, so no copy replaces another. The copies
            // stay in place, because the Python run at the end checks them together.
            const std::string dst = dir.file(std::to_string(copies++) + ".zip");
            auto fd = createExclusive(dst, 0644);
            ASSERT_TRUE(fd);
            ZipWriter writer(*fd, dst);
            for (const ZipEntry& e : archive->entries()) {
                auto v = verifyZipEntry(*archive, e, 1u << 30);
                ASSERT_TRUE(v) << src << ": " << e.name << ": " << v.error().text();
                ASSERT_EQ(writer.copyVerified(headerFrom(e), *archive, *v), std::nullopt) << src;
            }
            ASSERT_EQ(writer.close(), std::nullopt);
            auto copy = ZipArchive::open(dst);
            ASSERT_TRUE(copy) << copy.error().text();
            ASSERT_EQ(copy->entries().size(), archive->entries().size());
            // The copies were added in directory order, so equal positions belong together.
            // Compressed sizes are not compared, as a copy may be shorter when bytes followed the
            // deflate stream.
            for (std::size_t i = 0; i < copy->entries().size(); ++i) {
                const ZipEntry& a = archive->entries()[i];
                const ZipEntry& b = copy->entries()[i];
                EXPECT_EQ(b.name, a.name);
                EXPECT_EQ(b.crc32, a.crc32);
                EXPECT_EQ(b.uncompressedSize, a.uncompressedSize);
                EXPECT_EQ(b.modified, a.modified);
            }
            EXPECT_EQ(firstError(dst), "") << "copy of " << src;
        }
    }
    // One Python process checks all copies, which saves starting one for each package. It prints
    // only entries with a bad CRC, so the expected output is empty.
    EXPECT_EQ(runPython("import glob, sys, zipfile\n"
                        "for p in sorted(glob.glob(sys.argv[1] + \"/*.zip\")):\n"
                        "    bad = zipfile.ZipFile(p).testzip()\n"
                        "    if bad: print(p, bad)\n",
                        dir.path()),
              "");
}

TEST(ZipCorpus, HostilePackagesNeverCrash) {
    BLANDIFY_REQUIRE_CORPUS(corpus);
    // Counts the files by error text, with "read" standing for those without an error. Apart from
    // the PDF files, which must fail, no outcome is fixed for a single file.
    std::map<std::string, int> outcomes;
    for (const auto& file : corpusFiles(corpus, "hostile")) {
        const std::string err = firstError(file.string());
        outcomes[err.empty() ? "read" : err]++;
        if (file.extension() == ".pdf") {
            EXPECT_NE(err, "") << file;
        }
    }
    // Encrypted packages are compound files, and say so.
    EXPECT_GT(outcomes[std::string(zipErrLegacyOffice)], 0);
    // Some hostile packages are sound as ZIP archives, and this layer does not judge their
    // content. Had no file been read, the lookup would insert 0 and the check would fail.
    EXPECT_GT(outcomes["read"], 0);
}

}  // namespace
}  // namespace blandify
