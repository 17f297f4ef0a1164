// What the reader, the verifier and the writer of the ZIP layer share: the
// format's numbers, the checksum helper, and the state behind the public
// classes. Only zip_*.cpp include it.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ooxml/zip.hpp"
#include "engine/ooxml/zip_memo.hpp"
#include "util/error.hpp"
#include "util/files.hpp"
#include "util/hash.hpp"

namespace blandify {

namespace zip_internal {

inline constexpr std::uint32_t sigLocal = 0x04034b50;
inline constexpr std::uint32_t sigCentral = 0x02014b50;
inline constexpr std::uint32_t sigEnd = 0x06054b50;
inline constexpr std::uint32_t sigEnd64 = 0x06064b50;
inline constexpr std::uint32_t sigLocator64 = 0x07064b50;
inline constexpr std::uint16_t zip64ExtraId = 0x0001;

inline constexpr std::size_t localHeaderLen = 30;
inline constexpr std::size_t centralHeaderLen = 46;
inline constexpr std::size_t endLen = 22;
inline constexpr std::size_t end64Len = 56;
inline constexpr std::size_t locator64Len = 20;
inline constexpr std::uint64_t max16 = 0xFFFF;
inline constexpr std::uint64_t max32 = 0xFFFFFFFF;

inline constexpr std::uint16_t version20 = 20;  // Deflate
inline constexpr std::uint16_t version45 = 45;  // Zip64

// Reads and copies move data in chunks of this size.
inline constexpr std::size_t chunkSize = 256 * 1024;
// The writer gathers output up to this size before each write call.
inline constexpr std::size_t writeBufferSize = 1024 * 1024;

inline Error zipError(std::string_view text) { return Error(std::string(text)); }

inline std::uint32_t crcUpdate(std::uint32_t crc, const char* data, std::size_t len) {
    // zlib takes uInt lengths; feed huge spans in pieces.
    while (len > 0) {
        uInt n = static_cast<uInt>(std::min<std::size_t>(len, 1u << 30));
        crc = static_cast<std::uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(data), n));
        data += n;
        len -= n;
    }
    return crc;
}

// Proofs of large entries, by content. A clean reads a big part to its end
// while checking the source, and would inflate it all again to prove it
// before a verbatim copy; the proof depends only on the stored bytes, so a
// reader that reaches the end of a large entry leaves it in the archive's
// memo, under the entry's content key (which it hashes as it fetches), and
// verifyZipEntry takes it from there for an entry with the same key. The
// copy still checks the CRC of the bytes it moves, so a file changed in
// between is noticed. An archive opened without a memo keeps no proof and
// its readers hash nothing.
inline constexpr std::uint64_t proofMemoMinimum = 1u << 20;

}  // namespace zip_internal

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
        if (*n != buf.size()) return zip_internal::zipError(zipErrUnexpectedEOF);
        return std::nullopt;
    }
};

struct ZipArchive::State {
    std::shared_ptr<const ZipSource> src;
    ZipMemo* memo = nullptr;  // the caller's, or none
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

    // For the proof memo (large entries of an archive with a memo only):
    // the digest of every stored byte fetched, in order, and what the key
    // needs besides.
    ZipMemo* memo = nullptr;
    std::unique_ptr<Sha256> rawSha;
    std::uint64_t storedSize = 0;

    ~State();

    Result<std::size_t> failWith(Error e);
    // End of data: the size and the CRC-32 must be what was declared.
    Result<std::size_t> finish();
    // How much may be asked for: one byte past the declared size is enough
    // to notice an entry that runs longer.
    std::size_t window(std::size_t bufSize) const;
    Result<std::size_t> deliver(const char* out, std::size_t n);
    Result<std::size_t> readStored(std::span<char> buf);
    Status refill();
    Result<std::size_t> readDeflated(std::span<char> buf);
};

}  // namespace blandify
