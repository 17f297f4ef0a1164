// File-system access with platform error texts and owned descriptors: the
// platform seam. Everything the engine and the command line take from the
// operating system goes through here; files_posix.cpp and files_windows.cpp
// are its two halves.
//
// Windows: names are UTF-8 and opened as UTF-16 (long ones in the
// extended-length form, "\\?\C:\..."); files are opened binary, not
// inherited, and shared for reading, writing and deleting, so a rename or
// removal works as on POSIX while a file is open. Windows error codes are mapped to the errno values below
// and read with the same texts as on Linux. Permission bits are the
// read-only attribute (0444 or 0644).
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
#include <vector>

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
    enum class Kind { regular, directory, symlink, other };
    std::int64_t size = 0;
    std::int64_t modTimeUnixNano = 0;  // nanoseconds since the Unix epoch
    mode_t mode = 0;                   // the permission bits (0 to 07777)
    Kind kind = Kind::other;
    bool isRegular() const { return kind == Kind::regular; }
    bool isDirectory() const { return kind == Kind::directory; }
    bool isSymlink() const { return kind == Kind::symlink; }
};

// What makes a file the same file: device and inode, or on Windows the
// volume serial number and file index.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// stat (follows links) and lstat; errors "stat <path>: ..." / "lstat <path>: ...".
Result<FileInfo> statPath(const std::string& path);
Result<FileInfo> lstatPath(const std::string& path);
Result<FileInfo> statDescriptor(const FileDescriptor& fd, std::string_view path);

// Errors "stat <path>: ...".
Result<FileIdentity> identityOf(const FileDescriptor& fd, std::string_view path);
Result<FileIdentity> identityOfPath(const std::string& path);

// Opens a file (or a folder, whose reads then fail) for reading; anything
// else, such as a FIFO or a device, is refused at once with "open <path>: not
// a regular file". Other errors: "open <path>: ...". On Windows a folder is
// refused at once with the error its read gives on POSIX, "read <path>: is
// a directory".
Result<FileDescriptor> openForRead(const std::string& path);

// The permission bits (0 to 0777) for a file made from path: its own bits, or
// 0644 when the file is missing, unreadable or has none. A read-only source
// thereby gives a read-only output.
mode_t sourceFileMode(const std::string& path);

// Reads up to buf.size() bytes, retrying on EINTR; 0 means end of file.
// A read error is an error ("read <path>: ..."), never an end of file.
Result<std::size_t> readSome(const FileDescriptor& fd, std::span<char> buf, std::string_view path);

// Reads at most buf.size() bytes starting at offset (fewer only at the end).
// Positioned reads and writes leave the descriptor's offset as it was.
Result<std::size_t> readAt(const FileDescriptor& fd, std::span<char> buf, std::int64_t offset,
                           std::string_view path);
Result<std::size_t> readAt(int fd, std::span<char> buf, std::int64_t offset, std::string_view path);

// Writes all bytes at offset; error "write <path>: ...".
Status writeAt(const FileDescriptor& fd, std::string_view data, std::int64_t offset, std::string_view path);
Status writeAt(int fd, std::string_view data, std::int64_t offset, std::string_view path);

// The descriptor's current offset; error "seek <path>: ...".
Result<std::int64_t> currentOffset(const FileDescriptor& fd, std::string_view path);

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

// Sets a file's modification time (nanoseconds since the Unix epoch; Windows
// keeps 100 ns steps). Error "utime <path>: ...".
Status setModificationTime(const std::string& path, std::int64_t unixNano);

// Flushes the file's data to the disk; error "sync <path>: ...".
Status syncFile(const FileDescriptor& fd, std::string_view path);

// fsync then close, reporting either failure ("sync <path>: ...", "close <path>: ...").
Status syncAndClose(FileDescriptor& fd, std::string_view path);

// Removes a file (not a folder); a read-only one too. Errors "remove <path>: ...".
Status removeFile(const std::string& path);

// Creates one folder with mode (narrowed by the umask); an existing name is
// the error EEXIST ("mkdir <path>: file exists").
Status makeFolder(const std::string& path, mode_t mode);

// Renames from to to, failing with EEXIST when to exists (on a file system
// that ignores case, also when it exists spelt otherwise). Never replaces;
// errors name to ("rename <to>: ...", "link <to>: ...").
Status moveNoReplace(const std::string& from, const std::string& to);

// Renames from over to, replacing it at once. Error "rename <to>: ...".
Status moveReplace(const std::string& from, const std::string& to);

struct FolderEntry {
    std::string name;
    FileInfo::Kind kind = FileInfo::Kind::other;
};

// The entries of a folder but "." and "..", in no particular order; a
// symbolic link is reported as one. Errors "open <folder>: ...",
// "readdirent <folder>: ...".
Result<std::vector<FolderEntry>> listFolder(const std::string& folder);

// Fills buf from the system's secure random source; false when it fails.
bool randomBytes(std::span<unsigned char> buf);

// The working folder, or "" when it cannot be told.
std::string currentFolder();

}  // namespace blandify
