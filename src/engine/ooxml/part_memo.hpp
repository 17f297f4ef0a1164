// Answers about a part's content, remembered for the rest of one call.
//
// A clean reads the same part several times: the source is inspected
// and checked, then the written copy is checked, inspected again and scanned
// for what remains. A part copied verbatim holds the same stored bytes each
// time, so a question about its content (is it well-formed with this root?
// which fingerprint does it name?) has the same answer each time. Answers are
// kept in the memo the archive was opened with (ZipMemo), by the part's
// content key (ZipArchive::contentKey), never by name or path, so a part
// whose stored bytes differ in any way is judged afresh. Errors are never
// remembered. Only parts of at least partMemoMinimum bytes are remembered:
// smaller ones are cheaper to judge again than to key (keying digests the
// stored, compressed bytes, far faster than inflating and parsing them).
// An archive opened without a memo has every question judged.
//
//   auto verdict = memoizedPartAnswer(archive, entry, "root w document", [&]() -> Result<std::string> {
//       ... judge the content, return "" or an answer text ...
//   });
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/ooxml/zip.hpp"
#include "util/error.hpp"

namespace blandify {

inline constexpr std::uint64_t partMemoMinimum = 4096;

// The answer remembered in archive's memo for question about entry's
// content, or judge() and remember its answer there. The memo holds a
// bounded number of answers.
Result<std::string> memoizedPartAnswer(const ZipArchive& archive, const ZipEntry& entry, std::string_view question,
                                       const std::function<Result<std::string>()>& judge);

}  // namespace blandify
