/*
 * Does the file work through Linux system calls and turns a failed call's errno into an error
 * naming the operation and the path. An open yields an owning descriptor, which the reads, writes,
 * sync and queries then borrow without closing it. The positioned calls take a bare descriptor
 * number and keep their own offset, so they do not disturb sequential reading or writing. Code
 * that must know whether closing worked has to call close before the owner is destroyed, because
 * the destructor discards the result.
 */
#include "util/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/text.hpp"

namespace blandify {

std::string errnoText(int errnum) {
    char buf[256];
    // GNU strerror_r returns the text, which may not be buf.
    const char* text = strerror_r(errnum, buf, sizeof buf);
    // The C library's texts begin with a capital, "Permission denied"; lowering them gives the
    // form that hasReason compares and that messages show.
    return asciiLower(text);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its dead number.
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
    // Closing an empty descriptor succeeds and does nothing, so a second close is harmless.
    if (fd_ < 0) return std::nullopt;
    // Ownership is given up before the system call, so the destructor cannot close the same number
    // again after it has been reused for another file.
    int fd = release();
    // On Linux the descriptor is released even when close fails; never retry.
    if (::close(fd) != 0 && errno != EINTR) return osError("close", path, errno);
    return std::nullopt;
}

namespace {

FileInfo::Kind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileInfo::Kind::regular;
    if (S_ISDIR(mode)) return FileInfo::Kind::directory;
    if (S_ISLNK(mode)) return FileInfo::Kind::symlink;
    return FileInfo::Kind::other;
}

FileInfo infoFrom(const struct stat& st) {
    FileInfo info;
    info.size = st.st_size;
    // Widened to 64 bits before multiplying; 2 s and 5 ns become 2000000005.
    info.modTimeUnixNano = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    // Drops the file type bits, which kindOf reads from the full st_mode: 0100644 becomes 0644.
    info.mode = st.st_mode & 07777;
    info.kind = kindOf(st.st_mode);
    return info;
}

FileIdentity identityFrom(const struct stat& st) {
    // An inode number is unique only within its device, so both are needed to tell files apart.
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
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

Result<FileIdentity> identityOf(const FileDescriptor& fd, std::string_view path) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(osError("stat", path, errno));
    return identityFrom(st);
}

Result<FileIdentity> identityOfPath(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(osError("stat", path, errno));
    return identityFrom(st);
}

Result<FileDescriptor> openForRead(const std::string& path) {
    int fd;
    // Non-blocking, so that a FIFO without a writer cannot stall the open.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(osError("open", path, errno));
    // Owned from here on, so each failing return below closes the descriptor.
    FileDescriptor owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(osError("stat", path, errno));
    // A device or a pipe may never end (/dev/zero) or never deliver; folders
    // pass so that their first read reports them.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        return fail(atPath("open", path, Error("not a regular file")));
    }
    // F_SETFL replaces the status flags as a whole, so they are read first and only O_NONBLOCK is
    // taken out. It was needed for the open alone; the caller gets an ordinary blocking
    // descriptor.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(osError("open", path, errno));
    return owned;
}

Result<std::size_t> readSome(const FileDescriptor& fd, std::span<char> buf, std::string_view path) {
    for (;;) {
        // One successful read may deliver less than buf holds, so callers loop until 0. An empty
        // buf also gives 0, which looks like end of file.
        ssize_t n = ::read(fd.get(), buf.data(), buf.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(osError("read", path, errno));
    }
}

Result<std::size_t> readAt(int fd, std::span<char> buf, std::int64_t offset, std::string_view path) {
    std::size_t done = 0;
    while (done < buf.size()) {
        // Continues after a short read: with 100 bytes wanted at offset 1000 and 60 delivered, the
        // next call asks for 40 at 1060.
        ssize_t n = ::pread(fd, buf.data() + done, buf.size() - done, offset + static_cast<std::int64_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(osError("read", path, errno));
        }
        // End of file is no error here; the caller sees it as a count below buf.size().
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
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
        // Drops what was accepted, so after 300 of 1000 bytes the next call writes the remaining
        // 700.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

Status writeAt(int fd, std::string_view data, std::int64_t offset, std::string_view path) {
    while (!data.empty()) {
        const ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return osError("write", path, errno);
        }
        // A write that accepts nothing would repeat forever, so it is reported as a full disk.
        if (n == 0) return osError("write", path, ENOSPC);
        data.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return std::nullopt;
}

Result<std::int64_t> currentOffset(const FileDescriptor& fd, std::string_view path) {
    // Moving by 0 from the current position only reports it; a pipe has no position and fails.
    const off_t at = ::lseek(fd.get(), 0, SEEK_CUR);
    if (at < 0) return fail(osError("seek", path, errno));
    return static_cast<std::int64_t>(at);
}

Status setModificationTime(const std::string& path, std::int64_t unixNano) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time alone; tv_sec is ignored with this value.
    times[0].tv_nsec = UTIME_OMIT;
    // Splits into whole seconds and the rest: 1500000000 gives 1 s and 500000000 ns.
    times[1].tv_sec = static_cast<time_t>(unixNano / 1000000000);
    times[1].tv_nsec = static_cast<long>(unixNano % 1000000000);
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return osError("utime", path, errno);
    return std::nullopt;
}

Status syncFile(const FileDescriptor& fd, std::string_view path) {
    if (::fsync(fd.get()) != 0) return osError("sync", path, errno);
    return std::nullopt;
}

Status removeFile(const std::string& path) {
    // Removes the name itself, so a symbolic link goes and its target stays.
    if (::unlink(path.c_str()) != 0) return osError("remove", path, errno);
    return std::nullopt;
}

Status makeFolder(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0) return osError("mkdir", path, errno);
    return std::nullopt;
}

Status moveNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return std::nullopt;
    // Only these two codes lead to the hard link below; others, EEXIST among them, are final and
    // reported as they are.
    if (errno != EINVAL && errno != ENOSYS) return osError("rename", to, errno);
    // File systems without RENAME_NOREPLACE: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) return osError("link", to, errno);
    ::unlink(from.c_str());
    return std::nullopt;
}

Status moveReplace(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return osError("rename", to, errno);
    return std::nullopt;
}

Result<std::vector<FolderEntry>> listFolder(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return fail(osError("open", folder, errno));
    std::vector<FolderEntry> entries;
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // must be 0 beforehand.
    errno = 0;
    while (auto* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        FileInfo::Kind kind = e->d_type == DT_DIR   ? FileInfo::Kind::directory
                              : e->d_type == DT_REG ? FileInfo::Kind::regular
                              : e->d_type == DT_LNK ? FileInfo::Kind::symlink
                                                    : FileInfo::Kind::other;
        // Some file systems do not fill in the type. lstat is asked then, so that a link is still
        // reported as a link; an entry it cannot read counts as other.
        if (e->d_type == DT_UNKNOWN) {
            auto info = lstatPath(folder + "/" + name);
            kind = info ? info->kind : FileInfo::Kind::other;
        }
        entries.push_back({std::move(name), kind});
        // lstatPath or the allocation may have left a value in errno, which would pass for a
        // readdir failure at the end of the folder.
        errno = 0;
    }
    // Saved before closedir, which may change errno.
    const int readErr = errno;
    ::closedir(dir);
    if (readErr != 0) return fail(osError("readdirent", folder, readErr));
    return entries;
}

bool randomBytes(std::span<unsigned char> buf) {
    std::size_t done = 0;
    while (done < buf.size()) {
        // May deliver fewer bytes than asked, so the loop goes on behind those already filled. On
        // false, buf may be partly filled and must not be used.
        const ssize_t n = ::getrandom(buf.data() + done, buf.size() - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string currentFolder() {
    // With a null buffer and size 0 the C library allocates one as long as needed, so there is no
    // length limit to choose here, but it must be freed below.
    char* here = ::getcwd(nullptr, 0);
    if (!here) return "";
    std::string folder = here;
    std::free(here);
    return folder;
}

}  // namespace blandify
