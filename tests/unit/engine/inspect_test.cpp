/*
 * Follows inspection from a list of paths to finished reports. InspectPaths tidies and
 * deduplicates the paths, and inspectPath takes one path through stat, the type lookup by
 * extension and the reading of the content. How far a file gets decides which report members are
 * filled. finishInspection turns the fields found, or an error, into summary and risk, and
 * friendlyNextAction picks advice from an error's wording. Error texts are compared exactly in
 * several tests, path included, so they are part of what callers can rely on.
 */
#include "engine/inspect.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/ooxml/zip.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"
#include "util/paths.hpp"

namespace blandify {
namespace {

using testing::TempDir;

// The 16 hex digits are 8 bytes of the digest. The ID comes from the string passed in; the test
// creates no file of that name.
TEST(StableID, FirstEightBytesOfSHA1) { EXPECT_EQ(stableID("report.docx"), "2fbab59f26f09138"); }

// Extensions are compared as given: callers lower-case them first.
TEST(SupportedTypes, ExtensionsAndTheirTypes) {
    // An empty type stands for an unsupported extension, so both functions have to agree on each
    // row. The leading dot is required: "docx" is refused.
    const std::pair<std::string, std::string> cases[] = {
        {".pptx", "PowerPoint"}, {".docx", "Word"}, {".xlsx", "Excel"}, {".pdf", "PDF"},
        {".PDF", ""},            {".doc", ""},      {"docx", ""},       {"", ""},
    };
    for (const auto& [extension, type] : cases) {
        EXPECT_EQ(typeForExtension(extension), type) << extension;
        EXPECT_EQ(isSupportedExtension(extension), !type.empty()) << extension;
    }
}

TEST(InspectPaths, CleansAndCollapsesDuplicates) {
    TempDir dir;
    // The working directory belongs to the whole process, so it is saved here and put back before
    // the assertions. A failing ASSERT returns at once and would otherwise leave later tests in a
    // folder that is gone.
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto reports = InspectPaths({"a.docx", "./a.docx", "a.docx", "b//c.txt"});
    std::filesystem::current_path(previous);
    // Three spellings of a.docx collapse into one report at the place of the first, and "b//c.txt"
    // loses its doubled separator. None of these files exist, yet each remaining path still gets a
    // report.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].path, "a.docx");
    EXPECT_EQ(reports[1].path, std::string("b") + pathSeparator() + "c.txt");
    EXPECT_EQ(reports[1].name, "c.txt");
}

TEST(InspectPath, MissingFile) {
    ZipMemo memo;
    TempDir dir;
    auto r = inspectPath(dir.file("gone.docx"), memo);
    EXPECT_EQ(r.status, FileStatus::Error);
    EXPECT_EQ(r.displayStatus, "Couldn\u2019t read this file");
    // The type stays empty despite the .docx ending, because the failure comes at stat, before the
    // type is set.
    EXPECT_EQ(r.type, "");
    EXPECT_EQ(r.size, 0);
    EXPECT_EQ(r.error, "stat " + dir.file("gone.docx") + ": no such file or directory");
    EXPECT_EQ(r.nextAction, "Check that the file still exists and that you have permission to read it.");
    EXPECT_FALSE(r.fields.has_value());
}

TEST(InspectPath, UnsupportedFilesCarrySizeAndTimeButNoDigest) {
    ZipMemo memo;
    TempDir dir;
    for (const char* name : {"archive.tar.gz", "noext"}) {
        auto path = dir.write(name, "abc");
        auto r = inspectPath(path, memo);
        EXPECT_EQ(r.status, FileStatus::Unsupported);
        EXPECT_EQ(r.displayStatus, "Unsupported file type");
        EXPECT_EQ(r.summary, "Only .pptx, .docx, .xlsx, and .pdf files are supported.");
        EXPECT_EQ(r.nextAction, "Choose a PowerPoint, Word, Excel, or PDF file.");
        // Only the last suffix counts, so "archive.tar.gz" gives ".gz", and a name without a dot
        // gives an empty extension.
        EXPECT_EQ(r.extension, std::string(name) == "noext" ? "" : ".gz");
        EXPECT_EQ(r.size, 3);
        EXPECT_GT(r.modTimeUnix, 0);
        EXPECT_EQ(r.sha256, "");
    }
}

TEST(InspectPath, ModTimeIsInNanoseconds) {
    ZipMemo memo;
    TempDir dir;
    auto path = dir.write("a.txt", "");
    // The call returns an error on failure, so false means success. The time is a whole number of
    // seconds, which also survives on a file system that stores no finer fraction.
    ASSERT_FALSE(setModificationTime(path, 1704067200000000000));
    EXPECT_EQ(inspectPath(path, memo).modTimeUnix, 1704067200000000000);
}

// A folder passes stat and gets its type from its name, so the failure first shows when the
// content is read. That is why the type is "Word" here but empty for a missing file.
TEST(InspectPath, FolderWithSupportedExtensionIsAReadError) {
    ZipMemo memo;
    TempDir dir;
    std::filesystem::create_directory(dir.file("old.docx"));
    auto r = inspectPath(dir.file("old.docx"), memo);
    EXPECT_EQ(r.status, FileStatus::Error);
    EXPECT_EQ(r.type, "Word");
    EXPECT_EQ(r.error, "read " + dir.file("old.docx") + ": is a directory");
    EXPECT_EQ(r.nextAction, "Check that the file still exists and that you have permission to read it.");
}

TEST(InspectPath, UpperCaseExtensionIsReadAsPDF) {
    ZipMemo memo;
    TempDir dir;
    auto r = inspectPath(dir.write("Report.PDF", "not a pdf"), memo);
    // The extension is lower-cased before the type lookup, which would refuse ".PDF" as written.
    EXPECT_EQ(r.extension, ".pdf");
    EXPECT_EQ(r.type, "PDF");
    EXPECT_EQ(r.status, FileStatus::Error);
    EXPECT_TRUE(r.error.starts_with("parse PDF: ")) << r.error;
    EXPECT_EQ(r.nextAction, "Try opening it in a PDF app and saving a fresh copy.");
    // The digest, 32 bytes as 64 hex digits, is present even though parsing failed, unlike for an
    // unsupported file.
    EXPECT_EQ(r.sha256.size(), 64u);
}

TEST(FinishInspection, Summaries) {
    auto f = [](std::string key, std::string value) {
        return MetadataField{.section = "Core", .key = std::move(key), .value = std::move(value)};
    };
    FileReport base;
    base.status = FileStatus::Ready;
    auto none = finishInspection(base, {}, std::nullopt);
    EXPECT_EQ(none.summary, "No obvious metadata found");
    EXPECT_EQ(none.risk.level, "Clean");
    EXPECT_EQ(none.suspicious, std::vector<std::string>{});
    auto five = finishInspection(
        base, {f("Title", "a"), f("Subject", "LibreOffice"), f("Keywords", "libreoffice 7"), f("Author", "x"), f("Creator", "y")},
        std::nullopt);
    // Traces are counted by distinct term: Subject and Keywords both match libreoffice and make
    // one.
    EXPECT_EQ(five.summary, "5 metadata fields, 1 suspicious trace(s)");
    auto plain = finishInspection(base, {f("Title", "a")}, std::nullopt);
    EXPECT_EQ(plain.summary, "1 metadata fields, no obvious generator traces");
    // An error discards the fields handed in with it. The risk level is left empty instead of
    // "Clean", so an unreadable file is not shown as one without metadata.
    auto err = finishInspection(base, {f("Title", "a")}, Error("zip: not a valid zip file"));
    EXPECT_EQ(err.status, FileStatus::Error);
    EXPECT_EQ(err.summary, "");
    EXPECT_FALSE(err.fields.has_value());
    EXPECT_EQ(err.risk.level, "");
}

// The advice depends on words in the message: permission, then the PDF or the zip and Office
// wording, with general advice when none of them occurs.
TEST(FriendlyNextAction, ChosenByWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"open a.docx: permission denied", "Check folder permissions or choose another output folder."},
        {"parse PDF: malformed PDF (x)", "Try opening it in a PDF app and saving a fresh copy."},
        {"zip: not a valid zip file", "Try opening it in Office and saving a fresh copy."},
        {"open Office package: x", "Try opening it in Office and saving a fresh copy."},
        {"something else", "Try opening the file in its normal app and saving a fresh copy."},
    };
    for (auto [text, want] : cases) EXPECT_EQ(friendlyNextAction(Error(text)), want) << text;
}

// Words in a file or folder name are not the reason for a fault.
TEST(FriendlyNextAction, NeverChosenByWordsInAPath) {
    // atPath keeps the path apart from the reason, while text added by wrap does count. In the
    // second case the folder "permissions" is ignored and "open Office package" decides; in the
    // third, "parse PDF" wins over a folder named "office".
    const std::pair<Error, const char*> cases[] = {
        {atPath("read", "/srv/pdf-office-zip/a.docx", Error("input/output error")),
         "Try opening the file in its normal app and saving a fresh copy."},
        {wrap("open Office package", atPath("open", "/srv/permissions/a.docx", Error("no such file or directory"))),
         "Try opening it in Office and saving a fresh copy."},
        {wrap("parse PDF", atPath("read", "/srv/office/a.pdf", Error("EOF"))),
         "Try opening it in a PDF app and saving a fresh copy."},
    };
    for (const auto& [err, want] : cases) EXPECT_EQ(friendlyNextAction(err), want) << err.text();
}

}  // namespace
}  // namespace blandify
