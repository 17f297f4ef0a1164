#include "desktop/drops.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "support/temp_dir.hpp"

namespace blandify::desktop {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// TempDir's folder with its own links resolved, as accepted paths come out.
std::string resolvedFolder(const TempDir& dir) { return fs::canonical(dir.path()).string(); }

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(FilterDropPaths, EachItemAcceptedOrRefusedInDropOrder) {
    TempDir dir;
    const std::string real = resolvedFolder(dir);
    dir.write("a.docx", "x");
    dir.write("REPORT.PDF", "x");
    dir.write("notes.txt", "x");
    dir.write("sub/deck.pptx", "x");
    fs::create_directory(dir.file("folder.docx"));
    fs::create_symlink(dir.file("a.docx"), dir.file("link-to-docx"));
    fs::create_symlink(dir.file("notes.txt"), dir.file("x.docx"));
    fs::create_symlink(dir.file("sub"), dir.file("sublink"));
    fs::create_symlink(dir.file("gone.docx"), dir.file("dangling.docx"));

    const auto split = filterDropPaths({
        dir.file("a.docx"),
        dir.file("REPORT.PDF"),
        dir.file("link-to-docx"),              // accepted as what it names
        dir.file("sublink//./deck.pptx/"),     // a link inside the path, and untidy spelling
        dir.file("x.docx"),                    // named like a document, names a text file
        dir.file("notes.txt"),
        dir.file("folder.docx"),
        dir.file("vanished.docx"),
        dir.file("dangling.docx"),
        dir.file("sub/../a.docx"),             // cleaned before anything is resolved
    });
    EXPECT_EQ(split.accepted, (std::vector<std::string>{real + "/a.docx", real + "/REPORT.PDF", real + "/a.docx",
                                                        real + "/sub/deck.pptx", real + "/a.docx"}));
    EXPECT_EQ(split.rejected, (std::vector<RejectedDrop>{
                                  {dir.file("x.docx"), "unsupported file type"},
                                  {dir.file("notes.txt"), "unsupported file type"},
                                  {dir.file("folder.docx"), "folders are not supported"},
                                  {dir.file("vanished.docx"), "file could not be read"},
                                  {dir.file("dangling.docx"), "file could not be read"},
                              }));
}

// A folder of a thousand documents is an ordinary drop; past the limit
// the rest is counted and said, never examined.
TEST(FilterDropPaths, ThousandsAreTakenAndWhatIsLeftOutIsCounted) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 1000; ++i) paths.push_back(dir.write("d" + std::to_string(i) + ".docx", "x"));
    EXPECT_EQ(filterDropPaths(paths).accepted.size(), 1000u);

    paths.assign(maxDropFiles + 44, dir.file("missing.docx"));
    paths[maxDropFiles - 1] = dir.file("d0.docx");
    paths[maxDropFiles] = dir.file("d1.docx");  // past the limit: not examined, only counted
    const auto split = filterDropPaths(paths);
    EXPECT_EQ(split.accepted, std::vector<std::string>{dir.file("d0.docx")});
    ASSERT_EQ(split.rejected.size(), maxDropFiles);
    EXPECT_EQ(split.rejected.back(),
              (RejectedDrop{"+ 44 more files", "at most 10000 files are taken from one drop; drop the rest separately"}));
    EXPECT_EQ(toJson(split.rejected.back()).dump(),
              R"({"path":"+ 44 more files","reason":"at most 10000 files are taken from one drop; drop the rest separately"})");
}

TEST(FilterDropPaths, RefusedPathsAreShownSafely) {
    const std::string longName = "/gone/x" + repeat("\xC3\xA9", 2494) + ".docx";  // 5000 bytes
    const auto split = filterDropPaths({"/gone/a\u202Eb.docx", longName});
    ASSERT_EQ(split.rejected.size(), 2u);
    EXPECT_EQ(split.rejected[0].path, "/gone/ab.docx");
    // "/gone/x" is 7 bytes, so the cut at 1024 splits an "é"; it goes whole.
    EXPECT_EQ(split.rejected[1].path, "/gone/x" + repeat("\xC3\xA9", 508));
}

TEST(SanitizeDropPath, CutsAndFilters) {
    const std::string euros = repeat("\xE2\x82\xAC", 400);  // 1200 bytes
    struct Case {
        std::string in, want;
    } cases[] = {
        {"plain/a.docx", "plain/a.docx"},
        // Every zero-width and direction control goes; their neighbours stay.
        {"a\u200Bb\u200Fc\u202Ad\u202Ee\u2066f\u2069g", "abcdefg"},
        {"a\u200Ab\u2010c\u2029d\u202Fe\u2065f\u206Ag", "a\u200Ab\u2010c\u2029d\u202Fe\u2065f\u206Ag"},
        {"a\xFF" "b", "a\uFFFD" "b"},
        {"x\xE2\x82", "x\uFFFD\uFFFD"},                  // a truncated character, byte by byte
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},          // an encoded surrogate is not a character
        {"\xC0\xAF", "\uFFFD\uFFFD"},                    // nor is an overlong "/"
        // 1024 bytes exactly are not cut; invalid bytes in them are replaced.
        {repeat("a", 1023) + "\xFF", repeat("a", 1023) + "\uFFFD"},
        // "ab" then euros: 1022 bytes, the next euro straddles the cut.
        {"ab" + euros, "ab" + repeat("\xE2\x82\xAC", 340)},
        {"abc" + euros, "abc" + repeat("\xE2\x82\xAC", 340)},
        // A bad byte early in a long text is replaced like any other; the
        // cut still never splits a character.
        {"ok\xFF" + repeat("a", 2000), "ok\uFFFD" + repeat("a", 1021)},
        {"\xFF" + repeat("a", 1021) + euros, "\uFFFD" + repeat("a", 1021)},
        {repeat("a", 1020) + "\xF0\x9F\x98\x80" + "z", repeat("a", 1020) + "\xF0\x9F\x98\x80"},
        {repeat("a", 1021) + "\xF0\x9F\x98\x80", repeat("a", 1021)},
        {repeat("\u202E", 400), ""},
    };
    for (const auto& c : cases) {
        const std::string got = sanitizeDropPath(c.in);
        EXPECT_EQ(got, c.want) << c.in.substr(0, 40);
        // The cut is made on the bytes as dropped; each invalid one then
        // shows as a three-byte U+FFFD.
        if (c.in.size() > 1024 && got.find("\uFFFD") == std::string::npos) {
            EXPECT_LE(got.size(), 1024u);
        }
    }
}

TEST(IsAcceptedDropExtension, FourTypesInAnyCase) {
    for (const char* yes : {"a.pdf", "a.PDF", "dir.x/a.Docx", "a.b.pptx", "a.XLSX", ".docx"})
        EXPECT_TRUE(isAcceptedDropExtension(yes)) << yes;
    for (const char* no : {"a.doc", "a.pdf.txt", "a", "pdf", "a.docx/b", "a.docx.", "a.pdfx"})
        EXPECT_FALSE(isAcceptedDropExtension(no)) << no;
}

}  // namespace
}  // namespace blandify::desktop
