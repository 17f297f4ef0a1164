/*
 * Builds an archive front to back through one write buffer. Each added entry gets a provisional
 * local header, then its data, and finishEntry patches the real CRC and sizes into that header
 * once they are known. A verified copy skips this, because its numbers are known before its header
 * is written. Finished records collect in memory until close turns them into the central
 * directory. Every position is a file offset, and State's offset, used and buf must move together
 * for flushing and patching to hit the right bytes.
 */
#include "engine/ooxml/zip_write.hpp"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "engine/ooxml/zip_internal.hpp"
#include "util/files.hpp"

namespace blandify {

using namespace zip_internal;

ZipHeader headerFrom(const ZipEntry& entry) {
    ZipHeader h;
    h.name = entry.name;
    h.comment = entry.comment;
    h.method = entry.method;
    h.modified = entry.modified;
    h.externalAttributes = entry.externalAttributes;
    h.flags = static_cast<std::uint16_t>(entry.flags & ~(zipFlagEncrypted | zipFlagDataDescriptor));
    // The high byte is the host system: 0x0314 gives 3, Unix.
    h.creatorSystem = static_cast<std::uint8_t>(entry.versionMadeBy >> 8);
    // The declared size lets addEntry decide on Zip64 room before any data arrives.
    h.sizeHint = entry.uncompressedSize;
    return h;
}

namespace {

// Deflate can outgrow its input a little; from this hint up the local
// header reserves Zip64 sizes.
constexpr std::uint64_t zip64HintThreshold = max32 - 16 * 1024 * 1024;

// ZIP numbers are little-endian, so 0x1234 is written as the bytes 34 12. The wider writers build
// on this one, low half first.
void put16(std::string& out, std::uint64_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint64_t v) {
    put16(out, v & 0xFFFF);
    put16(out, (v >> 16) & 0xFFFF);
}
void put64(std::string& out, std::uint64_t v) {
    put32(out, v & max32);
    put32(out, v >> 32);
}

// What the central directory must repeat about an entry. It is filled in while the entry is
// written and kept until close.
struct WrittenEntry {
    std::string name;
    std::string comment;
    std::uint64_t offset = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t crc = 0;
    std::uint32_t externalAttributes = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    ZipTime modified;
    std::uint8_t creatorSystem = 0;
    bool zip64Local = false;  // the local header carries Zip64 sizes

    // The comparisons include max32 itself because that value in a 32-bit field means "look in the
    // Zip64 extra field". The offset counts here although the local header does not store it.
    bool needsZip64() const {
        return zip64Local || uncompressedSize >= max32 || compressedSize >= max32 || offset >= max32;
    }
};

// Called before the data is written, so for addEntry the CRC and sizes are still zero. The layout
// must stay in step with finishEntry, which patches the CRC at byte 14 and the Zip64 sizes 4 bytes
// into the extra field. That field takes 20 bytes: 2 for the id, 2 for the length and 16 for two
// sizes.
std::string localHeaderOf(const WrittenEntry& e) {
    std::string h;
    h.reserve(localHeaderLen + e.name.size() + 20);
    put32(h, sigLocal);
    put16(h, e.zip64Local ? version45 : version20);
    put16(h, e.flags);
    put16(h, e.method);
    put16(h, e.modified.time);
    put16(h, e.modified.date);
    put32(h, e.crc);
    put32(h, e.zip64Local ? max32 : e.compressedSize);
    put32(h, e.zip64Local ? max32 : e.uncompressedSize);
    put16(h, e.name.size());
    put16(h, e.zip64Local ? 20 : 0);
    h += e.name;
    if (e.zip64Local) {
        put16(h, zip64ExtraId);
        put16(h, 16);
        put64(h, e.uncompressedSize);
        put64(h, e.compressedSize);
    }
    return h;
}

// As soon as one value needs Zip64, both sizes and the offset move to the extra field together,
// which gives it a fixed 28 bytes: 4 of id and length, then three 8-byte values in the order
// uncompressed, compressed, offset.
std::string centralHeaderOf(const WrittenEntry& e) {
    const bool z64 = e.needsZip64();
    const std::uint16_t version = z64 ? version45 : version20;
    std::string h;
    h.reserve(centralHeaderLen + e.name.size() + e.comment.size() + 28);
    put32(h, sigCentral);
    put16(h, static_cast<std::uint16_t>(e.creatorSystem) << 8 | version);
    put16(h, version);
    put16(h, e.flags);
    put16(h, e.method);
    put16(h, e.modified.time);
    put16(h, e.modified.date);
    put32(h, e.crc);
    put32(h, z64 ? max32 : e.compressedSize);
    put32(h, z64 ? max32 : e.uncompressedSize);
    put16(h, e.name.size());
    put16(h, z64 ? 28 : 0);
    put16(h, e.comment.size());
    put16(h, 0);  // disk
    put16(h, 0);  // internal attributes
    put32(h, e.externalAttributes);
    put32(h, z64 ? max32 : e.offset);
    h += e.name;
    if (z64) {
        put16(h, zip64ExtraId);
        put16(h, 24);
        put64(h, e.uncompressedSize);
        put64(h, e.compressedSize);
        put64(h, e.offset);
    }
    h += e.comment;
    return h;
}

}  // namespace

struct ZipWriter::State {
    int fd = -1;
    std::string path;
    int level = Z_DEFAULT_COMPRESSION;
    std::uint64_t start = 0;   // file offset of the archive's first byte
    std::uint64_t offset = 0;  // file offset of the next byte, buffered ones included
    std::unique_ptr<char[]> buf = std::make_unique_for_overwrite<char[]>(writeBufferSize);
    std::size_t used = 0;  // buffered bytes; they belong at offset - used
    std::vector<WrittenEntry> done;
    std::optional<Error> err;
    bool closed = false;

    // Number of the latest entry. A ZipEntryWriter holds the number it was made with, and a
    // mismatch shows that its entry is over.
    std::uint64_t serial = 0;
    bool entryOpen = false;
    WrittenEntry cur;
    std::uint64_t dataStart = 0;
    z_stream z{};
    bool zReady = false;

    ~State() {
        if (zReady) deflateEnd(&z);
    }

    // Keeps the first error and returns that one, even when a later error is passed in.
    Status setError(Error e) {
        if (!err) err = std::move(e);
        return err;
    }

    Status pwriteAll(const char* p, std::size_t n, std::uint64_t at) {
        if (auto failed = writeAt(fd, std::string_view(p, n), static_cast<std::int64_t>(at), path))
            return setError(*failed);
        return std::nullopt;
    }

    Status flush() {
        if (used == 0) return std::nullopt;
        const std::size_t n = used;
        // The buffer counts as empty before the write, so after a failure its bytes are dropped;
        // the sticky error keeps the archive from being continued. With offset 1000 and 300 bytes
        // buffered, the write goes to 700.
        used = 0;
        return pwriteAll(buf.get(), n, offset - n);
    }

    Status append(const char* p, std::size_t n) {
        while (n > 0) {
            // A full buffer is flushed only when another byte needs room, so recent headers stay
            // patchable in memory a little longer.
            if (used == writeBufferSize)
                if (auto e = flush()) return e;
            const std::size_t k = std::min(n, writeBufferSize - used);
            std::memcpy(buf.get() + used, p, k);
            used += k;
            offset += k;
            p += k;
            n -= k;
        }
        return std::nullopt;
    }
    Status append(std::string_view s) { return append(s.data(), s.size()); }

    // Rewrites bytes already emitted: in the buffer if they are still there,
    // else in the file.
    Status patch(std::uint64_t at, std::string_view s) {
        // The range must already have been emitted in full. With offset 1000 and 300 bytes
        // buffered, the buffer starts at 700: a patch at 714 changes buffer byte 14, while one at
        // 690 goes to the file.
        const std::uint64_t bufStart = offset - used;
        if (at >= bufStart) {
            std::memcpy(buf.get() + (at - bufStart), s.data(), s.size());
            return std::nullopt;
        }
        // The range may straddle the file and the buffer. Without this flush, a later one would
        // write the old buffered bytes over the patch.
        if (auto e = flush()) return e;
        return pwriteAll(s.data(), s.size(), at);
    }

    // Runs before the current entry is finished, and its own refusals are not made sticky: a bad
    // header leaves the writer usable and the open entry open.
    Status checkHeader(const ZipHeader& h) {
        if (err) return err;
        if (closed) return zipError(zipErrWriterClosed);
        if (h.method != zipStore && h.method != zipDeflate) return zipError(zipErrAlgorithm);
        if (h.name.size() > max16) return zipError(zipErrNameTooLong);
        if (h.comment.size() > max16) return zipError(zipErrCommentTooLong);
        return std::nullopt;
    }

    void startRecord(const ZipHeader& h) {
        cur = WrittenEntry{};
        cur.name = h.name;
        cur.comment = h.comment;
        // Must be taken before the local header is appended, since the central directory points at
        // the header's first byte.
        cur.offset = offset;
        cur.externalAttributes = h.externalAttributes;
        cur.method = h.method;
        // The data descriptor bit has to go because the sizes are put into the local header itself
        // and no descriptor follows the data.
        cur.flags = static_cast<std::uint16_t>(h.flags & ~(zipFlagEncrypted | zipFlagDataDescriptor));
        cur.modified = h.modified;
        cur.creatorSystem = h.creatorSystem;
    }

    // Deflates [p, p+n) (or finishes the stream) straight into the buffer.
    Status deflateInto(const char* p, std::size_t n, int flushMode) {
        // zlib may declare next_in without const; deflate only reads from it.
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
        z.avail_in = static_cast<uInt>(n);
        for (;;) {
            if (used == writeBufferSize)
                if (auto e = flush()) return e;
            const std::size_t room = writeBufferSize - used;
            z.next_out = reinterpret_cast<Bytef*>(buf.get() + used);
            z.avail_out = static_cast<uInt>(room);
            const int rc = deflate(&z, flushMode);
            const std::size_t made = room - z.avail_out;
            used += made;
            offset += made;
            if (rc == Z_STREAM_END) return std::nullopt;
            // Z_BUF_ERROR only says that this call could make no progress, so it is not a failure.
            if (rc != Z_OK && rc != Z_BUF_ERROR) return setError(zipError(zipErrCompress));
            // Output room left over shows that deflate has handed out what it can for now. If the
            // output was filled exactly, more may be pending, so the loop goes round again with a
            // fresh buffer. Z_FINISH leaves only through Z_STREAM_END above.
            if (flushMode == Z_NO_FLUSH && z.avail_in == 0 && z.avail_out != 0) return std::nullopt;
        }
    }

    Status writeData(std::string_view data) {
        // The CRC and size cover the bytes before compression, for both methods.
        cur.crc = crcUpdate(cur.crc, data.data(), data.size());
        cur.uncompressedSize += data.size();
        if (cur.method == zipStore) return append(data);
        while (!data.empty()) {
            // avail_in is a 32-bit count on common platforms, so large input goes in pieces of at
            // most 1 GiB; 2.5 GiB takes three calls.
            const std::size_t n = std::min<std::size_t>(data.size(), 1u << 30);
            if (auto e = deflateInto(data.data(), n, Z_NO_FLUSH)) return e;
            data.remove_prefix(n);
        }
        return std::nullopt;
    }

    // Does nothing when no entry is open, so addEntry, copyVerified and close can all call it
    // first.
    Status finishEntry() {
        if (!entryOpen) return std::nullopt;
        entryOpen = false;
        if (cur.method == zipDeflate) {
            if (auto e = deflateInto(nullptr, 0, Z_FINISH)) return e;
            // Keeps the allocated zlib state and its level for the next Deflate entry.
            deflateReset(&z);
        }
        cur.compressedSize = offset - dataStart;
        // The header's length was fixed when the entry began and data follows it directly, so
        // Zip64 room cannot be added now. The error is sticky because the oversized data is
        // already out.
        if (!cur.zip64Local && (cur.compressedSize >= max32 || cur.uncompressedSize >= max32))
            return setError(zipError(zipErrNeedsZip64));
        std::string fix;
        put32(fix, cur.crc);
        put32(fix, cur.zip64Local ? max32 : cur.compressedSize);
        put32(fix, cur.zip64Local ? max32 : cur.uncompressedSize);
        if (auto e = patch(cur.offset + 14, fix)) return e;
        if (cur.zip64Local) {
            std::string sizes;
            put64(sizes, cur.uncompressedSize);
            put64(sizes, cur.compressedSize);
            // Skips the extra field's 2-byte id and 2-byte length to reach the two sizes.
            if (auto e = patch(cur.offset + localHeaderLen + cur.name.size() + 4, sizes)) return e;
        }
        done.push_back(std::move(cur));
        return std::nullopt;
    }
};

ZipWriter::ZipWriter(const FileDescriptor& fd, std::string path, int deflateLevel) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.fd = fd.get();
    s.path = std::move(path);
    s.level = deflateLevel;
    auto at = currentOffset(fd, s.path);
    if (!at) {
        // A constructor cannot return it; the writer keeps the error and
        // every later call and close() report it.
        static_cast<void>(s.setError(at.error()));
        return;
    }
    // The descriptor may stand past the file's beginning. Start is kept only so that size can
    // subtract it; the offsets stored in the archive still count from the beginning of the file.
    s.start = s.offset = static_cast<std::uint64_t>(*at);
}

ZipWriter::~ZipWriter() = default;

std::uint64_t ZipWriter::size() const { return state_->offset - state_->start; }

Result<ZipEntryWriter> ZipWriter::addEntry(const ZipHeader& header) {
    State& s = *state_;
    if (auto e = s.checkHeader(header)) return fail(*e);
    if (auto e = s.finishEntry()) return fail(*e);
    s.startRecord(header);
    // Must be settled before the header is written, as it decides the header's length. The
    // threshold lies 16 MiB below max32, so a hint of 4 GiB less 8 MiB already reserves room in
    // case Deflate makes the data grow.
    s.cur.zip64Local = header.sizeHint >= zip64HintThreshold;
    if (header.method == zipDeflate && !s.zReady) {
        // Set up once, at the first Deflate entry. Negative window bits select a raw deflate
        // stream, without the zlib header and trailer that a ZIP entry must not have.
        if (deflateInit2(&s.z, s.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return fail(*s.setError(zipError(zipErrNoMemory)));
        s.zReady = true;
    }
    if (auto e = s.append(localHeaderOf(s.cur))) return fail(*e);
    s.dataStart = s.offset;
    s.entryOpen = true;
    // The new number makes handles of earlier entries stale.
    return ZipEntryWriter(this, ++s.serial);
}

Status ZipWriter::writeData(std::uint64_t serial, std::string_view data) {
    State& s = *state_;
    if (s.err) return s.err;
    // Not sticky: a write through a stale handle is refused without harming the entry now open.
    if (!s.entryOpen || serial != s.serial) return zipError(zipErrClosedEntry);
    return s.writeData(data);
}

Status ZipEntryWriter::write(std::string_view data) { return writer_->writeData(serial_, data); }

// The three refusals come before finishEntry, so they leave an open entry as it was. After that
// the header is written in its final form and needs no patch.
Status ZipWriter::copyVerified(const ZipHeader& header, const ZipArchive& source, const VerifiedZipEntry& verified) {
    State& s = *state_;
    if (auto e = s.checkHeader(header)) return e;
    if (verified.archive_ != source.state_.get()) return zipError(zipErrNotInArchive);
    if (header.method != verified.method_) return zipError(zipErrMethodChanged);
    if (auto e = s.finishEntry()) return e;
    ++s.serial;  // earlier entry handles go stale
    s.startRecord(header);
    s.cur.crc = verified.crc_;
    s.cur.compressedSize = verified.rawSize_;
    s.cur.uncompressedSize = verified.size_;
    // Decided from the proven sizes; the header's sizeHint plays no part here.
    s.cur.zip64Local = verified.rawSize_ >= max32 || verified.size_ >= max32;
    if (auto e = s.append(localHeaderOf(s.cur))) return e;

    const ZipSource& src = *source.state_->src;
    std::uint64_t at = verified.dataOffset_;
    std::uint64_t left = verified.rawSize_;
    std::uint32_t rawCrc = 0;
    while (left > 0) {
        if (s.used == writeBufferSize)
            if (auto e = s.flush()) return e;
        // Reads straight into the free part of the write buffer, which saves a second copy. The
        // counters advance only after the read succeeds.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, writeBufferSize - s.used));
        char* dst = s.buf.get() + s.used;
        if (auto e = src.readExact(std::span<char>(dst, n), at)) return s.setError(*e);
        rawCrc = crcUpdate(rawCrc, dst, n);
        s.used += n;
        s.offset += n;
        at += n;
        left -= n;
    }
    // The bytes are already in the output by now, so a mismatch has to stop the whole archive.
    if (rawCrc != verified.rawCrc_) return s.setError(zipError(zipErrChecksum));
    s.done.push_back(std::move(s.cur));
    return std::nullopt;
}

Status ZipWriter::close() {
    State& s = *state_;
    if (s.err) return s.err;
    if (s.closed) return zipError(zipErrWriterClosed);
    if (auto e = s.finishEntry()) return e;
    // Set before the directory is written, so a second close cannot append another one.
    s.closed = true;
    ++s.serial;

    // Taken after finishEntry, whose last compressed bytes still move the offset.
    const std::uint64_t cdStart = s.offset;
    for (const WrittenEntry& e : s.done)
        if (auto err = s.append(centralHeaderOf(e))) return err;
    const std::uint64_t cdSize = s.offset - cdStart;
    const std::uint64_t count = s.done.size();

    std::string end;
    // 65535 entries already need the Zip64 records, because that count in the short record is
    // itself the overflow mark.
    if (count >= max16 || cdSize >= max32 || cdStart >= max32) {
        const std::uint64_t recordAt = s.offset;
        put32(end, sigEnd64);
        // The record's size field leaves out the signature and itself, 4 + 8 = 12 bytes.
        put64(end, end64Len - 12);
        put16(end, version45);
        put16(end, version45);
        put32(end, 0);
        put32(end, 0);
        put64(end, count);
        put64(end, count);
        put64(end, cdSize);
        put64(end, cdStart);
        put32(end, sigLocator64);
        put32(end, 0);
        // The locator holds the position of the Zip64 record, which was noted before anything of
        // it was appended.
        put64(end, recordAt);
        put32(end, 1);
    }
    put32(end, sigEnd);
    put16(end, 0);
    put16(end, 0);
    // Values too large are capped to the mark that sends readers to the Zip64 record: 70000
    // entries appear as 65535 here and as 70000 there.
    put16(end, std::min(count, max16));
    put16(end, std::min(count, max16));
    put32(end, std::min(cdSize, max32));
    put32(end, std::min(cdStart, max32));
    put16(end, 0);
    if (auto e = s.append(end)) return e;
    // The last buffered bytes reach the descriptor only here, so the archive is complete only if
    // this succeeds.
    return s.flush();
}

}  // namespace blandify
