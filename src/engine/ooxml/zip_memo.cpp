/*
 * Both stores evict by arrival, not by last use: answers live in a hash map with a deque beside it
 * holding their keys in order of arrival, proofs in one short deque scanned from the front.
 */
#include "engine/ooxml/zip_memo.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace blandify {

namespace {

// A handful of large parts per file is all a call ever revisits for a
// proof; answers are kept for every part of a package worth keying, a few
// per part.
constexpr std::size_t proofLimit = 64;
constexpr std::size_t answerLimit = 8192;

// The question goes last because it may contain spaces; the hex digest and the numbers before it
// cannot, so different pairs never give the same string.
std::string answerKey(const ZipContentKey& key, std::string_view question) {
    return fmt::format("{} {} {} {} {} {}", key.digest, key.compressedSize, key.uncompressedSize, key.crc32,
                       key.method, question);
}

}  // namespace

std::optional<std::string> ZipMemo::answer(const ZipContentKey& key, std::string_view question) const {
    auto it = answers_.find(answerKey(key, question));
    if (it == answers_.end()) return std::nullopt;
    return it->second;
}

void ZipMemo::keepAnswer(const ZipContentKey& key, std::string_view question, std::string answer) {
    auto [it, fresh] = answers_.insert_or_assign(answerKey(key, question), std::move(answer));
    // A replaced answer keeps its place; queuing its key twice would let the older copy evict it
    // early.
    if (!fresh) return;
    if (answerOrder_.size() >= answerLimit) {
        answers_.erase(answerOrder_.front());
        answerOrder_.pop_front();
    }
    // The new key is queued only now, so the eviction above cannot pick it and the iterator stays
    // valid.
    answerOrder_.push_back(it->first);
}

void ZipMemo::keepProof(Proof proof) {
    if (std::ranges::any_of(proofs_, [&](const Proof& p) { return p.key == proof.key; })) return;
    if (proofs_.size() >= proofLimit) proofs_.pop_front();
    proofs_.push_back(std::move(proof));
}

// False is certain, true only a maybe, since the digest is not compared.
bool ZipMemo::mayHaveProof(const ZipEntry& e) const {
    return std::ranges::any_of(proofs_, [&](const Proof& p) {
        return p.key.compressedSize == e.compressedSize && p.key.uncompressedSize == e.uncompressedSize &&
               p.key.crc32 == e.crc32 && p.key.method == e.method;
    });
}

std::optional<ZipMemo::Proof> ZipMemo::proofFor(const ZipContentKey& key) const {
    auto it = std::ranges::find_if(proofs_, [&](const Proof& p) { return p.key == key; });
    if (it == proofs_.end()) return std::nullopt;
    return *it;
}

}  // namespace blandify
