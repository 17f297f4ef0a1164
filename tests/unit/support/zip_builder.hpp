// Builds ZIP archives in memory for tests, honest or lying.
//
// Every field left unset is written truthfully; set one to make the archive
// lie about it. The builder writes bytes as told and checks nothing, so it
// can make any damaged or hostile archive a test needs.
//
//   std::string zip = buildZip({
//       {.name = "word/document.xml", .data = "<w:document/>"},
//       {.name = "bomb.xml", .raw = deflateZeros(1 << 30), .size = 100},
//   });
//   TempDir dir;
//   auto archive = ZipArchive::open(dir.write("a.zip", zip));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace blandify::testing {

struct FixtureEntry {
    std::string name;
    std::string data;                // the content, compressed with `method` unless raw is set
    std::uint16_t method = 8;        // 0 Store, 8 Deflate; any other id stores data as is
    std::optional<std::string> raw;  // the entry's stored bytes as they are (then `data` only feeds the CRC)

    // Declared values; unset means the true ones.
    std::optional<std::uint64_t> size;            // uncompressed size
    std::optional<std::uint64_t> compressedSize;  // compressed size
    std::optional<std::uint32_t> crc;
    std::optional<std::uint64_t> localHeaderOffset;  // in the central directory

    std::uint16_t flags = 0;
    bool dataDescriptor = false;  // flag bit 3, zero CRC and sizes locally, descriptor after the data
    bool zip64 = false;           // sizes and offset in Zip64 extra fields (local and central)
    std::uint16_t time = 0;
    std::uint16_t date = 0x0021;
    std::uint16_t versionMadeBy = 20;
    std::uint32_t externalAttributes = 0;
    std::string extra;  // central extra field, after any Zip64 field
    std::string localExtra;
    std::string comment;
};

struct FixtureOptions {
    std::string comment;    // archive comment
    bool zip64End = false;  // Zip64 end record and locator, plain end record maxed out
    // Declared directory values; unset means the true ones.
    std::optional<std::uint64_t> entryCount;
    std::optional<std::uint64_t> directorySize;
    std::optional<std::uint64_t> directoryOffset;
    std::string beforeDirectory;  // bytes between the last entry and the directory
};

std::string buildZip(const std::vector<FixtureEntry>& entries, const FixtureOptions& options = {});

// Raw deflate (no zlib header) of data, level 6.
std::string deflateRaw(std::string_view data);
// Raw deflate of count zero bytes, made without holding them in memory.
std::string deflateZeros(std::uint64_t count);
std::uint32_t crc32Of(std::string_view data);

}  // namespace blandify::testing
