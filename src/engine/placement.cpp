/*
 * Chooses names for cleaned files and backups, and moves finished files to them. placeOutput
 * settles the final path and reserves a temporary name beside it; once a writer has filled that
 * temporary, finishPlacement moves it into place. In overwrite mode a backup is copied and checked
 * by size before the temporary is reserved, and a failure there ends the placement. The name
 * searches only look and claim nothing, so in copy mode the final no-replace move decides if a
 * name was taken meanwhile. namingKey has to follow the same choice of mode and folder as
 * placeOutput.
 */
#include "engine/placement.hpp"

#include <cerrno>
#include <vector>

#include "util/files.hpp"
#include "util/paths.hpp"
#include "util/temp_files.hpp"
#include "util/text.hpp"
#include "util/user_dirs.hpp"

namespace blandify {
namespace {

// A failed stat counts as a free name, whatever made it fail.
bool exists(const std::string& path) { return statPath(path).has_value(); }

struct NameParts {
    std::string extension;  // ".docx" or ""
    std::string stem;       // path without the extension
};

NameParts nameParts(const std::string& path) {
    auto ext = extensionOf(path);
    // Cut by length, so extensionOf has to return exactly as many bytes as the suffix takes up in
    // path.
    return {ext, path.substr(0, path.size() - ext.size())};
}

void failOutcome(ProcessReport& r, std::string message, std::string error, std::string next) {
    r.status = ResultStatus::Error;
    r.message = std::move(message);
    r.error = std::move(error);
    r.nextAction = std::move(next);
}

// Creates a real file beside target, which shows that the folder can be written, then closes and
// deletes it and hands on only the name.
Result<std::string> reserveTemporary(const std::string& target) {
    auto tmp = createTemporaryBeside(target, 0600);
    if (!tmp) return fail(tmp.error());
    tmp->fd = FileDescriptor();
    // The writer re-creates the name exclusively; it stays registered so an
    // interrupt removes it whatever state it is in.
    static_cast<void>(removeFile(tmp->path));
    return tmp->path;
}

}  // namespace

std::string outputPathInDir(const std::string& path, const std::string& outputDir) {
    auto [ext, stem] = nameParts(path);
    auto base = baseName(stem);
    auto folder = trimSpace(outputDir).empty() ? dirName(path) : outputDir;
    auto candidate = joinPath(folder, base + ".blandified" + ext);
    // The condition tests the name made in the round before: with n at 2 it looks at the plain
    // one. If report.blandified.docx is taken, the result is report.blandified-2.docx. Number 1000
    // is returned untested, which bounds the search.
    for (int n = 2; n <= 1000 && exists(candidate); ++n)
        candidate = joinPath(folder, base + ".blandified-" + std::to_string(n) + ext);
    return candidate;
}

std::string uniqueOutputPath(const std::string& path) {
    if (!exists(path)) return path;
    auto [ext, stem] = nameParts(path);
    std::string candidate;
    for (int n = 2; n <= 1000; ++n) {
        candidate = stem + "-" + std::to_string(n) + ext;
        // With out.pdf and out-2.pdf taken, the round for 3 gives out-3.pdf.
        if (n == 1000 || !exists(candidate)) break;
    }
    return candidate;
}

std::string backupPathFor(const std::string& path) {
    std::string candidate = path + ".bak";
    // The suffix follows the whole name, extension included, so a.pdf and a.docx do not compete
    // for one backup name.
    for (int n = 2; n <= 1000 && exists(candidate); ++n) candidate = path + ".bak-" + std::to_string(n);
    return candidate;
}

Status copyFile(const std::string& source, const std::string& destination) {
    // The size is read before the copy starts and compared with the bytes copied, so a source that
    // grows or shrinks meanwhile makes the copy fail.
    auto info = statPath(source);
    if (!info) return info.error();
    auto in = openForRead(source);
    if (!in) return in.error();
    const mode_t mode = sourceFileMode(source);
    auto tmp = createTemporaryBeside(destination, mode);
    if (!tmp) return tmp.error();
    // The temporary is ours; a fault in it is reported under the backup's name.
    auto abandon = [&](const Error& e) {
        tmp->fd = FileDescriptor();
        removeTemporary(tmp->path);
        return renamePath(e, tmp->path, destination);
    };
    std::vector<char> buf(1 << 20);
    std::int64_t copied = 0;
    for (;;) {
        auto n = readSome(*in, buf, source);
        if (!n) return abandon(n.error());
        if (*n == 0) break;
        if (auto err = writeAll(tmp->fd, std::string_view(buf.data(), *n), tmp->path)) return abandon(*err);
        copied += static_cast<std::int64_t>(*n);
    }
    if (copied != info->size)
        return abandon(Error("copy incomplete: wrote " + std::to_string(copied) + " bytes, expected " +
                             std::to_string(info->size)));
    // Permissions and flush come before the move, so the final name does not appear with another
    // mode or with unflushed data.
    if (auto err = setPermissions(tmp->fd, mode, tmp->path)) return abandon(*err);
    if (auto err = syncAndClose(tmp->fd, tmp->path)) return abandon(*err);
    // Fails if destination has appeared since its name was chosen; abandon then removes the
    // temporary.
    if (auto err = publishNoReplace(tmp->path, destination)) return abandon(*err);
    return std::nullopt;
}

std::optional<Placement> placeOutput(const FileReport& report, const BatchRequest& request, bool pdfWording,
                                     ProcessReport& result) {
    const std::string& original = report.path;
    const bool hasOutputPath = !trimSpace(request.outputPath).empty();
    auto folderFailure = [&](const Error& e) {
        failOutcome(result, "Could not write output file", e.text(),
                    "Check folder permissions or choose another output folder.");
        return std::nullopt;
    };
    if (!trimSpace(request.outputDir).empty())
        if (auto err = createFolders(request.outputDir, 0755)) return folderFailure(*err);
    if (!request.outputPath.empty() && !request.overwrite)
        if (auto err = createFolders(dirName(request.outputPath), 0755)) return folderFailure(*err);

    Placement placement;
    if (!request.overwrite) {
        const bool oneInput = request.paths && request.paths->size() == 1;
        // An explicit path serves a single input only; otherwise the name is derived from the
        // original, so that several files do not aim at one path.
        placement.finalPath = hasOutputPath && oneInput ? uniqueOutputPath(request.outputPath)
                                                        : outputPathInDir(original, request.outputDir);
        auto tmp = reserveTemporary(placement.finalPath);
        if (!tmp) {
            failOutcome(result, "Could not write output file", tmp.error().text(),
                        "Check folder permissions or choose another output folder.");
            return std::nullopt;
        }
        placement.destination = *tmp;
        return placement;
    }

    placement.overwrite = true;
    placement.finalPath = original;
    result.backupPath = backupPathFor(original);
    const std::string& backup = result.backupPath;
    if (auto err = copyFile(original, backup)) {
        failOutcome(result, "Could not create a backup", "create backup: " + err->text(),
                    "Check folder permissions before trying overwrite mode again.");
        return std::nullopt;
    }
    const char* checkAdvice = "Use copy mode or choose a folder where backups can be created.";
    // Both sizes are read afresh after the copy, so an original whose size changed in between is
    // caught here.
    auto originalInfo = statPath(original);
    if (!originalInfo) {
        static_cast<void>(removeFile(backup));
        failOutcome(result, "Backup check failed", originalInfo.error().text(), checkAdvice);
        return std::nullopt;
    }
    auto backupInfo = statPath(backup);
    if (!backupInfo) {
        failOutcome(result, "Backup check failed", backupInfo.error().text(), checkAdvice);
        return std::nullopt;
    }
    std::string mismatch;
    // An empty backup is refused even when the original is empty too: sizes 0 and 0 match, yet the
    // placement fails.
    if (backupInfo->size == 0 || backupInfo->size != originalInfo->size) {
        if (pdfWording)
            mismatch = "backup did not match source size";
        else if (backupInfo->size == 0)
            mismatch = "backup file is empty";
        else
            mismatch = "backup size " + std::to_string(backupInfo->size) + " does not match source size " +
                       std::to_string(originalInfo->size);
    }
    if (!mismatch.empty()) {
        static_cast<void>(removeFile(backup));
        failOutcome(result, "Backup check failed", mismatch, checkAdvice);
        return std::nullopt;
    }
    // Reserved last, so a failed backup or check leaves no temporary name behind.
    auto tmp = reserveTemporary(original);
    if (!tmp) {
        failOutcome(result, "Could not create a temporary output file", tmp.error().text(),
                    "Check folder permissions before trying overwrite mode again.");
        return std::nullopt;
    }
    placement.destination = *tmp;
    return placement;
}

namespace {

// The folder's device and inode, or its cleaned text while it does not exist
// yet (an output folder the batch creates: every file names it alike).
std::string folderIdentity(const std::string& folder) {
    if (auto id = identityOfPath(folder)) return std::to_string(id->device) + ":" + std::to_string(id->index);
    // The prefix keeps a path text from equalling a device and index pair such as 2049:131.
    return "path:" + cleanPath(folder);
}

}  // namespace

std::string namingKey(const FileReport& report, const BatchRequest& request) {
    if (report.status != FileStatus::Ready) return "";
    const std::string& original = report.path;
    // Backups are named after the original's whole name beside it.
    if (request.overwrite) return "backup " + folderIdentity(dirName(original)) + "/" + toLower(baseName(original));
    // The same condition as in placeOutput. With one input there is nothing to compete with, so
    // the path needs no folder identity.
    if (!trimSpace(request.outputPath).empty() && request.paths && request.paths->size() == 1)
        return "path " + request.outputPath;
    // Copies are named after the base stem and extension: the numbered names
    // of two different pairs never coincide.
    auto folder = trimSpace(request.outputDir).empty() ? dirName(original) : request.outputDir;
    return "copy " + folderIdentity(folder) + "/" + toLower(baseName(original));
}

Status finishPlacement(const Placement& placement) {
    // The temporary must be complete by now: in this mode the move puts it in place of the
    // original.
    if (placement.overwrite) return replaceWith(placement.destination, placement.finalPath);
    return publishNoReplace(placement.destination, placement.finalPath);
}

}  // namespace blandify
