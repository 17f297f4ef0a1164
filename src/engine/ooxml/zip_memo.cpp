#include "engine/ooxml/zip_memo.hpp"

#include <algorithm>

namespace blandify {

namespace {

// A handful of large parts per file is all a call ever revisits.
constexpr std::size_t proofLimit = 64;
constexpr std::size_t answerLimit = 64;

}  // namespace

std::optional<std::string> ZipMemo::answer(const ZipContentKey& key, std::string_view question) const {
    auto it = std::ranges::find_if(answers_, [&](const Answer& a) { return a.key == key && a.question == question; });
    if (it == answers_.end()) return std::nullopt;
    return it->answer;
}

void ZipMemo::keepAnswer(const ZipContentKey& key, std::string_view question, std::string answer) {
    if (answers_.size() >= answerLimit) answers_.pop_front();
    answers_.push_back({key, std::string(question), std::move(answer)});
}

void ZipMemo::keepProof(Proof proof) {
    if (std::ranges::any_of(proofs_, [&](const Proof& p) { return p.key == proof.key; })) return;
    if (proofs_.size() >= proofLimit) proofs_.pop_front();
    proofs_.push_back(std::move(proof));
}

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
