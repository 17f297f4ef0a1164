// Safe access to the entries of an Office package: the entry-name rules, the
// bounded reading of one part, copying an entry into a new archive, writing
// new bytes under a name, and the permission bits of an output file.
//
// Every size is bounded before a byte is decompressed: a part is read whole
// only up to partReadLimit and copied only up to partStreamLimit, and the
// archive reader stops any entry that inflates past its declared size.
// Error texts are fixed: "invalid Office package: unsafe zip entry ...",
// "Office package part ... is too large"; errors of the ZIP layer pass
// through unchanged.
//
//   for (const ZipEntry& e : archive.entries()) {
//       if (auto err = validateZipEntryName(e.name)) return *err;
//       if (e.name == "[Content_Types].xml") {
//           auto bytes = readZipFile(archive, e);
//           if (!bytes) return bytes.error();
//           ...
//           if (auto err = writeZipEntry(writer, e.name, changed)) return *err;
//       } else if (auto err = copyZipEntry(writer, archive, e)) {
//           return *err;
//       }
//   }
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/ooxml/zip.hpp"
#include "util/error.hpp"
#include "util/files.hpp"

namespace blandify {

// The largest part read whole into memory: 16 MiB.
inline constexpr std::uint64_t partReadLimit = 16ull * 1024 * 1024;
// The largest part copied or scanned as a stream: 512 MiB.
inline constexpr std::uint64_t partStreamLimit = 512ull * 1024 * 1024;
// 1980-01-01 00:00:00, the earliest time a ZIP entry can hold; every entry
// the engine writes itself carries it.
inline constexpr ZipTime fixedEntryTime{0x0021, 0};

// "Office package part <name> is too large": the one text for a part over
// any of the limits, wherever it is found.
Error partTooLarge(std::string_view name);

// No error when name is a safe entry name: non-empty, no backslash, not
// rooted, already in clean form, no control or Windows-reserved character,
// no bidi control, no Windows device name as a segment. Otherwise
// "invalid Office package: unsafe zip entry <quoted name>" with the reason
// in parentheses where the rule has one:
//   validateZipEntryName("word/a?.xml") ->
//     invalid Office package: unsafe zip entry "word/a?.xml" (Windows-reserved character '?')
Status validateZipEntryName(std::string_view name);

// Whether entry is a folder record ("_rels/", "word/") that many writers
// store beside the parts: a name ending in "/" that passes
// validateZipEntryName without that slash, and no content at all (nothing
// declared, and nothing stored or only a deflate stream that yields
// nothing). A folder record is not a part: every walk over a package skips
// it, and a cleaned copy leaves it out. Any other entry, a "folder" holding
// data included, is judged by validateZipEntryName as it stands, which
// refuses a trailing "/". An unreadable entry is no folder record.
bool isFolderRecord(const ZipArchive& archive, const ZipEntry& entry);

// The entry's decompressed bytes. An entry declaring more than partReadLimit
// bytes fails with "Office package part <name> is too large" before anything
// is decompressed; reader errors are returned unchanged.
Result<std::string> readZipFile(const ZipArchive& archive, const ZipEntry& entry);

// Appends to writer an entry with entry's name, header (extra field emptied,
// flags without encryption and data descriptor) and decompressed content.
// The source data is inflated and checked against its declared size and
// CRC-32 first; then its compressed bytes are copied unchanged. Errors: the
// name rules, "Office package part <name> is too large" above
// partStreamLimit, reader and writer errors unchanged. After a failed copy
// the output is partly written and must be abandoned.
Status copyZipEntry(ZipWriter& writer, const ZipArchive& archive, const ZipEntry& entry);

// Appends a new entry named name holding data: Deflate, fixedEntryTime, no
// comment, no external attributes, no extra field. Errors: the name rules,
// writer errors unchanged.
Status writeZipEntry(ZipWriter& writer, std::string_view name, std::string_view data);


}  // namespace blandify
