// File-system access with platform error texts and owned descriptors.
//
// Errors read "<operation> <path>: <reason>" with the reason in lower case,
// for example "stat gone.docx: no such file or directory"; advice elsewhere
// searches these words. Every descriptor is owned by a FileDescriptor and
// closed on every path. Files are created exclusively and never truncated.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace blandify {

// "<op> <path>: <reason of errnum>", the path kept apart (atPath).
Error osError(std::string_view op, std::string_view path, int errnum);

// The platform's lower-case text for an errno value ("permission denied").
std::string errnoText(int errnum);

// Whether the innermost reason of err is the platform's text for errnum.
bool hasReason(const Error& err, int errnum);

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and reports a failure of close itself (for written files).
    Status close(std::string_view path);

private:
    int fd_ = -1;
};

struct FileInfo {
    std::int64_t size = 0;
    std::int64_t modTimeUnixNano = 0;  // nanoseconds since the Unix epoch
    mode_t mode = 0;                   // full st_mode
    bool isRegular() const;
    bool isDirectory() const;
    bool isSymlink() const;
};

// stat (follows links) and lstat; errors "stat <path>: ..." / "lstat <path>: ...".
Result<FileInfo> statPath(const std::string& path);
Result<FileInfo> lstatPath(const std::string& path);
Result<FileInfo> statDescriptor(const FileDescriptor& fd, std::string_view path);

// Opens a file (or a folder, whose reads then fail) for reading; anything
// else, such as a FIFO or a device, is refused at once with "open <path>: not
// a regular file". Other errors: "open <path>: ...".
Result<FileDescriptor> openForRead(const std::string& path);

// The permission bits (0 to 0777) for a file made from path: its own bits, or
// 0644 when the file is missing, unreadable or has none. A read-only source
// thereby gives a read-only output.
mode_t sourceFileMode(const std::string& path);

// Reads up to buf.size() bytes, retrying on EINTR; 0 means end of file.
// A read error is an error ("read <path>: ..."), never an end of file.
Result<std::size_t> readSome(const FileDescriptor& fd, std::span<char> buf, std::string_view path);

// Reads at most buf.size() bytes starting at offset (fewer only at the end).
Result<std::size_t> readAt(const FileDescriptor& fd, std::span<char> buf, std::int64_t offset,
                           std::string_view path);

// Reads a whole file of at most `limit` bytes; a longer one fails with
// "read <path>: file too large".
Result<std::string> readFile(const std::string& path, std::size_t limit);

// Creates a new file write-only and exclusively (O_EXCL): an existing name is
// an error ("open <path>: file exists"), never truncated.
Result<FileDescriptor> createExclusive(const std::string& path, mode_t mode);

// Sets the permission bits of an open file to exactly mode: the umask
// narrows the mode given at creation. Error "chmod <path>: ...".
Status setPermissions(const FileDescriptor& fd, mode_t mode, std::string_view path);

// Writes all bytes, looping on short writes; error "write <path>: ...".
Status writeAll(const FileDescriptor& fd, std::string_view data, std::string_view path);

// fsync then close, reporting either failure ("sync <path>: ...", "close <path>: ...").
Status syncAndClose(FileDescriptor& fd, std::string_view path);

}  // namespace blandify
