#include "engine/ooxml/zip_read.hpp"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include "engine/ooxml/zip_internal.hpp"
#include "util/hash.hpp"

namespace blandify {

using namespace zip_internal;

namespace {

constexpr unsigned char oleSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t get64(const unsigned char* p) { return get32(p) | static_cast<std::uint64_t>(get32(p + 4)) << 32; }
const unsigned char* bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }
const unsigned char* bytes(std::string_view s) { return bytes(s.data()); }
const unsigned char* bytes(const std::string& s) { return bytes(s.data()); }

// a + b <= limit, without wrapping.
bool fitsWithin(std::uint64_t a, std::uint64_t b, std::uint64_t limit) { return a <= limit && b <= limit - a; }

// ---------------------------------------------------------------------------
// Archive: end records and central directory.

struct DirectoryEnd {
    std::uint64_t entryCount = 0;
    std::uint64_t cdSize = 0;
    std::uint64_t cdOffset = 0;  // as declared
    std::uint64_t cdEnd = 0;     // where the end records begin
    std::uint64_t cdStart = 0;   // where the directory really is
    std::uint64_t base = 0;      // bytes before the archive's first byte
    bool zip64 = false;
    std::string comment;
};

// Finds the end-of-central-directory record in the final 64 KiB + 22 bytes:
// the last signature whose comment ends exactly at the end of the file, else
// the last whose comment fits (some writers leave bytes after it). A record
// faked inside a comment thus loses to the real one.
Result<DirectoryEnd> readDirectoryEnd(const ZipSource& src) {
    if (src.size < endLen) return fail(zipError(zipErrFormat));
    const std::uint64_t tailLen = std::min<std::uint64_t>(src.size, endLen + max16);
    const std::uint64_t tailStart = src.size - tailLen;
    std::string tail(tailLen, '\0');
    if (auto err = src.readExact(tail, tailStart)) return fail(*err);
    const unsigned char* t = bytes(tail);

    std::optional<std::size_t> at;
    for (bool exact : {true, false}) {
        for (std::size_t i = tailLen - endLen + 1; !at && i-- > 0;) {
            if (get32(t + i) != sigEnd) continue;
            const std::size_t commentLen = get16(t + i + 20);
            const std::size_t room = tailLen - endLen - i;
            if (exact ? commentLen == room : commentLen <= room) at = i;
        }
    }
    if (!at) return fail(zipError(zipErrFormat));
    const unsigned char* e = t + *at;
    DirectoryEnd d;
    d.entryCount = get16(e + 10);
    d.cdSize = get32(e + 12);
    d.cdOffset = get32(e + 16);
    d.comment.assign(tail, *at + endLen, get16(e + 20));
    d.cdEnd = tailStart + *at;

    // Maxed-out fields mean the real values are in the Zip64 record, if the
    // archive has one (an archive may also hold exactly 65535 entries).
    if (d.entryCount != max16 && d.cdSize != max32 && d.cdOffset != max32) return d;
    if (d.cdEnd < locator64Len) return d;
    const std::uint64_t locatorAt = d.cdEnd - locator64Len;
    char loc[locator64Len];
    if (auto err = src.readExact(loc, locatorAt)) return fail(*err);
    if (get32(bytes(loc)) != sigLocator64) return d;
    const std::uint64_t recordAt = get64(bytes(loc) + 8);
    if (!fitsWithin(recordAt, end64Len, locatorAt)) return fail(zipError(zipErrFormat));
    char rec[end64Len];
    if (auto err = src.readExact(rec, recordAt)) return fail(*err);
    const unsigned char* r = bytes(rec);
    if (get32(r) != sigEnd64) return fail(zipError(zipErrFormat));
    d.entryCount = get64(r + 32);
    d.cdSize = get64(r + 40);
    d.cdOffset = get64(r + 48);
    d.cdEnd = recordAt;
    d.zip64 = true;
    return d;
}

// The directory ends where the end records begin. When that puts it after
// its declared offset, bytes were put in front of the archive (a
// self-extractor stub, or a damaged writer) and every declared offset is
// short by as much; unless a directory record sits at the declared offset
// after all. A directory declared after where it can be is refused.
Status locateDirectory(const ZipSource& src, DirectoryEnd& d) {
    if (d.cdSize > d.cdEnd) return zipError(zipErrFormat);
    d.cdStart = d.cdEnd - d.cdSize;
    if (d.cdOffset > d.cdStart) return zipError(zipErrFormat);
    d.base = d.cdStart - d.cdOffset;
    if (d.base == 0 || d.cdSize < 4) return std::nullopt;
    char sig[4];
    if (auto err = src.readExact(sig, d.cdOffset)) return err;
    if (get32(bytes(sig)) == sigCentral) {
        d.base = 0;
        d.cdStart = d.cdOffset;
    }
    return std::nullopt;
}

// Hands out consecutive byte runs of [pos, end) from a window read in large
// pieces, so that a directory of any size costs one window of memory.
class DirectoryCursor {
public:
    DirectoryCursor(const ZipSource& src, std::uint64_t pos, std::uint64_t end) : src_(src), pos_(pos), end_(end) {}

    std::uint64_t left() const { return end_ - pos_; }

    // The next n bytes; n must not exceed left().
    Result<std::string_view> take(std::size_t n) {
        if (bufPos_ + n > buf_.size()) {
            const std::uint64_t want = std::min<std::uint64_t>(left(), std::max<std::size_t>(n, writeBufferSize));
            buf_.resize(want);
            if (auto err = src_.readExact(buf_, pos_)) return fail(*err);
            bufPos_ = 0;
        }
        std::string_view v(buf_.data() + bufPos_, n);
        bufPos_ += n;
        pos_ += n;
        return v;
    }

private:
    const ZipSource& src_;
    std::uint64_t pos_;
    std::uint64_t end_;
    std::string buf_;
    std::size_t bufPos_ = 0;
};

// Takes the Zip64 values of the fields whose 32-bit form is maxed out. A
// compressed size or offset that needs one and finds none is an error; an
// uncompressed size of exactly 4 GiB - 1 may be genuine.
Status applyZip64Extra(ZipEntry& e) {
    bool needU = e.uncompressedSize == max32;
    bool needC = e.compressedSize == max32;
    bool needOff = e.localHeaderOffset == max32;
    std::string_view extra = e.extra;
    while (extra.size() >= 4) {
        const std::uint16_t id = get16(bytes(extra));
        const std::size_t len = get16(bytes(extra) + 2);
        extra.remove_prefix(4);
        if (len > extra.size()) break;
        std::string_view field = extra.substr(0, len);
        extra.remove_prefix(len);
        if (id != zip64ExtraId) continue;
        auto next = [&field](std::uint64_t& out) {
            if (field.size() < 8) return false;
            out = get64(bytes(field));
            field.remove_prefix(8);
            return true;
        };
        if (needU && !next(e.uncompressedSize)) return zipError(zipErrFormat);
        needU = false;
        if (needC && !next(e.compressedSize)) return zipError(zipErrFormat);
        needC = false;
        if (needOff && !next(e.localHeaderOffset)) return zipError(zipErrFormat);
        needOff = false;
    }
    if (needC || needOff) return zipError(zipErrFormat);
    return std::nullopt;
}

// One central-directory record; nullopt (not an error) when the bytes at
// the cursor are not one, which ends the directory.
Result<std::optional<ZipEntry>> readCentralRecord(DirectoryCursor& cur) {
    if (cur.left() < centralHeaderLen) return std::optional<ZipEntry>();
    auto fixed = cur.take(centralHeaderLen);
    if (!fixed) return fail(fixed.error());
    const unsigned char* h = bytes(*fixed);
    if (get32(h) != sigCentral) return std::optional<ZipEntry>();
    ZipEntry e;
    e.versionMadeBy = get16(h + 4);
    e.versionNeeded = get16(h + 6);
    e.flags = get16(h + 8);
    e.method = get16(h + 10);
    e.modified = ZipTime{get16(h + 14), get16(h + 12)};
    e.crc32 = get32(h + 16);
    e.compressedSize = get32(h + 20);
    e.uncompressedSize = get32(h + 24);
    const std::size_t nameLen = get16(h + 28);
    const std::size_t extraLen = get16(h + 30);
    const std::size_t commentLen = get16(h + 32);
    e.internalAttributes = get16(h + 36);
    e.externalAttributes = get32(h + 38);
    e.localHeaderOffset = get32(h + 42);
    if (nameLen + extraLen + commentLen > cur.left()) return fail(zipError(zipErrFormat));
    auto var = cur.take(nameLen + extraLen + commentLen);
    if (!var) return fail(var.error());
    e.name.assign(var->substr(0, nameLen));
    e.extra.assign(var->substr(nameLen, extraLen));
    e.comment.assign(var->substr(nameLen + extraLen));
    if (auto err = applyZip64Extra(e)) return fail(*err);
    return std::optional<ZipEntry>(std::move(e));
}

Result<std::vector<ZipEntry>> readCentralDirectory(const ZipSource& src, const DirectoryEnd& d,
                                                   const ZipReadLimits& limits) {
    // Every record takes at least 46 bytes, so a count the directory cannot
    // hold is a lie; checked before anything is reserved.
    if (d.entryCount > d.cdSize / centralHeaderLen) return fail(zipError(zipErrFormat));
    if (d.entryCount > limits.maxEntries) return fail(zipError(zipErrTooManyEntries));
    std::vector<ZipEntry> entries;
    entries.reserve(static_cast<std::size_t>(d.entryCount));
    DirectoryCursor cur(src, d.cdStart, d.cdStart + d.cdSize);
    for (;;) {
        auto rec = readCentralRecord(cur);
        if (!rec) return fail(rec.error());
        if (!*rec) break;
        if (entries.size() >= limits.maxEntries) return fail(zipError(zipErrTooManyEntries));
        (*rec)->index = entries.size();
        // An offset pushed past every limit can never be opened.
        std::uint64_t& offset = (*rec)->localHeaderOffset;
        offset = offset > ~d.base ? ~std::uint64_t{0} : offset + d.base;
        entries.push_back(std::move(**rec));
    }
    // Writers without Zip64 let a plain count wrap past 65535; the records
    // themselves are what counts then.
    const std::uint64_t found = entries.size();
    if (d.zip64 ? found != d.entryCount : (found & max16) != d.entryCount) return fail(zipError(zipErrFormat));
    return entries;
}

// Entry data must end before the next local header (in file order) or the
// central directory; an entry that shares its header with another has no
// room at all. This is what keeps overlapping entries from being read.
std::vector<std::uint64_t> dataLimitsOf(const std::vector<ZipEntry>& entries, std::uint64_t cdStart) {
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return entries[a].localHeaderOffset < entries[b].localHeaderOffset;
    });
    std::vector<std::uint64_t> limits(entries.size(), cdStart);
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
        const std::uint64_t here = entries[order[k]].localHeaderOffset;
        const std::uint64_t next = entries[order[k + 1]].localHeaderOffset;
        if (here == next) {
            limits[order[k]] = 0;
            limits[order[k + 1]] = 0;
        } else if (limits[order[k]] != 0) {
            limits[order[k]] = next;
        }
    }
    return limits;
}

}  // namespace

Result<ZipArchive> ZipArchive::open(const std::string& path, const ZipReadLimits& limits) {
    auto fd = openForRead(path);
    if (!fd) return fail(fd.error());
    return openWith(std::move(*fd), path, limits, nullptr);
}

Result<ZipArchive> ZipArchive::open(const std::string& path, ZipMemo& memo, const ZipReadLimits& limits) {
    auto fd = openForRead(path);
    if (!fd) return fail(fd.error());
    return openWith(std::move(*fd), path, limits, &memo);
}

Result<ZipArchive> ZipArchive::open(FileDescriptor fd, std::string path, const ZipReadLimits& limits) {
    return openWith(std::move(fd), std::move(path), limits, nullptr);
}

Result<ZipArchive> ZipArchive::openWith(FileDescriptor fd, std::string path, const ZipReadLimits& limits,
                                        ZipMemo* memo) {
    auto info = statDescriptor(fd, path);
    if (!info) return fail(info.error());
    if (info->isDirectory()) return fail(osError("read", path, EISDIR));
    auto src = std::make_shared<ZipSource>();
    src->fd = std::move(fd);
    src->path = std::move(path);
    src->size = static_cast<std::uint64_t>(std::max<std::int64_t>(info->size, 0));

    if (src->size >= sizeof oleSignature) {
        char head[sizeof oleSignature];
        if (auto err = src->readExact(head, 0)) return fail(*err);
        if (std::memcmp(head, oleSignature, sizeof head) == 0) return fail(zipError(zipErrLegacyOffice));
    }
    auto end = readDirectoryEnd(*src);
    if (!end) return fail(end.error());
    if (auto err = locateDirectory(*src, *end)) return fail(*err);
    auto entries = readCentralDirectory(*src, *end, limits);
    if (!entries) return fail(entries.error());

    auto state = std::make_shared<State>();
    state->dataLimits = dataLimitsOf(*entries, end->cdStart);
    state->entries = std::move(*entries);
    state->comment = std::move(end->comment);
    state->src = std::move(src);
    state->memo = memo;
    return ZipArchive(std::move(state));
}

ZipArchive::ZipArchive(std::shared_ptr<State> state) : state_(std::move(state)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

const std::vector<ZipEntry>& ZipArchive::entries() const { return state_->entries; }
const std::string& ZipArchive::comment() const { return state_->comment; }
const std::string& ZipArchive::path() const { return state_->src->path; }
ZipMemo* ZipArchive::memo() const { return state_->memo; }

// ---------------------------------------------------------------------------
// Entry reader.

ZipEntryReader::State::~State() {
    if (zReady) inflateEnd(&z);
}

Result<std::size_t> ZipEntryReader::State::failWith(Error e) {
    err = e;
    return fail(std::move(e));
}

Result<std::size_t> ZipEntryReader::State::finish() {
    if (produced != declared) return failWith(zipError(zipErrUnexpectedEOF));
    if (crc != wantCrc) return failWith(zipError(zipErrChecksum));
    done = true;
    // A deflate stream may end before the stored bytes do; the key covers
    // them all, so such an entry leaves no proof.
    if (rawSha && rawLeft == 0)
        memo->keepProof({{rawSha->finishHex(), storedSize, declared, wantCrc, method},
                         rawUsed,
                         method == zipStore ? crc : rawCrc});
    return std::size_t{0};
}

std::size_t ZipEntryReader::State::window(std::size_t bufSize) const {
    const std::uint64_t room = declared - produced;
    if (room >= bufSize) return bufSize;
    return static_cast<std::size_t>(room) + 1;
}

Result<std::size_t> ZipEntryReader::State::deliver(const char* out, std::size_t n) {
    produced += n;
    if (produced > declared) return failWith(zipError(zipErrFormat));
    crc = crcUpdate(crc, out, n);
    return n;
}

Result<std::size_t> ZipEntryReader::State::readStored(std::span<char> buf) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(window(buf.size()), rawLeft));
    if (n == 0) return finish();
    if (auto e = src->readExact(buf.first(n), rawPos)) return failWith(*e);
    rawPos += n;
    rawLeft -= n;
    if (rawSha) rawSha->update(std::string_view(buf.data(), n));
    if (trackRaw) rawUsed += n;  // stored bytes are the content: its CRC covers them
    return deliver(buf.data(), n);
}

Status ZipEntryReader::State::refill() {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(inCap, rawLeft));
    if (auto e = src->readExact(std::span<char>(in.get(), n), rawPos)) return e;
    rawPos += n;
    rawLeft -= n;
    if (rawSha) rawSha->update(std::string_view(in.get(), n));
    z.next_in = reinterpret_cast<Bytef*>(in.get());
    z.avail_in = static_cast<uInt>(n);
    return std::nullopt;
}

Result<std::size_t> ZipEntryReader::State::readDeflated(std::span<char> buf) {
    if (streamEnded) return finish();
    const std::size_t want = std::min<std::size_t>(window(buf.size()), std::numeric_limits<uInt>::max());
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(want);
    while (z.avail_out == want) {
        if (z.avail_in == 0) {
            if (rawLeft == 0) return failWith(zipError(zipErrUnexpectedEOF));
            if (auto e = refill()) return failWith(*e);
        }
        const Bytef* before = z.next_in;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t used = static_cast<std::size_t>(z.next_in - before);
        if (trackRaw) {
            rawUsed += used;
            rawCrc = crcUpdate(rawCrc, reinterpret_cast<const char*>(before), used);
        }
        if (rc == Z_STREAM_END) {
            streamEnded = true;
            break;
        }
        // No progress without more input: fetched at the top, or EOF.
        if (rc == Z_BUF_ERROR && z.avail_in == 0) continue;
        if (rc != Z_OK) return failWith(zipError(rc == Z_MEM_ERROR ? zipErrNoMemory : zipErrCorrupt));
    }
    const std::size_t n = want - z.avail_out;
    if (n == 0) return finish();
    return deliver(buf.data(), n);
}

ZipEntryReader::ZipEntryReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

std::uint64_t ZipEntryReader::produced() const { return state_->produced; }

Result<std::size_t> ZipEntryReader::read(std::span<char> buf) {
    State& s = *state_;
    if (s.err) return fail(*s.err);
    if (s.done || buf.empty()) return std::size_t{0};
    return s.method == zipStore ? s.readStored(buf) : s.readDeflated(buf);
}

Result<ZipEntryReader> ZipArchive::open(const ZipEntry& entry) const {
    const State& st = *state_;
    if (entry.index >= st.entries.size()) return fail(zipError(zipErrNotInArchive));
    const ZipEntry& e = st.entries[entry.index];
    const std::uint64_t limit = st.dataLimits[entry.index];
    const ZipSource& src = *st.src;

    if (!fitsWithin(e.localHeaderOffset, localHeaderLen, limit)) return fail(zipError(zipErrFormat));
    char local[localHeaderLen];
    if (auto err = src.readExact(local, e.localHeaderOffset)) return fail(*err);
    const unsigned char* h = bytes(local);
    if (get32(h) != sigLocal) return fail(zipError(zipErrFormat));
    const std::uint64_t dataOffset = e.localHeaderOffset + localHeaderLen + get16(h + 26) + get16(h + 28);
    if (dataOffset > limit || e.compressedSize > limit - dataOffset) return fail(zipError(zipErrFormat));
    if ((e.flags & zipFlagEncrypted) != 0 || (e.method != zipStore && e.method != zipDeflate))
        return fail(zipError(zipErrAlgorithm));

    auto s = std::make_unique<ZipEntryReader::State>();
    s->src = st.src;
    s->dataOffset = dataOffset;
    s->rawPos = dataOffset;
    s->rawLeft = e.compressedSize;
    s->declared = e.uncompressedSize;
    s->wantCrc = e.crc32;
    s->method = e.method;
    if (st.memo && e.uncompressedSize >= proofMemoMinimum) {
        s->memo = st.memo;
        s->trackRaw = true;
        s->rawSha = std::make_unique<Sha256>();
        s->storedSize = e.compressedSize;
    }
    if (e.method == zipDeflate) {
        if (inflateInit2(&s->z, -MAX_WBITS) != Z_OK) return fail(zipError(zipErrNoMemory));
        s->zReady = true;
        s->inCap = static_cast<std::size_t>(std::clamp<std::uint64_t>(e.compressedSize, 1, chunkSize));
        s->in = std::make_unique_for_overwrite<char[]>(s->inCap);
    }
    return ZipEntryReader(std::move(s));
}

Result<ZipContentKey> ZipArchive::contentKey(const ZipEntry& entry) const {
    {
        // A kept key passed the checks below when it was made.
        std::lock_guard lock(state_->keyMutex);
        if (auto it = state_->keys.find(entry.index); it != state_->keys.end()) return it->second;
    }
    auto reader = open(entry);  // the header and bounds checks
    if (!reader) return fail(reader.error());
    const ZipEntryReader::State& s = *reader->state_;
    const ZipEntry& e = state_->entries[entry.index];
    Sha256 sha;
    auto buffer = std::make_unique_for_overwrite<char[]>(chunkSize);
    for (std::uint64_t at = s.dataOffset, left = e.compressedSize; left > 0;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunkSize));
        if (auto err = state_->src->readExact(std::span<char>(buffer.get(), n), at)) return fail(*err);
        sha.update(std::string_view(buffer.get(), n));
        at += n;
        left -= n;
    }
    ZipContentKey key{sha.finishHex(), e.compressedSize, e.uncompressedSize, e.crc32, e.method};
    std::lock_guard lock(state_->keyMutex);
    state_->keys.emplace(entry.index, key);
    return key;
}

}  // namespace blandify
