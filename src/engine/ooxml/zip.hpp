// The ZIP container: a reader and a writer over zlib, made for packages that
// may be damaged or hostile.
//
// Reading never trusts a number from the file. Offsets, sizes and counts are
// checked against the file and against each other before they are used
// (overflow-safe), memory is bounded by the size of the central directory
// and a cap on the number of entries, and an entry's data is streamed: an
// entry that inflates past its declared size fails as soon as it does ("zip:
// not a valid zip file"), one that ends early fails with "unexpected EOF",
// and a CRC-32 that differs fails at the end ("zip: checksum error"). Only
// Store (0) and Deflate (8) are read; any other method and encrypted entries
// fail with "zip: unsupported compression algorithm". A file that is not a
// ZIP archive fails with "zip: not a valid zip file" (with a plain
// explanation for encrypted or legacy Office files).
//
// Writing goes into a descriptor that the caller created and still owns. Each
// entry's local header is completed in place once its data is written, so no
// data descriptors are needed and nothing is held whole in memory; Zip64
// records are added when sizes, offsets or counts need them.
//
//   auto archive = ZipArchive::open("in.docx");
//   if (!archive) return archive.error();
//   ZipWriter writer(out, "out.docx");
//   for (const ZipEntry& e : archive->entries()) {
//       auto verified = verifyZipEntry(*archive, e, limit);   // inflates, checks size and CRC
//       if (!verified) return verified.error();
//       if (auto err = writer.copyVerified(headerFrom(e), *archive, *verified)) return *err;
//   }
//   if (auto err = writer.close()) return *err;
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
// state and shares the archive's descriptor, so it may outlive the archive.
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
    // The same over a descriptor opened for reading (taken over and closed
    // with the archive); path names it in error texts.
    static Result<ZipArchive> open(FileDescriptor fd, std::string path, const ZipReadLimits& limits = {});

    // Every central-directory record in file order, duplicates kept.
    const std::vector<ZipEntry>& entries() const;
    const std::string& comment() const;
    const std::string& path() const;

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
    std::shared_ptr<State> state_;
};

// Proof that an entry's data was read to its end, stayed within a limit and
// matched its declared size and CRC-32; it remembers where the compressed
// bytes lie so that they can be copied unchanged. Only verifyZipEntry makes
// one.
class VerifiedZipEntry {
public:
    std::uint16_t method() const { return method_; }
    std::uint64_t uncompressedSize() const { return size_; }
    std::uint64_t compressedSize() const { return rawSize_; }
    std::uint32_t crc32() const { return crc_; }

private:
    friend Result<VerifiedZipEntry> verifyZipEntry(const ZipArchive&, const ZipEntry&, std::uint64_t);
    friend class ZipWriter;
    VerifiedZipEntry() = default;
    const void* archive_ = nullptr;
    std::uint64_t dataOffset_ = 0;
    std::uint64_t rawSize_ = 0;  // compressed bytes the stream really uses
    std::uint64_t size_ = 0;
    std::uint32_t crc_ = 0;
    std::uint32_t rawCrc_ = 0;  // of those compressed bytes, to notice a file changed under us
    std::uint16_t method_ = 0;
};

// Reads the entry to its end through a ZipEntryReader (every check above
// applies) without keeping the bytes. An entry that declares more than limit
// bytes fails with "zip: entry exceeds the size limit" before any byte is
// decompressed. Bytes after the end of a deflate stream are not part of the
// proof and are never copied.
//
// An entry of 1 MiB or more that any reader has read to its end is not read
// again: its proof is kept (by content key, for the rest of the process) and
// reused for an entry with the same key.
Result<VerifiedZipEntry> verifyZipEntry(const ZipArchive& archive, const ZipEntry& entry, std::uint64_t limit);

// Forgets the kept proofs (for tests).
void forgetZipProofs();

// What the writer needs to start an entry.
struct ZipHeader {
    std::string name;
    std::string comment;
    std::uint16_t method = zipDeflate;
    ZipTime modified;
    std::uint32_t externalAttributes = 0;
    // Bits 0 and 3 are dropped; the rest is written as given (set
    // zipFlagUTF8 for a non-ASCII UTF-8 name).
    std::uint16_t flags = 0;
    std::uint8_t creatorSystem = 0;  // high byte of "version made by"
    // Expected uncompressed size; from 4 GiB up the local header gets room
    // for Zip64 sizes. An entry that outgrows 4 GiB without that room fails.
    std::uint64_t sizeHint = 0;
};

// The header of a copy of entry: name, comment, method, time, external
// attributes, flags (minus encryption and data descriptor) and host system;
// no extra field.
ZipHeader headerFrom(const ZipEntry& entry);

class ZipWriter;

// Appends decompressed bytes to the entry it was made for; once the writer
// has moved on to another entry (or closed) it fails with "zip: write to
// closed entry".
class ZipEntryWriter {
public:
    Status write(std::string_view data);

private:
    friend class ZipWriter;
    ZipEntryWriter(ZipWriter* writer, std::uint64_t serial) : writer_(writer), serial_(serial) {}
    ZipWriter* writer_;
    std::uint64_t serial_;
};

// Writes an archive into fd from its current position on (offsets in the
// archive are file offsets). fd stays the caller's: it is neither flushed
// nor closed here and must outlive the writer. The first error is sticky:
// every later call returns it, and the partly written file is the caller's
// to abandon. Not for use by two threads at once.
class ZipWriter {
public:
    ZipWriter(const FileDescriptor& fd, std::string path, int deflateLevel = 6);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Finishes the current entry and starts a new one. Errors: "zip:
    // unsupported compression algorithm" for a method other than Store and
    // Deflate, "zip: entry name too long", "zip: entry comment too long",
    // write errors ("write out.docx: no space left on device").
    Result<ZipEntryWriter> addEntry(const ZipHeader& header);

    // Finishes the current entry and appends verified's compressed bytes
    // unchanged under header, whose method must be verified's. They are
    // checksummed again on the way: if the source file changed since it was
    // verified, the copy fails with "zip: checksum error". verified must come
    // from source.
    Status copyVerified(const ZipHeader& header, const ZipArchive& source, const VerifiedZipEntry& verified);

    // Finishes the current entry and writes the central directory (no
    // archive comment). Later calls fail.
    Status close();

    // Bytes written so far (the archive's size after close()).
    std::uint64_t size() const;

private:
    friend class ZipEntryWriter;
    struct State;
    Status writeData(std::uint64_t serial, std::string_view data);
    std::unique_ptr<State> state_;
};

}  // namespace blandify
