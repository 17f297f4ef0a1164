// What one call into the engine learns about the stored content of ZIP
// entries, kept by content key (ZipContentKey) so that a large part met again
// within the call is neither inflated nor judged twice: a clean reads the
// same part in the source, checks and copies it, then checks, inspects and
// scans the written copy.
//
// Two kinds of record, each bounded (the oldest goes first):
//   - proofs: an entry of 1 MiB or more that a reader of an archive opened
//     with the memo read to its end, matching its declared size and CRC-32
//     (verifyZipEntry takes them instead of reading the entry again);
//   - answers to questions about an entry's content (memoizedPartAnswer).
// Errors are never kept.
//
// A memo belongs to one call: InspectPaths, PreviewBatch and ProcessBatch
// each make their own and drop it on return, so what one call learnt never
// steers another. It takes no lock: a memo and the archives opened with it
// are used by one thread at a time. An archive keeps a pointer to its memo,
// which must outlive the archive and every reader made from it.
//
//   ZipMemo memo;
//   auto source = ZipArchive::open("in.docx", memo);
//   auto copy = ZipArchive::open("out.docx", memo);  // proofs of source's large parts serve its copies
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/ooxml/zip_read.hpp"
#include "util/error.hpp"

namespace blandify {

class ZipMemo {
public:
    ZipMemo() = default;
    ZipMemo(const ZipMemo&) = delete;
    ZipMemo& operator=(const ZipMemo&) = delete;

    // The answer kept for question about the content key names, if any.
    std::optional<std::string> answer(const ZipContentKey& key, std::string_view question) const;
    // Keeps answer to question about the content key names.
    void keepAnswer(const ZipContentKey& key, std::string_view question, std::string answer);

private:
    friend class ZipEntryReader;
    friend Result<VerifiedZipEntry> verifyZipEntry(const ZipArchive&, const ZipEntry&, std::uint64_t);

    // An entry read to its end: what a verbatim copy needs besides the key.
    struct Proof {
        ZipContentKey key;
        std::uint64_t rawUsed = 0;  // compressed bytes the stream really uses
        std::uint32_t rawCrc = 0;   // of those bytes
    };

    void keepProof(Proof proof);
    // Whether a proof could match the entry, by the fields its record
    // declares: cheap, so the digest of the stored bytes is computed only
    // when a proof might match.
    bool mayHaveProof(const ZipEntry& entry) const;
    std::optional<Proof> proofFor(const ZipContentKey& key) const;

    std::deque<Proof> proofs_;
    // By content key and question; the oldest goes first.
    std::unordered_map<std::string, std::string> answers_;
    std::deque<std::string> answerOrder_;
};

}  // namespace blandify
