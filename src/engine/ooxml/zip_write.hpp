// Writing a ZIP archive into a descriptor the caller owns (see zip.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/ooxml/zip_read.hpp"
#include "engine/ooxml/zip_verify.hpp"
#include "util/error.hpp"
#include "util/files.hpp"

namespace blandify {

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
