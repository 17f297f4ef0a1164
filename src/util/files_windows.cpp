// The Windows half of the file-system seam: UTF-8 names opened as UTF-16,
// CRT descriptors wrapping handles opened with every sharing mode, and
// Windows error codes read as the errno values the rest of the code tests.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/files.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace blandify {
namespace {

// Codes with no errno counterpart travel as their negation, and read as
// the system's own text.
int errnoFrom(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_CANNOT_MAKE:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_BUSY:
            return EBUSY;
        default:
            return -static_cast<int>(code);
    }
}

int lastErrno() { return errnoFrom(::GetLastError()); }

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
    return text;
}

// The name the system is given: UTF-16, and past the classic limit of 260
// characters the "\\?\" form of the full path, which has no such limit
// (and takes the path as it stands, so it is made full and clean first).
std::wstring systemName(const std::string& path) {
    std::wstring wide = widen(path);
    if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"//?/")) return wide;
    // The limit applies to the full path: a short name in a deep working
    // folder passes it too.
    const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return wide;
    std::wstring full(n, L'\0');
    const DWORD got = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (got == 0 || got >= n) return wide;
    full.resize(got);
    if (full.size() < 240) return wide;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 name devices in every
// folder and with any extension; creating "out\nul.docx" would write to
// the device.
bool isReservedDeviceName(const std::string& path) {
    std::string stem = toLower(baseName(path));
    stem = stem.substr(0, stem.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' &&
           stem[3] <= '9';
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FileDispositionInfoEx (Windows 10 1709), which MinGW's headers declare
// only for a later _WIN32_WINNT than the one the rest of this file wants.
const auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// Adopts an open handle as a CRT descriptor (binary, as every file here).
Result<FileDescriptor> adopt(HANDLE handle, int flags, std::string_view op, std::string_view path) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return fail(osError(op, path, EMFILE));
    }
    return FileDescriptor(fd);
}

std::int64_t unixNanoFrom(FILETIME time) {
    const std::int64_t ticks = (static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return (ticks - 116444736000000000LL) * 100;  // 100 ns ticks since 1601
}

// Symbolic links and junctions (mount points) name other files or folders;
// other reparse points (deduplicated files, cloud placeholders) are the
// files themselves.
bool isLinkTag(DWORD tag) { return IsReparseTagNameSurrogate(tag); }

FileInfo infoFrom(const BY_HANDLE_FILE_INFORMATION& data, bool reportLinks) {
    FileInfo info;
    info.size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info.modTimeUnixNano = unixNanoFrom(data.ftLastWriteTime);
    const DWORD attributes = data.dwFileAttributes;
    if (reportLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        info.kind = FileInfo::Kind::symlink;
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        info.kind = FileInfo::Kind::directory;
    else
        info.kind = FileInfo::Kind::regular;
    if (info.kind == FileInfo::Kind::directory)
        info.mode = 0755;
    else
        info.mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
    return info;
}

Result<FileInfo> infoOfHandle(HANDLE handle, bool reportLinks, std::string_view op, std::string_view path) {
    if (::GetFileType(handle) != FILE_TYPE_DISK) return FileInfo{};  // a device or a pipe: Kind::other
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(handle, &data)) return fail(osError(op, path, lastErrno()));
    if (reportLinks && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
            !isLinkTag(tag.ReparseTag))
            reportLinks = false;
    }
    return infoFrom(data, reportLinks);
}

// Opens path only to ask about it: no access to the contents needed, a
// folder allowed.
HANDLE openForQuery(const std::string& path, bool followLinks) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!followLinks) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return ::CreateFileW(systemName(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags,
                         nullptr);
}

Result<FileInfo> statWith(const std::string& path, bool followLinks, std::string_view op) {
    HANDLE handle = openForQuery(path, followLinks);
    if (handle == INVALID_HANDLE_VALUE) return fail(osError(op, path, lastErrno()));
    auto info = infoOfHandle(handle, !followLinks, op, path);
    ::CloseHandle(handle);
    return info;
}

Result<FileIdentity> identityOfHandle(HANDLE handle, std::string_view path) {
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(handle, &data)) return fail(osError("stat", path, lastErrno()));
    return FileIdentity{data.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow};
}

// Clears the read-only attribute of path; true when it was set and is now clear.
bool clearReadOnly(const std::wstring& name) {
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return false;
    return ::SetFileAttributesW(name.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) != 0;
}

void setReadOnly(const std::wstring& name) {
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(name.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
}

OVERLAPPED at(std::int64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    overlapped.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return overlapped;
}

DWORD chunk(std::size_t size) { return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)); }

// Positioned reads and writes leave the file's offset where it was, as
// pread and pwrite do: a synchronous handle would otherwise move it, under
// a C stream reading the same file.
class OffsetKept {
public:
    explicit OffsetKept(HANDLE handle) : handle_(handle) {
        LARGE_INTEGER zero{};
        kept_ = ::SetFilePointerEx(handle_, zero, &offset_, FILE_CURRENT) != 0;
    }
    ~OffsetKept() {
        if (kept_) ::SetFilePointerEx(handle_, offset_, nullptr, FILE_BEGIN);
    }
    OffsetKept(const OffsetKept&) = delete;
    OffsetKept& operator=(const OffsetKept&) = delete;

private:
    HANDLE handle_;
    LARGE_INTEGER offset_{};
    bool kept_ = false;
};

// A read that fails on a folder's handle fails as it does on POSIX.
int readErrno() {
    const DWORD code = ::GetLastError();
    return code == ERROR_INVALID_FUNCTION ? EISDIR : errnoFrom(code);
}

}  // namespace

std::string errnoText(int errnum) {
    // Linux's texts, so that messages and the advice that searches them
    // read the same on both platforms.
    switch (errnum) {
        case ENOENT: return "no such file or directory";
        case EEXIST: return "file exists";
        case EACCES: return "permission denied";
        case EPERM: return "operation not permitted";
        case EISDIR: return "is a directory";
        case ENOTDIR: return "not a directory";
        case ENAMETOOLONG: return "file name too long";
        case ENOSPC: return "no space left on device";
        case EINVAL: return "invalid argument";
        case EXDEV: return "invalid cross-device link";
        case EROFS: return "read-only file system";
        case EBUSY: return "device or resource busy";
        case EIO: return "input/output error";
        case EMFILE: return "too many open files";
        case ENOTEMPTY: return "directory not empty";
        case EINTR: return "interrupted system call";
        case EBADF: return "bad file descriptor";
        case ENOMEM: return "cannot allocate memory";
        default: break;
    }
    if (errnum < 0) {
        wchar_t* text = nullptr;
        const DWORD n = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(-errnum), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<LPWSTR>(&text),
            0, nullptr);
        std::string message = n ? narrow(std::wstring_view(text, n)) : "";
        if (text) ::LocalFree(text);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.' ||
                                    message.back() == ' '))
            message.pop_back();
        if (message.empty()) return "windows error " + std::to_string(-errnum);
        return asciiLower(message);
    }
    char buf[256];
    if (::strerror_s(buf, sizeof buf, errnum) != 0) return "error " + std::to_string(errnum);
    return asciiLower(buf);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::_close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::_close(fd_);
}

Status FileDescriptor::close(std::string_view path) {
    if (fd_ < 0) return std::nullopt;
    const int fd = release();
    if (::_close(fd) != 0) return osError("close", path, errno);
    return std::nullopt;
}

Result<FileInfo> statPath(const std::string& path) { return statWith(path, true, "stat"); }

Result<FileInfo> lstatPath(const std::string& path) { return statWith(path, false, "lstat"); }

Result<FileInfo> statDescriptor(const FileDescriptor& fd, std::string_view path) {
    return infoOfHandle(handleOf(fd.get()), false, "stat", path);
}

Result<FileIdentity> identityOf(const FileDescriptor& fd, std::string_view path) {
    return identityOfHandle(handleOf(fd.get()), path);
}

Result<FileIdentity> identityOfPath(const std::string& path) {
    HANDLE handle = openForQuery(path, true);
    if (handle == INVALID_HANDLE_VALUE) return fail(osError("stat", path, lastErrno()));
    auto identity = identityOfHandle(handle, path);
    ::CloseHandle(handle);
    return identity;
}

Result<FileDescriptor> openForRead(const std::string& path) {
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, to be told apart below.
    HANDLE handle = ::CreateFileW(systemName(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(osError("open", path, lastErrno()));
    // A device or a pipe (NUL, CON, a named pipe) may never end or never
    // deliver.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return fail(atPath("open", path, Error("not a regular file")));
    }
    // A folder is refused here with the error its first read gives on
    // POSIX: a folder's handle does not fail every read on every system.
    BY_HANDLE_FILE_INFORMATION data{};
    if (::GetFileInformationByHandle(handle, &data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(handle);
        return fail(osError("read", path, EISDIR));
    }
    return adopt(handle, _O_RDONLY, "open", path);
}

Result<std::size_t> readSome(const FileDescriptor& fd, std::span<char> buf, std::string_view path) {
    DWORD got = 0;
    if (!::ReadFile(handleOf(fd.get()), buf.data(), chunk(buf.size()), &got, nullptr)) {
        if (::GetLastError() == ERROR_HANDLE_EOF || ::GetLastError() == ERROR_BROKEN_PIPE) return 0;
        return fail(osError("read", path, readErrno()));
    }
    return got;
}

Result<std::size_t> readAt(int fd, std::span<char> buf, std::int64_t offset, std::string_view path) {
    OffsetKept kept(handleOf(fd));
    std::size_t done = 0;
    while (done < buf.size()) {
        OVERLAPPED where = at(offset + static_cast<std::int64_t>(done));
        DWORD got = 0;
        if (!::ReadFile(handleOf(fd), buf.data() + done, chunk(buf.size() - done), &got, &where)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return fail(osError("read", path, readErrno()));
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

Result<FileDescriptor> createExclusive(const std::string& path, mode_t mode) {
    if (isReservedDeviceName(path)) return fail(atPath("open", path, Error("reserved device name")));
    // Read access too: a written file is read back through the same handle
    // in places, as POSIX allows with a write-only descriptor's twin.
    HANDLE handle = ::CreateFileW(systemName(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(osError("open", path, lastErrno()));
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        return fail(atPath("open", path, Error("not a regular file")));
    }
    auto fd = adopt(handle, _O_RDWR, "open", path);
    if (!fd) {
        static_cast<void>(removeFile(path));  // created above: ours to remove
        return fd;
    }
    // The attribute takes effect for later opens only; this handle writes on.
    if (fd && !(mode & 0222)) setReadOnly(systemName(path));
    return fd;
}

Status setPermissions(const FileDescriptor& fd, mode_t mode, std::string_view path) {
    FILE_BASIC_INFO basic{};
    HANDLE handle = handleOf(fd.get());
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return osError("chmod", path, lastErrno());
    DWORD attributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
    if (!(mode & 0222)) attributes |= FILE_ATTRIBUTE_READONLY;
    // Zero would mean "leave as is"; the times stay as they are.
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = basic.LastWriteTime.QuadPart =
        basic.ChangeTime.QuadPart = 0;
    if (!::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic))
        return osError("chmod", path, lastErrno());
    return std::nullopt;
}

Status writeAll(const FileDescriptor& fd, std::string_view data, std::string_view path) {
    while (!data.empty()) {
        DWORD wrote = 0;
        if (!::WriteFile(handleOf(fd.get()), data.data(), chunk(data.size()), &wrote, nullptr))
            return osError("write", path, lastErrno());
        if (wrote == 0) return osError("write", path, ENOSPC);
        data.remove_prefix(wrote);
    }
    return std::nullopt;
}

Status writeAt(int fd, std::string_view data, std::int64_t offset, std::string_view path) {
    OffsetKept kept(handleOf(fd));
    while (!data.empty()) {
        OVERLAPPED where = at(offset);
        DWORD wrote = 0;
        if (!::WriteFile(handleOf(fd), data.data(), chunk(data.size()), &wrote, &where))
            return osError("write", path, lastErrno());
        if (wrote == 0) return osError("write", path, ENOSPC);
        data.remove_prefix(wrote);
        offset += wrote;
    }
    return std::nullopt;
}

Result<std::int64_t> currentOffset(const FileDescriptor& fd, std::string_view path) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(handleOf(fd.get()), zero, &position, FILE_CURRENT))
        return fail(osError("seek", path, lastErrno()));
    return static_cast<std::int64_t>(position.QuadPart);
}

Status setModificationTime(const std::string& path, std::int64_t unixNano) {
    HANDLE handle = ::CreateFileW(systemName(path).c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return osError("utime", path, lastErrno());
    const auto ticks = static_cast<std::uint64_t>(unixNano / 100 + 116444736000000000LL);
    FILETIME written{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
    const bool ok = ::SetFileTime(handle, nullptr, nullptr, &written) != 0;
    const int err = ok ? 0 : lastErrno();
    ::CloseHandle(handle);
    if (!ok) return osError("utime", path, err);
    return std::nullopt;
}

Status syncFile(const FileDescriptor& fd, std::string_view path) {
    if (!::FlushFileBuffers(handleOf(fd.get()))) return osError("sync", path, lastErrno());
    return std::nullopt;
}

Status removeFile(const std::string& path) {
    const std::wstring name = systemName(path);
    // POSIX semantics where the system has them (Windows 10 1709 on): the
    // name goes at once though the file is still open somewhere, as an
    // unlinked file's does, and a read-only file goes too. A classic delete
    // leaves the name in place until the last handle closes, and a rename
    // of the doomed file could still carry it over another name.
    HANDLE handle = ::CreateFileW(name.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        FILE_DISPOSITION_INFO_EX disposition{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                             FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
        const bool gone =
            ::SetFileInformationByHandle(handle, kFileDispositionInfoEx, &disposition, sizeof disposition) != 0;
        ::CloseHandle(handle);
        if (gone) return std::nullopt;
    }
    if (::DeleteFileW(name.c_str())) return std::nullopt;
    const int err = lastErrno();
    // POSIX removes a read-only file from a writable folder; Windows wants
    // the attribute cleared first.
    if (err == EACCES && clearReadOnly(name)) {
        if (::DeleteFileW(name.c_str())) return std::nullopt;
        setReadOnly(name);
    }
    return osError("remove", path, err);
}

Status makeFolder(const std::string& path, mode_t) {
    if (::CreateDirectoryW(systemName(path).c_str(), nullptr)) return std::nullopt;
    int err = lastErrno();
    // Windows reports a file where a parent folder should be as a missing
    // path; POSIX, and the advice that reads the text, as "not a directory".
    if (err == ENOENT) {
        auto parent = statPath(dirName(path));
        if (parent && !parent->isDirectory()) err = ENOTDIR;
    }
    return osError("mkdir", path, err);
}

Status moveNoReplace(const std::string& from, const std::string& to) {
    if (isReservedDeviceName(to)) return atPath("rename", to, Error("reserved device name"));
    if (!::MoveFileExW(systemName(from).c_str(), systemName(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return osError("rename", to, lastErrno());
    return std::nullopt;
}

Status moveReplace(const std::string& from, const std::string& to) {
    if (isReservedDeviceName(to)) return atPath("rename", to, Error("reserved device name"));
    const std::wstring source = systemName(from);
    const std::wstring target = systemName(to);
    constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (::MoveFileExW(source.c_str(), target.c_str(), flags)) return std::nullopt;
    const int err = lastErrno();
    // A rename over a read-only file works on POSIX; here the attribute
    // must go first, and comes back if the rename still fails.
    if (err == EACCES && clearReadOnly(target)) {
        if (::MoveFileExW(source.c_str(), target.c_str(), flags)) return std::nullopt;
        setReadOnly(target);
    }
    return osError("rename", to, err);
}

Result<std::vector<FolderEntry>> listFolder(const std::string& folder) {
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = systemName(joinPath(folder, "*"));
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
    std::vector<FolderEntry> entries;
    if (search == INVALID_HANDLE_VALUE) {
        // An empty drive root has no entry at all, not even ".".
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) {
            if (auto info = statPath(folder); info && info->isDirectory()) return entries;
            return fail(osError("open", folder, ENOENT));
        }
        return fail(osError("open", folder, lastErrno()));
    }
    do {
        std::string name = narrow(found.cFileName);
        if (name == "." || name == "..") continue;
        FileInfo::Kind kind = FileInfo::Kind::regular;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(found.dwReserved0))
            kind = FileInfo::Kind::symlink;
        else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            kind = FileInfo::Kind::directory;
        entries.push_back({std::move(name), kind});
    } while (::FindNextFileW(search, &found));
    const DWORD code = ::GetLastError();
    ::FindClose(search);
    if (code != ERROR_NO_MORE_FILES) return fail(osError("readdirent", folder, errnoFrom(code)));
    return entries;
}

bool randomBytes(std::span<unsigned char> buf) {
    return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, buf.data(), static_cast<ULONG>(buf.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::string currentFolder() {
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return "";
    std::wstring folder(n, L'\0');
    const DWORD got = ::GetCurrentDirectoryW(n, folder.data());
    if (got == 0 || got >= n) return "";
    folder.resize(got);
    return narrow(folder);
}

}  // namespace blandify
