#include "util/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/text.hpp"

namespace blandify {

std::string errnoText(int errnum) {
    char buf[256];
    // GNU strerror_r returns the text, which may not be buf.
    const char* text = strerror_r(errnum, buf, sizeof buf);
    return asciiLower(text);
}

bool hasReason(const Error& err, int errnum) { return err.root().message == errnoText(errnum); }

Error osError(std::string_view op, std::string_view path, int errnum) {
    return atPath(std::string(op), std::string(path), Error(errnoText(errnum)));
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

Status FileDescriptor::close(std::string_view path) {
    if (fd_ < 0) return std::nullopt;
    int fd = release();
    // On Linux the descriptor is released even when close fails; never retry.
    if (::close(fd) != 0 && errno != EINTR) return osError("close", path, errno);
    return std::nullopt;
}

bool FileInfo::isRegular() const { return S_ISREG(mode); }
bool FileInfo::isDirectory() const { return S_ISDIR(mode); }
bool FileInfo::isSymlink() const { return S_ISLNK(mode); }

namespace {
FileInfo infoFrom(const struct stat& st) {
    FileInfo info;
    info.size = st.st_size;
    info.modTimeUnixNano = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    info.mode = st.st_mode;
    return info;
}
}  // namespace

Result<FileInfo> statPath(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(osError("stat", path, errno));
    return infoFrom(st);
}

Result<FileInfo> lstatPath(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fail(osError("lstat", path, errno));
    return infoFrom(st);
}

Result<FileInfo> statDescriptor(const FileDescriptor& fd, std::string_view path) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(osError("stat", path, errno));
    return infoFrom(st);
}

mode_t sourceFileMode(const std::string& path) {
    auto info = statPath(path);
    if (!info || (info->mode & 0777) == 0) return 0644;
    return info->mode & 0777;
}

Result<FileDescriptor> openForRead(const std::string& path) {
    int fd;
    // Non-blocking, so that a FIFO without a writer cannot stall the open.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(osError("open", path, errno));
    FileDescriptor owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(osError("stat", path, errno));
    // A device or a pipe may never end (/dev/zero) or never deliver; folders
    // pass so that their first read reports them.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        return fail(atPath("open", path, Error("not a regular file")));
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(osError("open", path, errno));
    return owned;
}

Result<std::size_t> readSome(const FileDescriptor& fd, std::span<char> buf, std::string_view path) {
    for (;;) {
        ssize_t n = ::read(fd.get(), buf.data(), buf.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(osError("read", path, errno));
    }
}

Result<std::size_t> readAt(const FileDescriptor& fd, std::span<char> buf, std::int64_t offset,
                           std::string_view path) {
    std::size_t done = 0;
    while (done < buf.size()) {
        ssize_t n = ::pread(fd.get(), buf.data() + done, buf.size() - done, offset + static_cast<std::int64_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(osError("read", path, errno));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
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
        if (data.size() + *n > limit) return fail(atPath("read", path, Error("file too large")));
        data.append(buf, *n);
    }
    return data;
}

Result<FileDescriptor> createExclusive(const std::string& path, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(osError("open", path, errno));
    return FileDescriptor(fd);
}

Status setPermissions(const FileDescriptor& fd, mode_t mode, std::string_view path) {
    if (::fchmod(fd.get(), mode) != 0) return osError("chmod", path, errno);
    return std::nullopt;
}

Status writeAll(const FileDescriptor& fd, std::string_view data, std::string_view path) {
    while (!data.empty()) {
        ssize_t n = ::write(fd.get(), data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return osError("write", path, errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

Status syncAndClose(FileDescriptor& fd, std::string_view path) {
    if (::fsync(fd.get()) != 0) {
        int e = errno;
        fd = FileDescriptor();
        return osError("sync", path, e);
    }
    return fd.close(path);
}

}  // namespace blandify
