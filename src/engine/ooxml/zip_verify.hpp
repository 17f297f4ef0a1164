// Proving an entry whole before its compressed bytes are copied verbatim
// (see zip.hpp).
#pragma once

#include <cstdint>

#include "engine/ooxml/zip_read.hpp"
#include "util/error.hpp"

namespace blandify {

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
// An entry of 1 MiB or more that a reader of an archive opened with a memo
// has read to its end is not read again: its proof is kept in the memo (by
// content key) and reused for an entry with the same key.
Result<VerifiedZipEntry> verifyZipEntry(const ZipArchive& archive, const ZipEntry& entry, std::uint64_t limit);

}  // namespace blandify
