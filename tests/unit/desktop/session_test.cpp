/*
 * Tests the registers a session keeps in memory: preview snapshots, result paths of the latest
 * run, restore records, and granted files and folders. Paths are compared in the cleaned, absolute
 * form that sessionKey gives, so different spellings reach the same entry. A snapshot serves
 * expectedFilesFor but does not by itself let a file be opened; isAllowedToOpen draws on grants,
 * results and restore records. The registers age differently: snapshots are evicted oldest first,
 * results are replaced by each run, and a restore record holds only while the backup's bytes stay
 * the same. The last test calls them from several threads at once.
 */
#include "desktop/session.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"
#include "util/hash.hpp"

namespace blandify::desktop {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

std::string cwd() { return fs::current_path().string(); }

// The defaults describe a file that qualifies for a snapshot, ready and with a digest, so a test
// spells out only the field it is about. The modification time is fixed so that it can be compared
// exactly after the round trip.
PreviewReport preview(const std::string& path, std::int64_t size = 1, FileStatus status = FileStatus::Ready,
                      std::string sha256 = "digest") {
    PreviewReport p;
    p.file.path = path;
    p.file.size = size;
    p.file.modTimeUnix = 1700000000000000000;
    p.file.sha256 = std::move(sha256);
    p.file.status = status;
    return p;
}

ProcessReport result(std::string output, std::string backup = "") {
    ProcessReport r;
    r.outputPath = std::move(output);
    r.backupPath = std::move(backup);
    return r;
}

std::string snapshotPath(int i) { return "/previewed/f" + std::to_string(i) + ".docx"; }

// The cleaning works on the text of the path. A step above the root is dropped, so /../z gives /z,
// while a relative path may climb out of the working directory, as ../up does. A trailing slash
// goes too, which lets a folder match with or without one.
TEST(SessionKey, CleanedThenAbsolute) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"a//b/../c", cwd() + "/a/c"},
        {"./x", cwd() + "/x"},
        {"/abs//./y/", "/abs/y"},
        {"/../z", "/z"},
        {"../up", fs::path(cwd()).parent_path().string() + "/up"},
        {"", cwd()},
    };
    for (const auto& c : cases) {
        auto key = sessionKey(c.in);
        ASSERT_TRUE(key) << c.in;
        EXPECT_EQ(*key, c.want) << c.in;
    }
}

TEST(ExpectedFilesFor, OneSnapshotPerPathSpelledAsRequested) {
    SessionRegisters session;
    session.rememberPreviewSnapshots({preview("./dir/a.docx", 10), preview(cwd() + "/b.pdf", 20)});
    // Three requests meet two snapshots: the first and third are spellings of one file. Each
    // request still gets its own entry, in request order, with the path as the caller wrote it and
    // not as the key or the preview had it.
    auto expected = session.expectedFilesFor({"dir//a.docx", "b.pdf", cwd() + "/dir/./a.docx"});
    ASSERT_TRUE(expected) << expected.error().text();
    ASSERT_EQ(expected->size(), 3u);
    EXPECT_EQ((*expected)[0].path, "dir//a.docx");
    EXPECT_EQ((*expected)[0].size, 10);
    EXPECT_EQ((*expected)[0].sha256, "digest");
    EXPECT_EQ((*expected)[0].modTimeUnix, 1700000000000000000);
    EXPECT_EQ((*expected)[1].path, "b.pdf");
    EXPECT_EQ((*expected)[1].size, 20);
    EXPECT_EQ((*expected)[2].path, cwd() + "/dir/./a.docx");

    // One path without a snapshot fails the whole request, even though b.pdf is known. The message
    // carries only the file's base name, not its folder.
    auto missing = session.expectedFilesFor({"b.pdf", "sub/report.docx"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "inspect report.docx again before processing");
}

TEST(RememberPreviewSnapshots, OnlyReadyPreviewsWithADigest) {
    SessionRegisters session;
    session.rememberPreviewSnapshots({preview("/p/error.docx", 1, FileStatus::Error),
                                      preview("/p/unsupported.docx", 1, FileStatus::Unsupported),
                                      preview("/p/nodigest.docx", 1, FileStatus::Ready, "")});
    // The open check would fail for a Ready preview as well, since previews grant nothing; the
    // refusal by expectedFilesFor is what shows that no snapshot was stored.
    for (const char* path : {"/p/error.docx", "/p/unsupported.docx", "/p/nodigest.docx"}) {
        EXPECT_FALSE(session.expectedFilesFor({path})) << path;
        EXPECT_FALSE(session.isAllowedToOpen(path)) << path;
    }
}

TEST(RememberPreviewSnapshots, EveryFileOfTheLatestPreviewIsKeptThenTheOldestGoFirst) {
    SessionRegisters session;
    const std::size_t keep = SessionRegisters::maxPreviewSnapshots;
    // One preview of more files than the register keeps besides: all stay,
    // so a selection of any size can be cleaned.
    std::vector<PreviewReport> selection;
    std::vector<std::string> paths;
    // Ten more than the cap, in one call. Eviction must spare what the current call brings, or
    // expectedFilesFor would refuse part of the selection just shown.
    for (std::size_t i = 0; i < keep + 10; ++i) {
        selection.push_back(preview(snapshotPath(static_cast<int>(i))));
        paths.push_back(snapshotPath(static_cast<int>(i)));
    }
    session.rememberPreviewSnapshots(selection);
    auto all = session.expectedFilesFor(paths);
    ASSERT_TRUE(all) << all.error().text();
    EXPECT_EQ(all->size(), keep + 10);

    // A refresh makes a file the youngest and updates it; the next calls
    // bring the register back to its size, oldest first.
    session.rememberPreviewSnapshots({preview(snapshotPath(0), 99)});
    auto refreshed = session.expectedFilesFor({snapshotPath(0)});
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->front().size, 99);
    // The refresh left keep + 10 entries with f0 now the youngest, so the ten oldest, f1 to f10,
    // were dropped. What remains is f11 up to f(keep + 9), which is keep - 1 entries, and f0:
    // exactly keep.
    for (int i = 1; i <= 10; ++i) EXPECT_FALSE(session.expectedFilesFor({snapshotPath(i)})) << i;
    EXPECT_TRUE(session.expectedFilesFor({snapshotPath(11)}));

    // The register is full, so one new file pushes out exactly one old one. That is f11 and not
    // f0, because the refresh moved f0 behind it in age.
    session.rememberPreviewSnapshots({preview(snapshotPath(static_cast<int>(keep + 10)))});
    auto evicted = session.expectedFilesFor({snapshotPath(11)});
    ASSERT_FALSE(evicted);
    EXPECT_EQ(evicted.error().text(), "inspect f11.docx again before processing");
    EXPECT_FALSE(session.isAllowedToOpen(snapshotPath(11)));
    EXPECT_TRUE(session.expectedFilesFor({snapshotPath(0), snapshotPath(12)}));
}

TEST(RememberRecentResultPaths, EveryOutputAndBackupOfTheLatestRun) {
    SessionRegisters session;
    std::vector<ProcessReport> results;
    // 300 results with a backup each make 600 paths from one run, and none of them may be dropped.
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        results.push_back(result("/out/r" + n + ".docx", "/in/r" + n + ".docx.bak"));
    }
    session.rememberRecentResultPaths(results);
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_TRUE(session.isAllowedToOpen("/out/r" + n + ".docx")) << i;
        EXPECT_TRUE(session.isAllowedToOpen("/in/r" + n + ".docx.bak")) << i;
    }

    session.rememberRecentResultPaths({result("/out/next.docx")});
    EXPECT_TRUE(session.isAllowedToOpen("/out/next.docx"));
    EXPECT_FALSE(session.isAllowedToOpen("/out/r0.docx"));  // the earlier run is forgotten
}

TEST(IsAllowedToOpen, OnlyWhatThePersonChoseOrThisSessionWrote) {
    TempDir dir;
    const std::string stranger = dir.write("stranger.docx", "x");
    const std::string chosen = dir.write("chosen.docx", "x");
    const std::string previewed = dir.write("previewed.docx", "x");  // by a page that was never given it
    // Only the path is built here and no file is written: a restore must be able to name an
    // original that is gone, so the open check cannot depend on the file existing.
    const std::string original = dir.file("original.docx");  // deleted since its backup was made
    const std::string backup = dir.write("original.docx.bak", "backup");
    const std::string first = dir.write("first.blandified.docx", "x");
    const std::string second = dir.write("second.blandified.docx", "x");

    SessionRegisters session;
    EXPECT_FALSE(session.isAllowedToOpen(stranger));
    // Granted under another spelling than the one asked for below, so the match has to go through
    // the cleaned key.
    session.grantFiles({dir.path() + "/./chosen.docx"});
    session.rememberPreviewSnapshots({preview(previewed)});
    session.rememberRestoreBackup(original, backup);
    session.rememberRecentResultPaths({result(first)});
    // Each path is allowed for its own reason: chosen by the grant, original and backup by the
    // restore record, first by the latest results.
    for (const auto& path : {chosen, original, backup, first}) EXPECT_TRUE(session.isAllowedToOpen(path)) << path;
    for (const auto& path : {stranger, previewed}) EXPECT_FALSE(session.isAllowedToOpen(path)) << path;
    // The second spelling of chosen.docx counts as granted, so the search goes on to the stranger
    // and returns it as the caller wrote it. When every path is granted the result is empty.
    EXPECT_EQ(session.firstNotGranted({chosen, dir.path() + "//chosen.docx", stranger}), stranger);
    EXPECT_FALSE(session.firstNotGranted({chosen}));
    // A folder is granted as a folder only: nothing inside it becomes a file to open.
    session.grantFolder(dir.path() + "/out/");
    EXPECT_TRUE(session.isGrantedFolder(dir.path() + "/out"));
    EXPECT_FALSE(session.isGrantedFolder(dir.path()));
    EXPECT_FALSE(session.isAllowedToOpen(dir.path() + "/out/a.docx"));
    EXPECT_FALSE(session.isGranted(""));

    // A new run replaces the result set, so first loses its only reason to be allowed, while the
    // restore record is kept elsewhere and survives.
    session.rememberRecentResultPaths({result(second)});
    EXPECT_FALSE(session.isAllowedToOpen(first));
    EXPECT_TRUE(session.isAllowedToOpen(second));
    EXPECT_TRUE(session.isAllowedToOpen(backup));  // still a recorded backup
}

TEST(RestoreRecords, KnownWhileTheBackupIsUnchanged) {
    TempDir dir;
    const std::string original = dir.file("a.docx");
    const std::string backup = dir.write("a.docx.bak", "backup");
    SessionRegisters session;
    session.rememberRestoreBackup(original, dir.file("missing.bak"));  // cannot be hashed: not recorded
    EXPECT_FALSE(session.isAllowedToOpen(original));
    session.rememberRestoreBackup(original, backup);
    EXPECT_TRUE(session.isKnownRestoreBackup(original, backup));
    EXPECT_TRUE(session.isKnownRestoreBackup(dir.path() + "//./a.docx", backup));
    // The bytes equal the recorded ones, but the record belongs to a path as well as a digest, so
    // a copy under another name is unknown.
    EXPECT_FALSE(session.isKnownRestoreBackup(original, dir.write("a.docx.bak-2", "backup")));
    auto record = session.restoreRecordFor(original, backup);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->backupPath, backup);
    EXPECT_EQ(record->sha256, sha256Hex("backup"));
    // The record itself is unchanged; the check hashes the file again and finds another digest.
    dir.write("a.docx.bak", "edited");
    EXPECT_FALSE(session.isKnownRestoreBackup(original, backup));
}

// Two overwrite cleans of one file: each result restores from its own
// backup, the first one's bringing back the true original.
TEST(RestoreRecords, EachBackupOfAnOriginalIsKept) {
    TempDir dir;
    const std::string original = dir.file("a.docx");
    const std::string first = dir.write("a.docx.bak", "the original");
    const std::string second = dir.write("a.docx.bak-2", "the first clean");
    SessionRegisters session;
    session.rememberRestoreBackup(original, first);
    session.rememberRestoreBackup(original, second);
    EXPECT_TRUE(session.isKnownRestoreBackup(original, first));
    EXPECT_TRUE(session.isKnownRestoreBackup(original, second));
    // Asked for after second was recorded, to show that the lookup goes by the pair of original
    // and backup and does not return the newest record of the original.
    auto record = session.restoreRecordFor(original, first);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->sha256, sha256Hex("the original"));
    EXPECT_TRUE(session.isAllowedToOpen(first));
    EXPECT_TRUE(session.isAllowedToOpen(second));

    // Recorded again, a backup replaces its own record, not the other.
    dir.write("a.docx.bak-2", "cleaned again");
    // Without this call the new bytes would no longer match the digest taken earlier, and the
    // backup would be unknown.
    session.rememberRestoreBackup(original, second);
    EXPECT_TRUE(session.isKnownRestoreBackup(original, second));
    EXPECT_TRUE(session.isKnownRestoreBackup(original, first));
}

// Several windows' worth of calls at once on one set of registers: previews
// recorded and asked for, result sets replaced, backups recorded and
// checked, paths checked for opening. The ThreadSanitizer build runs this to
// catch a register touched outside its lock; each thread also checks that
// what it reads back is whole.
TEST(Concurrency, SessionRegistersUnderOverlappingCalls) {
    TempDir dir;
    constexpr int threads = 6;
    constexpr int rounds = 40;
    std::vector<std::string> backups;
    for (int t = 0; t < threads; ++t)
        backups.push_back(dir.write("t" + std::to_string(t) + ".docx.bak", "backup " + std::to_string(t)));

    SessionRegisters session;
    // Holds each worker until all six have arrived, so that the rounds overlap instead of running
    // one thread after another.
    std::latch start(threads);
    std::vector<std::thread> workers;
    // Sized before the threads start, and each worker writes only its own element, so the counts
    // need no lock. They are read after the joins.
    std::vector<int> failures(threads, 0);
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference and outlives the workers, which are joined before the test ends.
        workers.emplace_back([&, t] {
            const std::string tag = std::to_string(t);
            const std::string original = dir.file("t" + tag + ".docx");
            start.arrive_and_wait();
            for (int r = 0; r < rounds; ++r) {
                const std::string mine = "/t" + tag + "/f" + std::to_string(r) + ".docx";
                session.rememberPreviewSnapshots({preview(mine, r), preview("/shared.docx", r)});
                auto expected = session.expectedFilesFor({mine, "/shared.docx"});
                // Only the size of this thread's own file is compared. Another thread may have
                // refreshed /shared.docx in between, so any round number could be there.
                if (!expected || expected->size() != 2 || (*expected)[0].size != r) ++failures[t];
                // Each thread replaces the others' results, so nothing can be expected of an
                // output path afterwards. The backup below stays allowed because its restore
                // record is independent of the results.
                session.rememberRecentResultPaths({result("/out/" + tag + "-" + std::to_string(r))});
                session.rememberRestoreBackup(original, backups[static_cast<std::size_t>(t)]);
                if (!session.isKnownRestoreBackup(original, backups[static_cast<std::size_t>(t)])) ++failures[t];
                if (!session.isAllowedToOpen(backups[static_cast<std::size_t>(t)])) ++failures[t];
                session.grantFiles({mine});
                session.grantFolder("/t" + tag);
                if (!session.isAllowedToOpen(mine) || !session.isGrantedFolder("/t" + tag)) ++failures[t];
                (void)session.isAllowedToOpen("/out/0-0");
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures, std::vector<int>(threads, 0));
    // 6 threads x 40 rounds of 2 snapshots, one shared: 241 keys, under the cap.
    EXPECT_TRUE(session.expectedFilesFor({"/t0/f0.docx", "/t5/f39.docx", "/shared.docx"}));
}

}  // namespace
}  // namespace blandify::desktop
