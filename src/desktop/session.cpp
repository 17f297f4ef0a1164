/*
 * Remembers, in memory, which paths the session has previewed, backed up, written or been granted,
 * and answers later checks from that. Paths are turned into keys by sessionKey before a lock is
 * taken, so two spellings of one path meet in the same entry. Previews must be recorded before
 * expectedFilesFor can answer for their files, and a backup before restoreRecordFor can find it.
 * When no key can be made, recording skips the path and the yes-or-no checks answer false;
 * expectedFilesFor passes the error on.
 */
#include "desktop/session.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

#include "util/files.hpp"
#include "util/hash.hpp"
#include "util/paths.hpp"

namespace blandify::desktop {
namespace {

Result<std::string> currentFolder() {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) return fail(osError("getcwd", "", errno));
    return std::string(buf);
}

// Both keys, or the first error.
Result<std::pair<std::string, std::string>> restoreKeys(const std::string& original, const std::string& backup) {
    auto originalKey = sessionKey(original);
    if (!originalKey) return fail(originalKey.error());
    auto backupKey = sessionKey(backup);
    if (!backupKey) return fail(backupKey.error());
    return std::pair{*originalKey, *backupKey};
}

}  // namespace

// An absolute path never asks for the working folder, so it gets a key even when getcwd would
// fail. A relative one depends on the folder at the time of the call: "a.docx" gives another key
// after a change of folder.
Result<std::string> sessionKey(const std::string& path) {
    std::string cleaned = cleanPath(path);
    if (isAbsolutePath(cleaned)) return cleaned;
    auto cwd = currentFolder();
    if (!cwd) return fail(cwd.error());
    return joinPath(*cwd, cleaned);
}

void SessionRegisters::rememberPreviewSnapshots(const std::vector<PreviewReport>& previews) {
    // Keys are computed first, so the lock covers only the register, and the
    // whole list still lands at once for a concurrent expectedFilesFor.
    std::vector<std::pair<std::string, FileExpectation>> snapshots;
    for (const auto& preview : previews) {
        const FileReport& file = preview.file;
        if (file.status != FileStatus::Ready || file.sha256.empty()) continue;
        auto key = sessionKey(file.path);
        if (!key) continue;
        snapshots.emplace_back(*key, FileExpectation{file.path, file.size, file.modTimeUnix, file.sha256});
    }
    // With 4096 snapshots held and 10 new paths, keep is 4096 and the 10 oldest go; a single call
    // with 5000 keeps 5000.
    const std::size_t keep = std::max(maxPreviewSnapshots, snapshots.size());
    std::lock_guard lock(previewMu_);
    for (auto& [key, expectation] : snapshots) {
        // Splicing moves the list node without invalidating its iterator, so the one stored in
        // previewPlace_ stays good. A path listed twice in one call ends with its last snapshot.
        if (auto place = previewPlace_.find(key); place != previewPlace_.end())
            previewOrder_.splice(previewOrder_.end(), previewOrder_, place->second);
        else
            previewPlace_[key] = previewOrder_.insert(previewOrder_.end(), key);
        previewSnapshots_[key] = std::move(expectation);
    }
    // This call's keys are the youngest, so none of them goes here.
    while (previewSnapshots_.size() > keep && !previewOrder_.empty()) {
        // The front of the list is the key for both erases, so it is popped last. The three
        // containers must always hold the same keys.
        previewSnapshots_.erase(previewOrder_.front());
        previewPlace_.erase(previewOrder_.front());
        previewOrder_.pop_front();
    }
}

Result<std::vector<FileExpectation>> SessionRegisters::expectedFilesFor(const std::vector<std::string>& paths) const {
    std::vector<std::string> keys;
    keys.reserve(paths.size());
    for (const auto& path : paths) {
        auto key = sessionKey(path);
        if (!key) return fail(key.error());
        keys.push_back(std::move(*key));
    }
    std::vector<FileExpectation> expected;
    expected.reserve(paths.size());
    // One lock spans all the lookups, so the answers come from one state of the register. A single
    // missing snapshot fails the whole request; no partial list is returned.
    std::lock_guard lock(previewMu_);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto it = previewSnapshots_.find(keys[i]);
        if (it == previewSnapshots_.end()) return fail("inspect " + baseName(paths[i]) + " again before processing");
        // A copy, so the new path below leaves the register as it was and the same files can be
        // asked for again.
        FileExpectation e = it->second;
        // The snapshot keeps the spelling of its preview; the engine matches
        // an expectation to the request's path by that path's own cleaning,
        // so "./a.docx" previewed and "a.docx" processed must not miss.
        e.path = paths[i];
        expected.push_back(std::move(e));
    }
    return expected;
}

void SessionRegisters::rememberRecentResultPaths(const std::vector<ProcessReport>& results) {
    std::set<std::string> recent;
    auto add = [&](const std::string& path) {
        if (path.empty()) return;
        if (auto key = sessionKey(path)) recent.insert(std::move(*key));
    };
    for (const auto& result : results) {
        add(result.outputPath);
        add(result.backupPath);
    }
    std::lock_guard lock(recentMu_);
    // Replaced, not merged: paths of an earlier run drop out, and an empty result list clears the
    // set.
    recentResultPaths_ = std::move(recent);
}

void SessionRegisters::rememberRestoreBackup(const std::string& original, const std::string& backup) {
    auto keys = restoreKeys(original, backup);
    if (!keys) return;
    auto digest = sha256File(keys->second);
    if (!digest) return;
    std::lock_guard lock(restoreMu_);
    // The entry is created only once the digest is in hand. A key here is enough for
    // isAllowedToOpen to accept the original, so a failed hash must not leave an empty one.
    auto& records = restoreBackups_[keys->first];
    // Recording the same backup again replaces its digest, while "a.docx.bak" and "a.docx.bak-1"
    // stay side by side.
    std::erase_if(records, [&](const RestoreBackupRecord& r) { return r.backupPath == keys->second; });
    records.push_back(RestoreBackupRecord{keys->second, std::move(*digest)});
}

std::optional<RestoreBackupRecord> SessionRegisters::restoreRecordFor(const std::string& original,
                                                                      const std::string& backup) const {
    auto keys = restoreKeys(original, backup);
    if (!keys) return std::nullopt;
    std::lock_guard lock(restoreMu_);
    auto it = restoreBackups_.find(keys->first);
    if (it == restoreBackups_.end()) return std::nullopt;
    for (const auto& record : it->second)
        if (record.backupPath == keys->second) return record;
    return std::nullopt;
}

bool SessionRegisters::isKnownRestoreBackup(const std::string& original, const std::string& backup) const {
    auto record = restoreRecordFor(original, backup);  // the lock is released here, before the file is read
    if (!record) return false;
    auto digest = sha256File(record->backupPath);
    // A backup that can no longer be read counts as unknown, just like one whose content changed.
    return digest && *digest == record->sha256;
}

void SessionRegisters::grantFiles(const std::vector<std::string>& paths) {
    std::vector<std::string> keys;
    for (const auto& path : paths)
        if (auto key = sessionKey(path); key && !path.empty()) keys.push_back(std::move(*key));
    std::lock_guard lock(grantMu_);
    // Grants add up over calls, and duplicates collapse in the set.
    grantedFiles_.insert(keys.begin(), keys.end());
}

bool SessionRegisters::isGranted(const std::string& path) const {
    auto key = sessionKey(path);
    if (!key || path.empty()) return false;
    std::lock_guard lock(grantMu_);
    return grantedFiles_.contains(*key);
}

// An empty string in the list is returned as a value holding "", so callers must test whether
// there is a value, not whether the text is empty. An empty list gives no value.
std::optional<std::string> SessionRegisters::firstNotGranted(const std::vector<std::string>& paths) const {
    for (const auto& path : paths)
        if (!isGranted(path)) return path;
    return std::nullopt;
}

void SessionRegisters::grantFolder(const std::string& folder) {
    auto key = sessionKey(folder);
    if (!key || folder.empty()) return;
    std::lock_guard lock(grantMu_);
    grantedFolders_.insert(std::move(*key));
}

bool SessionRegisters::isGrantedFolder(const std::string& folder) const {
    auto key = sessionKey(folder);
    if (!key || folder.empty()) return false;
    std::lock_guard lock(grantMu_);
    // Exact match only: a grant for "/home/a" covers neither "/home/a/b" nor, in isGranted, the
    // files inside.
    return grantedFolders_.contains(*key);
}

bool SessionRegisters::isAllowedToOpen(const std::string& path) const {
    auto key = sessionKey(path);
    if (!key) return false;
    // isGranted takes and releases grantMu_ itself, so it runs before the other locks are taken.
    if (isGranted(*key)) return true;
    {
        std::lock_guard lock(restoreMu_);
        // The map is keyed by original, so an original is found directly while a backup needs the
        // scan below. Digests are not compared here: a backup that changed may still be opened,
        // though not restored.
        if (restoreBackups_.contains(*key)) return true;
        for (const auto& [original, records] : restoreBackups_)
            for (const auto& record : records)
                if (record.backupPath == *key) return true;
    }
    std::lock_guard lock(recentMu_);
    return recentResultPaths_.contains(*key);
}

}  // namespace blandify::desktop
