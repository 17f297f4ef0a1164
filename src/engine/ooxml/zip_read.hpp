// Reading a ZIP archive: the central directory, and the streamed,
// checked content of each entry (see zip.hpp for what is guaranteed).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"
#include "util/files.hpp"

namespace blandify {

// The error texts of this layer, rendered in this one place; advice elsewhere
// looks for the word "zip" in them.
inline constexpr std::string_view zipErrFormat = "zip: not a valid zip file";
inline constexpr std::string_view zipErrChecksum = "zip: checksum error";
inline constexpr std::string_view zipErrAlgorithm = "zip: unsupported compression algorithm";
inline constexpr std::string_view zipErrUnexpectedEOF = "unexpected EOF";
inline constexpr std::string_view zipErrLegacyOffice =
    "zip: not a valid zip file (this is an encrypted or legacy Office document, not an Office Open XML package)";
inline constexpr std::string_view zipErrCorrupt = "zip: corrupt compressed data";
inline constexpr std::string_view zipErrTooManyEntries = "zip: too many entries";
inline constexpr std::string_view zipErrSizeLimit = "zip: entry exceeds the size limit";
inline constexpr std::string_view zipErrNotInArchive = "zip: entry is not from this archive";
inline constexpr std::string_view zipErrClosedEntry = "zip: write to closed entry";
inline constexpr std::string_view zipErrWriterClosed = "zip: writer already closed";
inline constexpr std::string_view zipErrNameTooLong = "zip: entry name too long";
inline constexpr std::string_view zipErrCommentTooLong = "zip: entry comment too long";
inline constexpr std::string_view zipErrNeedsZip64 = "zip: entry too large for its header";
inline constexpr std::string_view zipErrNoMemory = "zip: out of memory";
inline constexpr std::string_view zipErrCompress = "zip: compression failed";
inline constexpr std::string_view zipErrMethodChanged = "zip: a verbatim copy must keep the compression method";

inline constexpr std::uint16_t zipStore = 0;
inline constexpr std::uint16_t zipDeflate = 8;

// General-purpose flag bits that describe how one particular file was
// written; they are never copied onto a header this writer makes.
inline constexpr std::uint16_t zipFlagEncrypted = 0x0001;
inline constexpr std::uint16_t zipFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t zipFlagUTF8 = 0x0800;

// An MS-DOS date and time as stored in a header: date = (year-1980)<<9 |
// month<<5 | day, time = hour<<11 | minute<<5 | seconds/2.
struct ZipTime {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    friend bool operator==(const ZipTime&, const ZipTime&) = default;
};

// One entry as the central directory declares it. Sizes, CRC and offset are
// claims, checked only when the entry is opened and read.
struct ZipEntry {
    std::string name;     // raw bytes as stored (may hold anything, NUL included)
    std::string comment;  // raw bytes
    std::string extra;    // the central directory's extra field, raw
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t externalAttributes = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    ZipTime modified;
    std::uint16_t versionMadeBy = 0;  // high byte: the host system (0 MS-DOS, 3 Unix)
    std::uint16_t versionNeeded = 0;
    std::uint16_t internalAttributes = 0;
    std::size_t index = 0;  // position in the central directory
};

// Bounds the reader puts on one archive.
struct ZipReadLimits {
    // More central-directory records than this are refused with "zip: too
    // many entries" (about 40 MiB of listing). The package checks refuse
    // anything above 8192 entries with their own text; this cap only bounds
    // the memory a listing may take before they can.
    std::uint64_t maxEntries = 1u << 18;
};

class ZipArchive;
class ZipMemo;
class VerifiedZipEntry;

// What an entry stores, named without inflating it: the SHA-256 of its
// compressed bytes with the method, sizes and CRC-32 it declares. Two entries
// with equal keys read back the same content, or fail the same way, so what
// was judged of one holds for the other.
struct ZipContentKey {
    std::string digest;  // SHA-256 of the stored bytes, hex
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;
    friend bool operator==(const ZipContentKey&, const ZipContentKey&) = default;
};

// The decompressed bytes of one entry, streamed. Move-only; owns its zlib
// state and shares the archive's descriptor, so it may outlive the archive
// (though not the memo the archive was opened with).
class ZipEntryReader {
public:
    ZipEntryReader(ZipEntryReader&&) noexcept;
    ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
    ~ZipEntryReader();

    // Fills up to buf.size() bytes; 0 means the end was reached and the
    // size and CRC-32 matched. Errors are sticky: every later call returns
    // the same error.
    Result<std::size_t> read(std::span<char> buf);

    // Decompressed bytes delivered so far.
    std::uint64_t produced() const;

private:
    friend class ZipArchive;
    friend Result<VerifiedZipEntry> verifyZipEntry(const ZipArchive&, const ZipEntry&, std::uint64_t);
    struct State;
    explicit ZipEntryReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class ZipArchive {
public:
    // Opens the file at path and reads its central directory. Errors: the
    // platform's ("open a.docx: no such file or directory", "read ...") or
    // one of the zip texts above. Nothing is decompressed here.
    static Result<ZipArchive> open(const std::string& path, const ZipReadLimits& limits = {});
    // The same, keeping in memo what this archive's readers prove and what is
    // judged of its entries (see zip_memo.hpp); memo must outlive the archive
    // and every reader made from it.
    static Result<ZipArchive> open(const std::string& path, ZipMemo& memo, const ZipReadLimits& limits = {});
    // The same over a descriptor opened for reading (taken over and closed
    // with the archive), without a memo; path names it in error texts.
    static Result<ZipArchive> open(FileDescriptor fd, std::string path, const ZipReadLimits& limits = {});

    // Every central-directory record in file order, duplicates kept.
    const std::vector<ZipEntry>& entries() const;
    const std::string& comment() const;
    const std::string& path() const;
    // The memo the archive was opened with, or null.
    ZipMemo* memo() const;

    // Checks the entry's local header and that its data lies inside the file
    // and ends before the next entry begins, then returns a reader of its
    // decompressed bytes. entry must be one of entries() (it is looked up by
    // index; the archive's own record is used).
    Result<ZipEntryReader> open(const ZipEntry& entry) const;

    // The entry's content key, after the same header and bounds checks as
    // open(); reads the stored bytes once, decompresses nothing.
    Result<ZipContentKey> contentKey(const ZipEntry& entry) const;

    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

private:
    friend class ZipWriter;
    friend Result<VerifiedZipEntry> verifyZipEntry(const ZipArchive&, const ZipEntry&, std::uint64_t);
    struct State;
    explicit ZipArchive(std::shared_ptr<State> state);
    static Result<ZipArchive> openWith(FileDescriptor fd, std::string path, const ZipReadLimits& limits,
                                       ZipMemo* memo);
    std::shared_ptr<State> state_;
};

}  // namespace blandify
