/*
 * Tests how a backup goes back over its original: the two validators alone, then RestoreBackup as
 * a whole. The pair check looks at names and file kinds, the session must hold a record matching
 * the backup's present bytes, and those bytes must open as the type the original's name gives. The
 * fixture shares one temporary folder and one SessionRegisters between these steps, and a backup
 * must be on disk before it is recorded.
 */
#include "desktop/restore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "support/office_package.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace blandify::desktop {
namespace {

using testing::OfficePackage;
using testing::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A failed stat gives 07777, which no real result can equal because those are masked to 0777, so a
// missing file fails the comparison.
mode_t permissions(const std::string& path) {
    auto info = statPath(path);
    return info ? static_cast<mode_t>(info->mode & 0777) : mode_t{07777};
}

std::string contents(const std::string& path) {
    auto bytes = readFile(path, 1 << 20);
    return bytes ? *bytes : "<unreadable>";
}

// The message tells which check answered: other/report.docx.bak has the right name and only the
// wrong folder, notes.txt a matching backup and only the wrong type. The rows for linked.docx,
// empty.docx, dirbackup.docx and gone.docx have no original on disk, yet the complaint is about
// the backup, so a missing original is no reason to refuse.
TEST(ValidateRestorePair, ShapeChecksInOrder) {
    TempDir dir;
    const std::string report = dir.write("report.docx", "x");
    dir.write("report.docx.bak", "backup");
    dir.write("report.docx.bak-3", "backup");
    dir.write("report.docx.backup", "backup");
    dir.write("Report.docx.bak", "backup");
    dir.write("other/report.docx.bak", "backup");
    dir.write("notes.txt", "x");
    dir.write("notes.txt.bak", "backup");
    dir.write("empty.docx.bak", "");
    fs::create_directory(dir.file("folder.docx"));
    dir.write("folder.docx.bak", "backup");
    // Both links lead to good files, so a check that followed them would find nothing wrong.
    fs::create_symlink(report, dir.file("link.docx"));
    dir.write("link.docx.bak", "backup");
    fs::create_symlink(dir.file("report.docx.bak"), dir.file("linked.docx.bak"));
    fs::create_directory(dir.file("dirbackup.docx.bak"));
    const std::string d = dir.path() + "/";

    struct Case {
        std::string original, backup, want;
    } cases[] = {
        {d + "report.docx", d + "report.docx.bak", ""},
        {d + "report.docx", d + "report.docx.bak-3", ""},
        {d + "deleted.docx", d + "report.docx.bak", "backup does not match the original file"},
        {d + "report.docx", d + "report.docx.backup", "backup does not match the original file"},
        {d + "report.docx", d + "Report.docx.bak", "backup does not match the original file"},
        {d + "report.docx", d + "report.docx", "backup does not match the original file"},
        {d + "report.docx", d + "other/report.docx.bak", "backup must be beside the original"},
        {d + "notes.txt", d + "notes.txt.bak", "restore only supports .pptx, .docx, .xlsx, and .pdf files"},
        {"", d + "report.docx.bak", "restore paths are required"},
        {d + "report.docx", "", "restore paths are required"},
        {d + "folder.docx", d + "folder.docx.bak", "original path is a folder"},
        {d + "link.docx", d + "link.docx.bak", "original path cannot be a symlink"},
        {d + "linked.docx", d + "linked.docx.bak", "backup path cannot be a symlink"},
        {d + "empty.docx", d + "empty.docx.bak", "backup is not a readable file"},
        {d + "dirbackup.docx", d + "dirbackup.docx.bak", "backup is not a readable file"},
        {d + "gone.docx", d + "gone.docx.bak", "lstat " + d + "gone.docx.bak: no such file or directory"},
    };
    for (const auto& c : cases) {
        auto err = validateRestorePair(c.original, c.backup);
        EXPECT_EQ(err ? err->text() : "", c.want) << c.original << " " << c.backup;
    }
}

class RestoreBackupTest : public ::testing::Test {
protected:
    TempDir dir;
    SessionRegisters session;
    // These come after dir because members are initialised in declaration order and both paths are
    // built from it.
    const std::string original = dir.file("report.docx");
    const std::string backup = dir.file("report.docx.bak");
    const std::string document = OfficePackage().build();

    // A backup of the original recorded by the session, as processing
    // records it.
    void recordBackup(std::string_view bytes) {
        // The file goes first: recording hashes the backup, and one that cannot be read is not
        // recorded. A later write of other bytes to the same path makes the record stale.
        dir.write("report.docx.bak", bytes);
        session.rememberRestoreBackup(original, backup);
    }
};

TEST_F(RestoreBackupTest, WritesTheBackupOverAnExistingOriginalKeepingItsMode) {
    recordBackup(document);
    dir.write("report.docx", "cleaned");
    // 0640 differs from the 0600 given when no original exists, so finding it again shows that the
    // mode came from the file being replaced.
    ASSERT_EQ(::chmod(original.c_str(), 0640), 0);
    // The record is found by the cleaned path, so the extra //./ must make no difference.
    auto err = RestoreBackup(session, dir.path() + "//./report.docx", backup);
    ASSERT_FALSE(err) << err->text();
    EXPECT_EQ(contents(original), document);
    EXPECT_EQ(permissions(original), 0640u);
    // The backup and its record stay: the same restore works again.
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"report.docx", "report.docx.bak"}));
    err = RestoreBackup(session, original, backup);
    EXPECT_FALSE(err) << err->text();
}

TEST_F(RestoreBackupTest, ADeletedOriginalComesBackOwnerOnly) {
    recordBackup(document);
    // The backup gets 0644 so that a copy of its mode could not pass for the expected 0600.
    ASSERT_EQ(::chmod(backup.c_str(), 0644), 0);
    auto err = RestoreBackup(session, original, backup);
    ASSERT_FALSE(err) << err->text();
    EXPECT_EQ(contents(original), document);
    EXPECT_EQ(permissions(original), 0600u);
}

TEST_F(RestoreBackupTest, RefusedUnlessThisSessionMadeTheBackupAsItIs) {
    // Written without recordBackup: names and content are in order and only the session's record
    // is lacking.
    dir.write("report.docx", "cleaned");
    dir.write("report.docx.bak", document);
    auto unknown = RestoreBackup(session, original, backup);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->text(), "backup is not available for restore in this session");

    // From here the backup is recorded. The next refusal is for a path without a record, the one
    // after it for a recorded path whose bytes no longer give the recorded digest.
    recordBackup(document);
    dir.write("report.docx.bak-2", document);  // same bytes, but not the recorded backup
    auto other = RestoreBackup(session, original, dir.file("report.docx.bak-2"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->text(), "backup is not available for restore in this session");

    dir.write("report.docx.bak", document + "edited");
    auto edited = RestoreBackup(session, original, backup);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->text(), "backup is not available for restore in this session");
    EXPECT_EQ(contents(original), "cleaned");
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"report.docx", "report.docx.bak", "report.docx.bak-2"}));
}

TEST_F(RestoreBackupTest, ContentThatIsNotADocumentIsRefused) {
    dir.write("report.docx", "cleaned");
    // Recording these bytes gets the request past the session check, so the refusal comes from
    // opening the content.
    recordBackup("this is not a zip archive");
    auto err = RestoreBackup(session, original, backup);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text(), "backup content failed validation: open Office package: zip: not a valid zip file");
    EXPECT_EQ(contents(original), "cleaned");
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"report.docx", "report.docx.bak"}));
}

TEST(ValidateRestoreContent, InspectedAsTheOriginalsTypeAndCleanedUp) {
    TempDir dir;
    const std::string document = OfficePackage().build();
    struct Case {
        std::string original;
        std::string content;
        std::string want;
    } cases[] = {
        {dir.file("a.docx"), document, ""},
        {dir.file("A.DOCX"), document, ""},  // the extension as written still names the type
        {dir.file("a.pdf"), document,
         "backup content failed validation: parse PDF: malformed PDF (unable to find trailer dictionary while "
         "recovering damaged file)"},
        {dir.file("a.docx"), "x", "backup content failed validation: open Office package: zip: not a valid zip file"},
    };
    // The same bytes pass under a .docx name and fail under .pdf, so the name picks how they are
    // read. None of the originals exist, and their folder must stay empty after success and
    // failure alike.
    for (const auto& c : cases) {
        auto err = validateRestoreContent(c.original, c.content);
        EXPECT_EQ(err ? err->text() : "", c.want) << c.original;
        EXPECT_TRUE(listing(dir.path()).empty()) << c.original;
    }
}

}  // namespace
}  // namespace blandify::desktop
