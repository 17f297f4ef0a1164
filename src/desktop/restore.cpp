#include "desktop/restore.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "desktop/drops.hpp"
#include "engine/inspect.hpp"
#include "util/files.hpp"
#include "util/hash.hpp"
#include "util/paths.hpp"
#include "util/temp_files.hpp"

namespace blandify::desktop {
namespace {

// A backup is read whole (its checked bytes are its written bytes); this
// bounds the memory a restore may take. Office packages are refused above
// 2 GiB declared anyway.
constexpr std::size_t maxRestoreBytes = std::size_t{4} << 30;

Status notAvailable() { return Error("backup is not available for restore in this session"); }

bool isBackupNameFor(const std::string& originalName, const std::string& backupName) {
    return backupName == originalName + ".bak" || backupName.starts_with(originalName + ".bak-");
}

// Step 5 of the shape check: a missing original is fine (it may have been
// deleted since the backup was made).
Status checkOriginalEntry(const std::string& original) {
    auto info = lstatPath(original);
    if (!info) return hasReason(info.error(), ENOENT) ? Status() : Status(info.error());
    if (info->isDirectory()) return Error("original path is a folder");
    if (info->isSymlink()) return Error("original path cannot be a symlink");
    return std::nullopt;
}

Status checkBackupEntry(const std::string& backup) {
    auto entry = lstatPath(backup);
    if (!entry) return entry.error();
    if (entry->isSymlink()) return Error("backup path cannot be a symlink");
    auto info = statPath(backup);
    if (!info) return info.error();
    if (info->isDirectory() || info->size == 0) return Error("backup is not a readable file");
    return std::nullopt;
}

Status contentRefused(const std::vector<FileReport>& reports) {
    std::string reason = "backup content is not a readable supported file";
    if (reports.size() == 1) {
        const FileReport& report = reports.front();
        const bool failed = report.status == FileStatus::Error || report.status == FileStatus::Unsupported;
        if (failed && !report.error.empty()) reason = report.error;
    }
    return wrap("backup content failed validation", Error(reason));
}

// The original's permission bits, or 0600 for a deleted original, whose
// bits are gone: the owner alone until told otherwise.
Result<mode_t> restoredMode(const std::string& original) {
    auto info = statPath(original);
    if (info) return static_cast<mode_t>(info->mode & 0777);
    if (hasReason(info.error(), ENOENT)) return mode_t{0600};
    return fail(info.error());
}

// Writes bytes into a fresh temporary beside original and renames it over
// original; on any failure the temporary is removed and original untouched.
Status replaceOriginal(const std::string& original, std::string_view bytes, mode_t mode) {
    const std::string name = baseName(original);
    auto temp = createTemporaryBeside(original, mode, [&](bool shortName) {
        return (shortName ? std::string() : "." + name) + ".restore-" + randomNamePart();
    });
    if (!temp) return temp.error();
    TemporaryGuard guard(temp->path);
    auto known = [&](const Error& e) { return renamePath(e, temp->path, original); };
    if (auto err = writeAll(temp->fd, bytes, temp->path)) return known(*err);
    if (auto err = setPermissions(temp->fd, mode, temp->path)) return known(*err);
    if (auto err = syncAndClose(temp->fd, temp->path)) return known(*err);
    if (auto err = replaceWith(temp->path, original)) return err;
    guard.release();
    return std::nullopt;
}

}  // namespace

Status validateRestorePair(const std::string& original, const std::string& backup) {
    if (original.empty() || backup.empty()) return Error("restore paths are required");
    if (!isAcceptedDropExtension(original)) return Error("restore only supports .pptx, .docx, .xlsx, and .pdf files");
    if (dirName(original) != dirName(backup)) return Error("backup must be beside the original");
    if (!isBackupNameFor(baseName(original), baseName(backup))) return Error("backup does not match the original file");
    if (auto err = checkOriginalEntry(original)) return err;
    return checkBackupEntry(backup);
}

Status validateRestoreContent(const std::string& original, std::string_view content) {
    // The extension as written, so inspection takes the file for the
    // original's type.
    const std::string extension = extensionOf(baseName(original));
    auto temp = createTemporaryBeside(original, 0600, [&](bool) { return ".restore-validate-" + randomNamePart() + extension; });
    if (!temp) return temp.error();
    TemporaryGuard guard(temp->path);
    auto known = [&](const Error& e) { return renamePath(e, temp->path, original); };
    if (auto err = writeAll(temp->fd, content, temp->path)) return known(*err);
    if (auto err = temp->fd.close(temp->path)) return known(*err);
    const auto reports = InspectPaths({temp->path});
    if (reports.size() == 1 && reports.front().status != FileStatus::Error &&
        reports.front().status != FileStatus::Unsupported)
        return std::nullopt;
    return contentRefused(reports);
}

Status RestoreBackup(const SessionRegisters& session, const std::string& original, const std::string& backup) {
    const std::string originalPath = cleanPath(original);
    const std::string backupPath = cleanPath(backup);
    if (auto err = validateRestorePair(originalPath, backupPath)) return err;
    if (!session.isKnownRestoreBackup(originalPath, backupPath)) return notAvailable();
    auto bytes = readFile(backupPath, maxRestoreBytes);
    if (!bytes) return bytes.error();
    // isKnownRestoreBackup hashed the file as it was then; the backup may
    // have changed before the read above. The digest is taken again from
    // the bytes in hand, so what is validated and written is exactly what
    // was recorded, whatever happens to the file from here on.
    auto record = session.restoreRecordFor(originalPath, backupPath);
    if (!record || sha256Hex(*bytes) != record->sha256) return notAvailable();
    if (auto err = validateRestoreContent(originalPath, *bytes)) return err;
    auto mode = restoredMode(originalPath);
    if (!mode) return mode.error();
    return replaceOriginal(originalPath, *bytes, *mode);
}

}  // namespace blandify::desktop
