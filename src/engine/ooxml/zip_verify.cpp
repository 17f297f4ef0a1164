#include "engine/ooxml/zip_verify.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/ooxml/zip_internal.hpp"

namespace blandify {

using namespace zip_internal;

namespace {

constexpr std::size_t proofMemoLimit = 64;

std::mutex proofMutex;
std::deque<ContentProof>& proofs() {
    static std::deque<ContentProof> kept;
    return kept;
}

// Whether a proof could match the entry: the cheap fields first, so the
// digest of the stored bytes is computed only when one might.
bool mayHaveProof(const ZipEntry& e) {
    std::lock_guard lock(proofMutex);
    return std::ranges::any_of(proofs(), [&](const ContentProof& p) {
        return p.key.compressedSize == e.compressedSize && p.key.uncompressedSize == e.uncompressedSize &&
               p.key.crc32 == e.crc32 && p.key.method == e.method;
    });
}

std::optional<ContentProof> findProof(const ZipContentKey& key) {
    std::lock_guard lock(proofMutex);
    auto& kept = proofs();
    auto it = std::ranges::find_if(kept, [&](const ContentProof& p) { return p.key == key; });
    if (it == kept.end()) return std::nullopt;
    return *it;
}

}  // namespace

void zip_internal::rememberProof(ContentProof proof) {
    std::lock_guard lock(proofMutex);
    auto& kept = proofs();
    if (std::ranges::any_of(kept, [&](const ContentProof& p) { return p.key == proof.key; })) return;
    if (kept.size() >= proofMemoLimit) kept.pop_front();
    kept.push_back(std::move(proof));
}

void forgetZipProofs() {
    std::lock_guard lock(proofMutex);
    proofs().clear();
}

// ---------------------------------------------------------------------------
// Verification for verbatim copies.

Result<VerifiedZipEntry> verifyZipEntry(const ZipArchive& archive, const ZipEntry& entry, std::uint64_t limit) {
    if (entry.uncompressedSize > limit) return fail(zipError(zipErrSizeLimit));
    auto reader = archive.open(entry);
    if (!reader) return fail(reader.error());
    ZipEntryReader::State& s = *reader->state_;
    if (s.rawSha && mayHaveProof(archive.state_->entries[entry.index])) {
        auto key = archive.contentKey(entry);
        if (!key) return fail(key.error());
        if (auto proof = findProof(*key)) {
            VerifiedZipEntry v;
            v.archive_ = archive.state_.get();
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
