#include "engine/ooxml/zip.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

#include "util/hash.hpp"

namespace blandify {

namespace {

constexpr std::uint32_t sigLocal = 0x04034b50;
constexpr std::uint32_t sigCentral = 0x02014b50;
constexpr std::uint32_t sigEnd = 0x06054b50;
constexpr std::uint32_t sigEnd64 = 0x06064b50;
constexpr std::uint32_t sigLocator64 = 0x07064b50;
constexpr std::uint16_t zip64ExtraId = 0x0001;

constexpr std::size_t localHeaderLen = 30;
constexpr std::size_t centralHeaderLen = 46;
constexpr std::size_t endLen = 22;
constexpr std::size_t end64Len = 56;
constexpr std::size_t locator64Len = 20;
constexpr std::uint64_t max16 = 0xFFFF;
constexpr std::uint64_t max32 = 0xFFFFFFFF;

constexpr std::uint16_t version20 = 20;  // Deflate
constexpr std::uint16_t version45 = 45;  // Zip64

// Reads and copies move data in chunks of this size.
constexpr std::size_t chunkSize = 256 * 1024;
// The writer gathers output up to this size before each write call.
constexpr std::size_t writeBufferSize = 1024 * 1024;
// Deflate can outgrow its input a little; from this hint up the local
// header reserves Zip64 sizes.
constexpr std::uint64_t zip64HintThreshold = max32 - 16 * 1024 * 1024;

constexpr unsigned char oleSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

Error zipError(std::string_view text) { return Error(std::string(text)); }

std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t get64(const unsigned char* p) { return get32(p) | static_cast<std::uint64_t>(get32(p + 4)) << 32; }
const unsigned char* bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }
const unsigned char* bytes(std::string_view s) { return bytes(s.data()); }
const unsigned char* bytes(const std::string& s) { return bytes(s.data()); }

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
// a + b <= limit, without wrapping.
bool fitsWithin(std::uint64_t a, std::uint64_t b, std::uint64_t limit) { return a <= limit && b <= limit - a; }

std::uint32_t crcUpdate(std::uint32_t crc, const char* data, std::size_t len) {
    // zlib takes uInt lengths; feed huge spans in pieces.
    while (len > 0) {
        uInt n = static_cast<uInt>(std::min<std::size_t>(len, 1u << 30));
        crc = static_cast<std::uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(data), n));
        data += n;
        len -= n;
    }
    return crc;
}

}  // namespace

// The open file an archive and its entry readers share.
struct ZipSource {
    FileDescriptor fd;
    std::string path;
    std::uint64_t size = 0;

    // Reads exactly buf.size() bytes at offset; a file that ends sooner than
    // its earlier size said has changed under us: "unexpected EOF".
    Status readExact(std::span<char> buf, std::uint64_t offset) const {
        auto n = readAt(fd, buf, static_cast<std::int64_t>(offset), path);
        if (!n) return n.error();
        if (*n != buf.size()) return zipError(zipErrUnexpectedEOF);
        return std::nullopt;
    }
};

// ---------------------------------------------------------------------------
// Archive: end records and central directory.

struct ZipArchive::State {
    std::shared_ptr<const ZipSource> src;
    std::vector<ZipEntry> entries;
    // Per entry, the offset its data must end by: the next local header or
    // the central directory. Zero for an entry whose header another entry
    // shares, so that it can never be opened.
    std::vector<std::uint64_t> dataLimits;
    std::string comment;
    // Content keys already computed, by entry index: the same large part is
    // asked several questions, each of which needs its key.
    mutable std::mutex keyMutex;
    mutable std::map<std::size_t, ZipContentKey> keys;
};

namespace {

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
    return open(std::move(*fd), path, limits);
}

Result<ZipArchive> ZipArchive::open(FileDescriptor fd, std::string path, const ZipReadLimits& limits) {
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
    return ZipArchive(std::move(state));
}

ZipArchive::ZipArchive(std::shared_ptr<State> state) : state_(std::move(state)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

const std::vector<ZipEntry>& ZipArchive::entries() const { return state_->entries; }
const std::string& ZipArchive::comment() const { return state_->comment; }
const std::string& ZipArchive::path() const { return state_->src->path; }

// ---------------------------------------------------------------------------
// Entry reader.

namespace {

// Proofs of large entries, by content. A clean reads a big part to its end
// while checking the source, and would inflate it all again to prove it
// before a verbatim copy; the proof depends only on the stored bytes, so a
// reader that reaches the end of a large entry leaves it here, under the
// entry's content key (which it hashes as it fetches), and verifyZipEntry
// takes it from here for an entry with the same key. The copy still checks
// the CRC of the bytes it moves, so a file changed in between is noticed.
constexpr std::uint64_t proofMemoMinimum = 1u << 20;
constexpr std::size_t proofMemoLimit = 64;

struct ContentProof {
    ZipContentKey key;
    std::uint64_t rawUsed = 0;
    std::uint32_t rawCrc = 0;
};

std::mutex proofMutex;
std::deque<ContentProof>& proofs() {
    static std::deque<ContentProof> kept;
    return kept;
}

void rememberProof(ContentProof proof) {
    std::lock_guard lock(proofMutex);
    auto& kept = proofs();
    if (std::ranges::any_of(kept, [&](const ContentProof& p) { return p.key == proof.key; })) return;
    if (kept.size() >= proofMemoLimit) kept.pop_front();
    kept.push_back(std::move(proof));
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

void forgetZipProofs() {
    std::lock_guard lock(proofMutex);
    proofs().clear();
}

struct ZipEntryReader::State {
    std::shared_ptr<const ZipSource> src;
    std::uint64_t dataOffset = 0;  // first compressed byte
    std::uint64_t rawPos = 0;      // next compressed byte to fetch
    std::uint64_t rawLeft = 0;     // compressed bytes not fetched yet
    std::uint64_t declared = 0;
    std::uint32_t wantCrc = 0;
    std::uint16_t method = 0;

    std::uint64_t produced = 0;
    std::uint32_t crc = 0;
    bool done = false;
    std::optional<Error> err;

    // Deflate only.
    z_stream z{};
    bool zReady = false;
    bool streamEnded = false;
    std::unique_ptr<char[]> in;
    std::size_t inCap = 0;

    // For a verbatim copy: the compressed bytes the stream really used.
    bool trackRaw = false;
    std::uint64_t rawUsed = 0;
    std::uint32_t rawCrc = 0;

    // For the proof memo (large entries only): the digest of every stored
    // byte fetched, in order, and what the key needs besides.
    std::unique_ptr<Sha256> rawSha;
    std::uint64_t storedSize = 0;

    ~State() {
        if (zReady) inflateEnd(&z);
    }

    Result<std::size_t> failWith(Error e) {
        err = e;
        return fail(std::move(e));
    }

    // End of data: the size and the CRC-32 must be what was declared.
    Result<std::size_t> finish() {
        if (produced != declared) return failWith(zipError(zipErrUnexpectedEOF));
        if (crc != wantCrc) return failWith(zipError(zipErrChecksum));
        done = true;
        // A deflate stream may end before the stored bytes do; the key covers
        // them all, so such an entry leaves no proof.
        if (rawSha && rawLeft == 0)
            rememberProof({{rawSha->finishHex(), storedSize, declared, wantCrc, method},
                           rawUsed,
                           method == zipStore ? crc : rawCrc});
        return std::size_t{0};
    }

    // How much may be asked for: one byte past the declared size is enough
    // to notice an entry that runs longer.
    std::size_t window(std::size_t bufSize) const {
        const std::uint64_t room = declared - produced;
        if (room >= bufSize) return bufSize;
        return static_cast<std::size_t>(room) + 1;
    }

    Result<std::size_t> deliver(const char* out, std::size_t n) {
        produced += n;
        if (produced > declared) return failWith(zipError(zipErrFormat));
        crc = crcUpdate(crc, out, n);
        return n;
    }

    Result<std::size_t> readStored(std::span<char> buf) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(window(buf.size()), rawLeft));
        if (n == 0) return finish();
        if (auto e = src->readExact(buf.first(n), rawPos)) return failWith(*e);
        rawPos += n;
        rawLeft -= n;
        if (rawSha) rawSha->update(std::string_view(buf.data(), n));
        if (trackRaw) rawUsed += n;  // stored bytes are the content: its CRC covers them
        return deliver(buf.data(), n);
    }

    Status refill() {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(inCap, rawLeft));
        if (auto e = src->readExact(std::span<char>(in.get(), n), rawPos)) return e;
        rawPos += n;
        rawLeft -= n;
        if (rawSha) rawSha->update(std::string_view(in.get(), n));
        z.next_in = reinterpret_cast<Bytef*>(in.get());
        z.avail_in = static_cast<uInt>(n);
        return std::nullopt;
    }

    Result<std::size_t> readDeflated(std::span<char> buf) {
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
};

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
    if (e.uncompressedSize >= proofMemoMinimum) {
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

// ---------------------------------------------------------------------------
// Writer.

ZipHeader headerFrom(const ZipEntry& entry) {
    ZipHeader h;
    h.name = entry.name;
    h.comment = entry.comment;
    h.method = entry.method;
    h.modified = entry.modified;
    h.externalAttributes = entry.externalAttributes;
    h.flags = static_cast<std::uint16_t>(entry.flags & ~(zipFlagEncrypted | zipFlagDataDescriptor));
    h.creatorSystem = static_cast<std::uint8_t>(entry.versionMadeBy >> 8);
    h.sizeHint = entry.uncompressedSize;
    return h;
}

namespace {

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

    bool needsZip64() const {
        return zip64Local || uncompressedSize >= max32 || compressedSize >= max32 || offset >= max32;
    }
};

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

    std::uint64_t serial = 0;
    bool entryOpen = false;
    WrittenEntry cur;
    std::uint64_t dataStart = 0;
    z_stream z{};
    bool zReady = false;

    ~State() {
        if (zReady) deflateEnd(&z);
    }

    Status setError(Error e) {
        if (!err) err = std::move(e);
        return err;
    }

    Status pwriteAll(const char* p, std::size_t n, std::uint64_t at) {
        while (n > 0) {
            const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
            if (w < 0) {
                if (errno == EINTR) continue;
                return setError(osError("write", path, errno));
            }
            if (w == 0) return setError(osError("write", path, ENOSPC));
            p += w;
            n -= static_cast<std::size_t>(w);
            at += static_cast<std::uint64_t>(w);
        }
        return std::nullopt;
    }

    Status flush() {
        if (used == 0) return std::nullopt;
        const std::size_t n = used;
        used = 0;
        return pwriteAll(buf.get(), n, offset - n);
    }

    Status append(const char* p, std::size_t n) {
        while (n > 0) {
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
        const std::uint64_t bufStart = offset - used;
        if (at >= bufStart) {
            std::memcpy(buf.get() + (at - bufStart), s.data(), s.size());
            return std::nullopt;
        }
        if (auto e = flush()) return e;
        return pwriteAll(s.data(), s.size(), at);
    }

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
        cur.offset = offset;
        cur.externalAttributes = h.externalAttributes;
        cur.method = h.method;
        cur.flags = static_cast<std::uint16_t>(h.flags & ~(zipFlagEncrypted | zipFlagDataDescriptor));
        cur.modified = h.modified;
        cur.creatorSystem = h.creatorSystem;
    }

    // Deflates [p, p+n) (or finishes the stream) straight into the buffer.
    Status deflateInto(const char* p, std::size_t n, int flushMode) {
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
            if (rc != Z_OK && rc != Z_BUF_ERROR) return setError(zipError(zipErrCompress));
            if (flushMode == Z_NO_FLUSH && z.avail_in == 0 && z.avail_out != 0) return std::nullopt;
        }
    }

    Status writeData(std::string_view data) {
        cur.crc = crcUpdate(cur.crc, data.data(), data.size());
        cur.uncompressedSize += data.size();
        if (cur.method == zipStore) return append(data);
        while (!data.empty()) {
            const std::size_t n = std::min<std::size_t>(data.size(), 1u << 30);
            if (auto e = deflateInto(data.data(), n, Z_NO_FLUSH)) return e;
            data.remove_prefix(n);
        }
        return std::nullopt;
    }

    Status finishEntry() {
        if (!entryOpen) return std::nullopt;
        entryOpen = false;
        if (cur.method == zipDeflate) {
            if (auto e = deflateInto(nullptr, 0, Z_FINISH)) return e;
            deflateReset(&z);
        }
        cur.compressedSize = offset - dataStart;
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
    const off_t at = ::lseek(s.fd, 0, SEEK_CUR);
    if (at < 0) {
        s.setError(osError("seek", s.path, errno));
        return;
    }
    s.start = s.offset = static_cast<std::uint64_t>(at);
}

ZipWriter::~ZipWriter() = default;

std::uint64_t ZipWriter::size() const { return state_->offset - state_->start; }

Result<ZipEntryWriter> ZipWriter::addEntry(const ZipHeader& header) {
    State& s = *state_;
    if (auto e = s.checkHeader(header)) return fail(*e);
    if (auto e = s.finishEntry()) return fail(*e);
    s.startRecord(header);
    s.cur.zip64Local = header.sizeHint >= zip64HintThreshold;
    if (header.method == zipDeflate && !s.zReady) {
        if (deflateInit2(&s.z, s.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return fail(*s.setError(zipError(zipErrNoMemory)));
        s.zReady = true;
    }
    if (auto e = s.append(localHeaderOf(s.cur))) return fail(*e);
    s.dataStart = s.offset;
    s.entryOpen = true;
    return ZipEntryWriter(this, ++s.serial);
}

Status ZipWriter::writeData(std::uint64_t serial, std::string_view data) {
    State& s = *state_;
    if (s.err) return s.err;
    if (!s.entryOpen || serial != s.serial) return zipError(zipErrClosedEntry);
    return s.writeData(data);
}

Status ZipEntryWriter::write(std::string_view data) { return writer_->writeData(serial_, data); }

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
    s.cur.zip64Local = verified.rawSize_ >= max32 || verified.size_ >= max32;
    if (auto e = s.append(localHeaderOf(s.cur))) return e;

    const ZipSource& src = *source.state_->src;
    std::uint64_t at = verified.dataOffset_;
    std::uint64_t left = verified.rawSize_;
    std::uint32_t rawCrc = 0;
    while (left > 0) {
        if (s.used == writeBufferSize)
            if (auto e = s.flush()) return e;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, writeBufferSize - s.used));
        char* dst = s.buf.get() + s.used;
        if (auto e = src.readExact(std::span<char>(dst, n), at)) return s.setError(*e);
        rawCrc = crcUpdate(rawCrc, dst, n);
        s.used += n;
        s.offset += n;
        at += n;
        left -= n;
    }
    if (rawCrc != verified.rawCrc_) return s.setError(zipError(zipErrChecksum));
    s.done.push_back(std::move(s.cur));
    return std::nullopt;
}

Status ZipWriter::close() {
    State& s = *state_;
    if (s.err) return s.err;
    if (s.closed) return zipError(zipErrWriterClosed);
    if (auto e = s.finishEntry()) return e;
    s.closed = true;
    ++s.serial;

    const std::uint64_t cdStart = s.offset;
    for (const WrittenEntry& e : s.done)
        if (auto err = s.append(centralHeaderOf(e))) return err;
    const std::uint64_t cdSize = s.offset - cdStart;
    const std::uint64_t count = s.done.size();

    std::string end;
    if (count >= max16 || cdSize >= max32 || cdStart >= max32) {
        const std::uint64_t recordAt = s.offset;
        put32(end, sigEnd64);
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
        put64(end, recordAt);
        put32(end, 1);
    }
    put32(end, sigEnd);
    put16(end, 0);
    put16(end, 0);
    put16(end, std::min(count, max16));
    put16(end, std::min(count, max16));
    put32(end, std::min(cdSize, max32));
    put32(end, std::min(cdStart, max32));
    put16(end, 0);
    if (auto e = s.append(end)) return e;
    return s.flush();
}

}  // namespace blandify
