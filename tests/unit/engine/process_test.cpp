/*
 * Exercises the ways a clean can end without output: expected file states that no longer match the
 * disk, a batch refused as a whole, a cancelled batch, and single reports that end as skipped or
 * error. Reports come from inspectPath or are filled in by hand, then go to processOne with the
 * same ZipMemo. The batch tests count the entries in their folder afterwards to show that nothing
 * was written.
 */
#include "engine/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "engine/inspect.hpp"
#include "engine/ooxml/zip.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace blandify {
namespace {

using testing::TempDir;

BatchRequest requestFor(std::vector<std::string> paths) {
    BatchRequest r;
    r.paths = std::move(paths);
    return r;
}

TEST(ValidateExpectedFiles, RefusesMissingChangedAndFolderPaths) {
    TempDir dir;
    auto a = dir.write("a.docx", "one");
    auto expected = currentFileExpectation(a);
    ASSERT_TRUE(expected);
    EXPECT_EQ(expected->size, 3);

    auto req = requestFor({a});
    EXPECT_FALSE(validateExpectedFiles(req));  // nothing expected, nothing checked
    req.expectedFiles = {*expected};
    EXPECT_FALSE(validateExpectedFiles(req));

    auto b = dir.write("b.docx", "two");
    // Once there are expectations, a requested path without one is refused. Here a still matches,
    // and b alone causes the error.
    req.paths->push_back(b);
    EXPECT_EQ(validateExpectedFiles(req)->text(), "file " + b + " must be previewed again before processing");

    req.paths = std::vector<std::string>{a};
    // The bytes and the size of 3 stay as they were. Only the modification time moves, and that
    // alone counts as a change.
    ASSERT_FALSE(setModificationTime(a, 1704067200000000000));
    EXPECT_EQ(validateExpectedFiles(req)->text(), "file " + a + " changed after preview; inspect it again before cleaning");

    std::filesystem::create_directory(dir.file("d.docx"));
    auto folderReq = requestFor({dir.file("d.docx")});
    // Zero size and time are no real state of the folder, but the error is about the path being a
    // folder and not about a change, so that check comes first.
    folderReq.expectedFiles = {FileExpectation{dir.file("d.docx"), 0, 0, ""}};
    EXPECT_EQ(validateExpectedFiles(folderReq)->text(), "verify file state for " + dir.file("d.docx") + ": path is a folder");
}

TEST(ValidateExpectedFiles, PathsAreComparedCleaned) {
    TempDir dir;
    auto a = dir.write("a.docx", "one");
    // The request spells the file with "//./" and the expectation with "/sub/..", so the two match
    // only after cleaning. No folder named sub exists, so the cleaning must not depend on it being
    // there.
    auto req = requestFor({dir.path() + "//./a.docx"});
    auto e = *currentFileExpectation(a);
    e.path = dir.path() + "/sub/../a.docx";
    req.expectedFiles = {e};
    EXPECT_FALSE(validateExpectedFiles(req));
}

TEST(ProcessBatch, RequestLevelRefusalsWriteNothing) {
    TempDir dir;
    auto a = dir.write("a.docx", "x");
    auto personal = requestFor({a});
    // The name is left unset. The refusal comes back as the error of the whole batch, not as a
    // result for a.docx.
    personal.preset = "personal";
    EXPECT_EQ(ProcessBatch(personal).error().text(),
              "personal preset requires a name; supply --name or set a default in Settings");
    auto overwrite = requestFor({a});
    overwrite.overwrite = true;
    overwrite.outputPath = dir.file("o.docx");
    EXPECT_EQ(ProcessBatch(overwrite).error().text(),
              "overwrite mode cannot be combined with output path or output folder");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ProcessBatch, ACancelBeforeTheStartWritesNothingAndEveryFileIsCounted) {
    TempDir dir;
    std::vector<std::string> paths{dir.write("a.docx", "x"), dir.write("b.pdf", "y")};
    // The flag is already set when ProcessBatch is called, so neither file may be started.
    std::atomic<bool> cancel{true};
    std::mutex mu;
    std::vector<std::pair<std::size_t, std::size_t>> counts;
    ProcessControl control;
    control.cancel = &cancel;
    // The lock here and the sort further down let the check hold whichever thread makes the call
    // and in whatever order the calls arrive.
    control.onFileDone = [&](std::size_t done, std::size_t total) {
        std::lock_guard lock(mu);
        counts.push_back({done, total});
    };
    auto results = ProcessBatch(requestFor(paths), control);
    ASSERT_TRUE(results) << results.error().text();
    ASSERT_EQ(results->size(), 2u);
    for (const auto& r : *results) {
        EXPECT_EQ(r.status, ResultStatus::Skipped);
        EXPECT_EQ(r.message, "Not cleaned: the clean was cancelled before this file");
        EXPECT_TRUE(r.outputPath.empty());
    }
    // Results keep the order of the requested paths, so index 1 belongs to b.pdf.
    EXPECT_EQ((*results)[1].file.path, paths[1]);
    std::sort(counts.begin(), counts.end());
    // Skipped files count as done too: with two files the callback sees 1 of 2 and 2 of 2.
    EXPECT_EQ(counts, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(ProcessOne, OutcomesThatWriteNothing) {
    TempDir dir;
    ZipMemo memo;
    auto txt = dir.write("notes.txt", "x");
    auto unsupported = processOne(inspectPath(txt, memo), requestFor({txt}), memo);
    EXPECT_EQ(unsupported.status, ResultStatus::Skipped);
    EXPECT_EQ(unsupported.message, "Needs attention");
    EXPECT_EQ(unsupported.error, "Only .pptx, .docx, .xlsx, and .pdf files are supported.");
    EXPECT_EQ(unsupported.nextAction, "Choose a PowerPoint, Word, Excel, or PDF file.");
    // The list of changes is absent here, which is different from a list that is present and
    // empty.
    EXPECT_FALSE(unsupported.changes.has_value());

    // The report is built by hand and no e.pdf is on disk, so the outcome follows from the
    // report's error text. Its status is Error, yet the result is only Skipped.
    FileReport encrypted;
    encrypted.path = dir.file("e.pdf");
    encrypted.extension = ".pdf";
    encrypted.status = FileStatus::Error;
    encrypted.error = "parse PDF: encrypted PDF cannot be inspected without a password";
    auto protectedPdf = processOne(encrypted, {}, memo);
    EXPECT_EQ(protectedPdf.status, ResultStatus::Skipped);
    EXPECT_EQ(protectedPdf.message, "This PDF is protected");
    EXPECT_EQ(protectedPdf.error,
              "Encrypted PDFs cannot be inspected without a password and are never rewritten by Blandify.");

    // Nothing was ever written at this path, so the failure starts in inspection and stays an
    // Error, unlike the protected PDF above.
    auto missing = processOne(inspectPath(dir.file("gone.docx"), memo), {}, memo);
    EXPECT_EQ(missing.status, ResultStatus::Error);
    EXPECT_EQ(missing.message, "Needs attention");
    EXPECT_EQ(missing.nextAction, "Check that the file still exists and that you have permission to read it.");
}

// A PDF that cannot be read is not a protected one because of its folder's name.
TEST(ProcessOne, AnUnreadablePDFInAFolderNamedEncryptedNeedsAttention) {
    TempDir dir;
    auto path = dir.file("encrypted-backups/a.pdf");
    // This makes a.pdf itself a folder, so reading it fails. The word "encrypted" then appears in
    // the error only as part of the path.
    std::filesystem::create_directories(path);
    ZipMemo memo;
    auto r = processOne(inspectPath(path, memo), requestFor({path}), memo);
    EXPECT_EQ(r.status, ResultStatus::Error);
    EXPECT_EQ(r.message, "Needs attention");
    EXPECT_EQ(r.error, "read " + path + ": is a directory");
}

}  // namespace
}  // namespace blandify
