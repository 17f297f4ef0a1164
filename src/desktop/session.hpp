// What this window's session remembers about paths, and the checks that
// read it.
//
// Paths from the page are untrusted: the page may only name files the
// person chose through the window itself (drops, the file dialog, the files
// given at launch, the sample) or that this session wrote, and folders the
// folder dialog returned. All
// three registers are keyed by session keys (the path cleaned lexically,
// then made absolute) and compared as exact text. Each register has its own
// lock; no member holds two at once, and no file is read or hashed while a
// lock is held. Nothing here is persisted.
#pragma once

#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/records.hpp"
#include "util/error.hpp"

namespace blandify::desktop {

// cleanPath, then absolute against the current working folder.
Result<std::string> sessionKey(const std::string& path);

struct RestoreBackupRecord {
    std::string backupPath;  // session key
    std::string sha256;
};

class SessionRegisters {
public:
    // Snapshots kept beyond those of the latest preview, which are all kept
    // whatever their number: a selection of any size can be cleaned.
    static constexpr std::size_t maxPreviewSnapshots = 4096;

    // Records a FileExpectation for each ready preview that has a digest.
    // The keys of this call become the youngest; past maxPreviewSnapshots
    // (or this call's own number, when larger) the oldest are forgotten.
    void rememberPreviewSnapshots(const std::vector<PreviewReport>& previews);

    // One expectation per path, in order, with Path as requested here (the
    // snapshot may be stored under another spelling of the same key). A path
    // with no snapshot fails with "inspect <last element> again before
    // processing".
    Result<std::vector<FileExpectation>> expectedFilesFor(const std::vector<std::string>& paths) const;

    // Replaces the recent set with every output and backup path of results.
    void rememberRecentResultPaths(const std::vector<ProcessReport>& results);

    // Hashes backup now and remembers it for original, beside any backup of
    // original recorded before (each overwrite's result restores from its
    // own backup); silent on failure.
    void rememberRestoreBackup(const std::string& original, const std::string& backup);

    // Whether backup is the one recorded for original and still has the
    // recorded digest (the file is hashed now, outside the lock).
    bool isKnownRestoreBackup(const std::string& original, const std::string& backup) const;

    // A copy of the record for original when backup is the one recorded for
    // it; reads no file. A restore compares the recorded digest with the
    // bytes it actually holds in memory.
    std::optional<RestoreBackupRecord> restoreRecordFor(const std::string& original, const std::string& backup) const;

    // Files chosen natively or written by this session; only these may be
    // inspected, previewed, cleaned, opened or revealed.
    void grantFiles(const std::vector<std::string>& paths);
    bool isGranted(const std::string& path) const;
    // The first path of paths that is not granted, if any.
    std::optional<std::string> firstNotGranted(const std::vector<std::string>& paths) const;

    // Folders the folder dialog returned in this run.
    void grantFolder(const std::string& folder);
    bool isGrantedFolder(const std::string& folder) const;

    // Whether an (already cleaned) path belongs to this session: granted, a
    // recorded backup or its original, or an output or backup of the latest
    // processing run.
    bool isAllowedToOpen(const std::string& path) const;

private:
    mutable std::mutex restoreMu_;
    std::map<std::string, std::vector<RestoreBackupRecord>> restoreBackups_;  // by original
    mutable std::mutex previewMu_;
    std::map<std::string, FileExpectation> previewSnapshots_;
    std::list<std::string> previewOrder_;  // oldest first
    std::map<std::string, std::list<std::string>::iterator> previewPlace_;
    mutable std::mutex recentMu_;
    std::set<std::string> recentResultPaths_;
    mutable std::mutex grantMu_;
    std::set<std::string> grantedFiles_;
    std::set<std::string> grantedFolders_;
};

}  // namespace blandify::desktop
