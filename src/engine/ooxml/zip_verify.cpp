/*
 * Proves that one entry can be copied verbatim, either by reading it to its end or by reusing a
 * proof the memo holds for equal content. The archive's reader does the checking while this code
 * steers its internal state, and the facts it gathers go into the proof that ZipWriter later
 * copies from.
 */
#include "engine/ooxml/zip_verify.hpp"

#include <memory>

#include "engine/ooxml/zip_internal.hpp"

namespace blandify {

using namespace zip_internal;

Result<VerifiedZipEntry> verifyZipEntry(const ZipArchive& archive, const ZipEntry& entry, std::uint64_t limit) {
    if (entry.uncompressedSize > limit) return fail(zipError(zipErrSizeLimit));
    auto reader = archive.open(entry);
    if (!reader) return fail(reader.error());
    ZipEntryReader::State& s = *reader->state_;
    // The cheap lookup comes first because contentKey reads all the stored bytes.
    if (s.rawSha && s.memo->mayHaveProof(archive.state_->entries[entry.index])) {
        auto key = archive.contentKey(entry);
        if (!key) return fail(key.error());
        if (auto proof = s.memo->proofFor(*key)) {
            VerifiedZipEntry v;
            v.archive_ = archive.state_.get();
            // The offset comes from this entry's own reader, since the proof may have been made
            // for another entry with equal content.
            v.dataOffset_ = s.dataOffset;
            v.rawSize_ = proof->rawUsed;
            v.size_ = proof->key.uncompressedSize;
            v.crc_ = proof->key.crc32;
            v.rawCrc_ = proof->rawCrc;
            v.method_ = proof->key.method;
            return v;
        }
    }
    s.trackRaw = true;
    s.rawSha.reset();  // this read is the proof itself; keeping it too would only cost a digest
    // The extra byte keeps the buffer from being empty: a declared size of 0 still gives read one
    // byte of room.
    const std::size_t scratchSize =
        entry.uncompressedSize >= chunkSize ? chunkSize : static_cast<std::size_t>(entry.uncompressedSize) + 1;
    auto scratch = std::make_unique_for_overwrite<char[]>(scratchSize);
    for (;;) {
        auto n = reader->read(std::span<char>(scratch.get(), scratchSize));
        if (!n) return fail(n.error());
        if (*n == 0) break;
        if (s.produced > limit) return fail(zipError(zipErrSizeLimit));
    }
    VerifiedZipEntry v;
    v.archive_ = archive.state_.get();
    v.dataOffset_ = s.dataOffset;
    v.rawSize_ = s.rawUsed;
    v.size_ = s.produced;
    v.crc_ = s.crc;
    v.rawCrc_ = s.method == zipStore ? s.crc : s.rawCrc;
    v.method_ = s.method;
    return v;
}

}  // namespace blandify
