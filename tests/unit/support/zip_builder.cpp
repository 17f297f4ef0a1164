/*
 * Writes a ZIP archive into one string in a single forward pass: a local header and stored bytes
 * for each entry, then the central directory, then the end records. Offsets are taken from the
 * string's length as it grows, so the order of the appends decides what they say. The first loop
 * notes each entry's place and sizes in a Placed, which the second loop reads back by index, so
 * both parts work from the same values, except that an entry can override its offset in the
 * directory.
 */
#include "support/zip_builder.hpp"

#include <zlib.h>

#include <stdexcept>

namespace blandify::testing {

namespace {

// Writes the low 16 bits, low byte first: 0x1234 becomes 34 12. Higher bits are dropped without an
// error, so a 65536-byte name gets a length of 0.
void put16(std::string& out, std::uint64_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint64_t v) {
    put16(out, v & 0xFFFF);
    put16(out, (v >> 16) & 0xFFFF);
}
void put64(std::string& out, std::uint64_t v) {
    put32(out, v & 0xFFFFFFFF);
    put32(out, v >> 32);
}

constexpr std::uint64_t max32 = 0xFFFFFFFF;

// Streams count bytes of `fill` (or data) through raw deflate.
std::string deflateStream(std::string_view data, std::uint64_t zeros) {
    z_stream z{};
    // Negative window bits make zlib emit raw deflate, which is what a ZIP entry holds, without a
    // zlib header or trailer.
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out;
    std::string zeroChunk(zeros > 0 ? 1 << 20 : 0, '\0');
    char buf[1 << 16];
    // A full buffer may mean that more output is waiting, so deflate runs again until it leaves
    // room.
    auto pump = [&](int mode) {
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, mode);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
    };
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    pump(Z_NO_FLUSH);
    // Feeds the same chunk repeatedly: 2.5 MiB of zeros takes passes of 1 MiB, 1 MiB and 0.5 MiB.
    while (zeros > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(zeros, zeroChunk.size()));
        z.next_in = reinterpret_cast<Bytef*>(zeroChunk.data());
        z.avail_in = static_cast<uInt>(n);
        pump(Z_NO_FLUSH);
        zeros -= n;
    }
    pump(Z_FINISH);
    deflateEnd(&z);
    return out;
}

struct Placed {
    std::uint64_t offset;
    std::uint64_t compressedSize;
    std::uint64_t size;
    std::uint32_t crc;
};

std::string zip64Sizes(std::uint64_t size, std::uint64_t compressed) {
    std::string x;
    put16(x, 1);
    put16(x, 16);
    put64(x, size);
    put64(x, compressed);
    return x;
}

}  // namespace

std::string deflateRaw(std::string_view data) { return deflateStream(data, 0); }
std::string deflateZeros(std::uint64_t count) { return deflateStream({}, count); }

std::uint32_t crc32Of(std::string_view data) {
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string buildZip(const std::vector<FixtureEntry>& entries, const FixtureOptions& options) {
    std::string out;
    std::vector<Placed> placed;
    for (const FixtureEntry& e : entries) {
        // Raw bytes win over the method, yet the size and CRC below still come from data unless
        // they are set.
        const std::string stored = e.raw ? *e.raw : e.method == 8 ? deflateRaw(e.data) : e.data;
        // out.size() is read before the header is appended, so it is where this entry's local
        // header starts.
        Placed p{out.size(), e.compressedSize.value_or(stored.size()), e.size.value_or(e.data.size()),
                 e.crc.value_or(crc32Of(e.data))};
        placed.push_back(p);
        const std::uint16_t flags = static_cast<std::uint16_t>(e.flags | (e.dataDescriptor ? 0x0008 : 0));
        std::string extra = e.zip64 ? zip64Sizes(p.size, p.compressedSize) : "";
        extra += e.localExtra;
        put32(out, 0x04034b50);
        put16(out, e.zip64 ? 45 : 20);
        put16(out, flags);
        put16(out, e.method);
        put16(out, e.time);
        put16(out, e.date);
        // With a data descriptor these three fields stay zero, even for Zip64, and the values
        // follow the stored bytes instead.
        put32(out, e.dataDescriptor ? 0 : p.crc);
        put32(out, e.dataDescriptor ? 0 : e.zip64 ? max32 : p.compressedSize);
        put32(out, e.dataDescriptor ? 0 : e.zip64 ? max32 : p.size);
        put16(out, e.name.size());
        put16(out, extra.size());
        out += e.name;
        out += extra;
        out += stored;
        if (e.dataDescriptor) {
            put32(out, 0x08074b50);
            put32(out, p.crc);
            if (e.zip64) {
                put64(out, p.compressedSize);
                put64(out, p.size);
            } else {
                put32(out, p.compressedSize);
                put32(out, p.size);
            }
        }
    }
    out += options.beforeDirectory;

    const std::uint64_t cdOffset = out.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const FixtureEntry& e = entries[i];
        const Placed& p = placed[i];
        // An override changes only the directory's claim; the local header stays where it was
        // written.
        const std::uint64_t offset = e.localHeaderOffset.value_or(p.offset);
        std::string extra;
        if (e.zip64) {
            put16(extra, 1);
            // Three 8-byte values make 24; the local field has no offset and so declares 16.
            put16(extra, 24);
            put64(extra, p.size);
            put64(extra, p.compressedSize);
            put64(extra, offset);
        }
        extra += e.extra;
        put32(out, 0x02014b50);
        put16(out, e.versionMadeBy);
        put16(out, e.zip64 ? 45 : 20);
        put16(out, static_cast<std::uint16_t>(e.flags | (e.dataDescriptor ? 0x0008 : 0)));
        put16(out, e.method);
        put16(out, e.time);
        put16(out, e.date);
        put32(out, p.crc);
        put32(out, e.zip64 ? max32 : p.compressedSize);
        put32(out, e.zip64 ? max32 : p.size);
        put16(out, e.name.size());
        put16(out, extra.size());
        put16(out, e.comment.size());
        put16(out, 0);
        put16(out, 0);
        put32(out, e.externalAttributes);
        put32(out, e.zip64 ? max32 : offset);
        out += e.name;
        out += extra;
        out += e.comment;
    }
    const std::uint64_t count = options.entryCount.value_or(entries.size());
    // Must be taken before any end record is appended, or the size would count those bytes too.
    const std::uint64_t cdSize = options.directorySize.value_or(out.size() - cdOffset);
    const std::uint64_t cdAt = options.directoryOffset.value_or(cdOffset);
    if (options.zip64End) {
        const std::uint64_t recordAt = out.size();
        put32(out, 0x06064b50);
        // Counts the bytes of the record after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, count);
        put64(out, count);
        put64(out, cdSize);
        put64(out, cdAt);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, recordAt);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Without Zip64 the count wraps, so 65537 entries are written as 1.
    put16(out, options.zip64End ? 0xFFFF : count & 0xFFFF);
    put16(out, options.zip64End ? 0xFFFF : count & 0xFFFF);
    put32(out, options.zip64End ? max32 : cdSize & max32);
    put32(out, options.zip64End ? max32 : cdAt & max32);
    put16(out, options.comment.size());
    out += options.comment;
    return out;
}

}  // namespace blandify::testing
