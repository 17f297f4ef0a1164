/*
 * Checks where cleaned output goes and how the original is kept. The first tests cover the parts:
 * free names for outputs and backups, and copyFile, which refuses to replace a file. The
 * PlaceOutput tests then cover the whole step, which either returns the paths for the writer or
 * returns nothing and puts the reason into the ProcessReport.
 */
#include "engine/placement.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"
#include "util/files.hpp"
#include "util/temp_files.hpp"
#include "util/paths.hpp"
#include "util/platform.hpp"

namespace blandify {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Folder iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OutputPathInDir, FreeNamesBesideOrInAFolder) {
    TempDir dir;
    auto report = dir.write("report.docx", "x");
    // An empty folder argument means beside the source, and the suffix goes before the extension.
    EXPECT_EQ(outputPathInDir(report, ""), dir.file("report.blandified.docx"));
    dir.write("report.blandified.docx", "");
    dir.write("report.blandified-2.docx", "");
    // A folder of blanks counts as none given. The plain name and "-2" are both taken, so the
    // count moves on to 3.
    EXPECT_EQ(outputPathInDir(report, "  "), dir.file("report.blandified-3.docx"));
    EXPECT_EQ(outputPathInDir(dir.write("notes", ""), ""), dir.file("notes.blandified"));
    EXPECT_EQ(outputPathInDir("a/b.pdf", " out "), std::string(" out ") + pathSeparator() + "b.blandified.pdf");  // used untrimmed
    // A bare file name stays bare, with no folder or separator put in front.
    EXPECT_EQ(outputPathInDir("report.docx", ""), "report.blandified.docx");
}

TEST(UniqueOutputPath, NumbersOnlyWhenTaken) {
    TempDir dir;
    EXPECT_EQ(uniqueOutputPath(dir.file("out.docx")), dir.file("out.docx"));
    dir.write("out.docx", "");
    // Numbering starts at 2 and goes before the extension, or at the end when there is none.
    EXPECT_EQ(uniqueOutputPath(dir.file("out.docx")), dir.file("out-2.docx"));
    dir.write("out", "");
    EXPECT_EQ(uniqueOutputPath(dir.file("out")), dir.file("out-2"));
}

TEST(BackupPathFor, NumberedWhenTaken) {
    TempDir dir;
    auto a = dir.write("a.pdf", "x");
    EXPECT_EQ(backupPathFor(a), a + ".bak");
    dir.write("a.pdf.bak", "");
    // The number follows ".bak" here, unlike in uniqueOutputPath: a.pdf gives a.pdf.bak-2, not
    // a.pdf-2.bak.
    EXPECT_EQ(backupPathFor(a), a + ".bak-2");
}

TEST(CopyFile, VerifiedCopyKeepsModeAndNeverReplaces) {
    TempDir dir;
    auto src = dir.write("src.docx", std::string(300000, 'z'));
    ::chmod(src.c_str(), 0640);
    // copyFile returns an error or nothing, so a false result is success.
    ASSERT_FALSE(copyFile(src, dir.file("copy.bak")));
    EXPECT_EQ(*readFile(dir.file("copy.bak"), 1 << 20), std::string(300000, 'z'));
    if (!kWindowsBuild) {  // which has no such bits
        EXPECT_EQ(statPath(dir.file("copy.bak"))->mode & 0777, 0640u);
    }
    // A taken destination is an error and keeps its content. The listing below also shows that
    // neither the good nor the refused copy left a temporary in the folder.
    auto taken = dir.write("taken.bak", "keep");
    auto err = copyFile(src, taken);
    ASSERT_TRUE(err);
    EXPECT_EQ(*readFile(taken, 100), "keep");
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"copy.bak", "src.docx", "taken.bak"}));
    EXPECT_TRUE(registeredTemporaries().empty());
}

TEST(CopyFile, MissingSourceAndFolderSource) {
    TempDir dir;
    // The operation in the text tells how far the copy got: a missing source fails at stat, while
    // a folder gets past that and fails at read.
    EXPECT_EQ(copyFile(dir.file("gone"), dir.file("x"))->text(), "stat " + dir.file("gone") + ": no such file or directory");
    fs::create_directory(dir.file("d.docx"));
    EXPECT_EQ(copyFile(dir.file("d.docx"), dir.file("x"))->text(), "read " + dir.file("d.docx") + ": is a directory");
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"d.docx"});
}

// The extension is .docx whatever the path, so the test that covers PDFs passes that choice to
// placeOutput as an argument of its own.
FileReport reportFor(const std::string& path) {
    FileReport r;
    r.path = path;
    r.extension = ".docx";
    return r;
}

TEST(PlaceOutput, CopyModeReservesATemporaryBesideTheOutput) {
    TempDir dir;
    auto src = dir.write("a.docx", "x");
    BatchRequest req;
    req.paths = std::vector<std::string>{src};
    // Neither "out" nor "nested" exists yet, so both levels have to be created.
    req.outputDir = dir.file("out/nested");
    ProcessReport result;
    auto p = placeOutput(reportFor(src), req, false, result);
    ASSERT_TRUE(p) << result.error;
    EXPECT_EQ(p->finalPath, dir.file("out/nested/a.blandified.docx"));
    // rfind from position 0 can match only at the start, which makes this a prefix test. The
    // characters between the prefix and ".tmp" are left open.
    EXPECT_EQ(p->destination.rfind(dir.file("out/nested/.a.blandified.docx.blandify-"), 0), 0u) << p->destination;
    EXPECT_TRUE(p->destination.ends_with(".tmp"));
    EXPECT_FALSE(fs::exists(p->destination));  // reserved, then handed to the writer
    EXPECT_EQ(statPath(dir.file("out"))->mode & 0777, 0755u);
    // No writer takes the temporary over here. Left registered, it would show up in tests that
    // expect registeredTemporaries to be empty.
    unregisterTemporary(p->destination);
}

TEST(PlaceOutput, FolderCreationFailure) {
    TempDir dir;
    auto src = dir.write("a.docx", "x");
    // A plain file stands where the path needs a folder, so creating "file/sub" fails whatever the
    // user's rights.
    dir.write("file", "");
    BatchRequest req;
    req.paths = std::vector<std::string>{src};
    req.outputDir = dir.file("file/sub");
    ProcessReport result;
    EXPECT_FALSE(placeOutput(reportFor(src), req, false, result));
    EXPECT_EQ(result.status, ResultStatus::Error);
    EXPECT_EQ(result.message, "Could not write output file");
    EXPECT_EQ(result.error, "mkdir " + dir.file("file/sub") + ": not a directory");
    EXPECT_EQ(result.nextAction, "Check folder permissions or choose another output folder.");
}

TEST(PlaceOutput, OverwriteMakesAVerifiedBackup) {
    TempDir dir;
    auto src = dir.write("a.docx", "content");
    BatchRequest req;
    // With overwrite and no output folder the final path is the source itself, and the backup is
    // already on disk when placeOutput returns.
    req.overwrite = true;
    ProcessReport result;
    auto p = placeOutput(reportFor(src), req, false, result);
    ASSERT_TRUE(p) << result.error;
    EXPECT_EQ(result.backupPath, src + ".bak");
    EXPECT_EQ(*readFile(src + ".bak", 100), "content");
    EXPECT_EQ(p->finalPath, src);
    EXPECT_TRUE(p->overwrite);
    unregisterTemporary(p->destination);
}

TEST(PlaceOutput, EmptyOriginalFailsTheBackupCheckWithEachWording) {
    for (bool pdf : {false, true}) {
        TempDir dir;
        // An empty original yields an empty backup, and that alone stops the overwrite. The PDF
        // and Office branches differ only in the error text.
        auto src = dir.write(pdf ? "a.pdf" : "a.docx", "");
        BatchRequest req;
        req.overwrite = true;
        ProcessReport result;
        EXPECT_FALSE(placeOutput(reportFor(src), req, pdf, result));
        EXPECT_EQ(result.message, "Backup check failed");
        EXPECT_EQ(result.error, pdf ? "backup did not match source size" : "backup file is empty");
        EXPECT_EQ(result.nextAction, "Use copy mode or choose a folder where backups can be created.");
        // The path stays in the report although the file it names has been removed, as the listing
        // shows.
        EXPECT_EQ(result.backupPath, src + ".bak");
        EXPECT_EQ(listing(dir.path()).size(), 1u);  // the backup was removed
    }
}

}  // namespace
}  // namespace blandify
