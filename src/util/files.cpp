// The parts of the file-system seam that are the same on every platform.
#include "util/files.hpp"

namespace blandify {

// Compares whole texts, since osError passes on only the text of the errno value and not the
// number. A reason worded by hand, such as "file too large", matches only if it is equal to the
// platform's text.
bool hasReason(const Error& err, int errnum) { return err.root().message == errnoText(errnum); }

Error osError(std::string_view op, std::string_view path, int errnum) {
    return atPath(std::string(op), std::string(path), Error(errnoText(errnum)));
}

mode_t sourceFileMode(const std::string& path) {
    auto info = statPath(path);
    // A mode of 0 would give an output nobody can open by its bits. The mask drops set-uid,
    // set-gid and sticky, so 04755 gives 0755.
    if (!info || (info->mode & 0777) == 0) return 0644;
    return static_cast<mode_t>(info->mode & 0777);
}

Result<std::string> readFile(const std::string& path, std::size_t limit) {
    auto fd = openForRead(path);
    if (!fd) return fail(fd.error());
    std::string data;
    char buf[65536];
    for (;;) {
        auto n = readSome(*fd, buf, path);
        if (!n) return fail(n.error());
        if (*n == 0) break;
        // Checked before the append, so data never grows past limit; a file of exactly limit bytes
        // still passes.
        if (data.size() + *n > limit) return fail(atPath("read", path, Error("file too large")));
        data.append(buf, *n);
    }
    return data;
}

Result<std::size_t> readAt(const FileDescriptor& fd, std::span<char> buf, std::int64_t offset,
                           std::string_view path) {
    return readAt(fd.get(), buf, offset, path);
}

Status writeAt(const FileDescriptor& fd, std::string_view data, std::int64_t offset, std::string_view path) {
    return writeAt(fd.get(), data, offset, path);
}

Status syncAndClose(FileDescriptor& fd, std::string_view path) {
    if (auto err = syncFile(fd, path)) {
        // Assigning an empty descriptor closes the old one and drops that result, so the caller
        // gets the sync error and fd is empty either way.
        fd = FileDescriptor();
        return err;
    }
    return fd.close(path);
}

}  // namespace blandify
