/*
 * Turns digest bytes into hex text, and hashes a file by feeding it to Sha256 in blocks of up to
 * 256 KiB, so memory use does not grow with the file.
 */
#include "util/hash.hpp"

#include <memory>

#include "util/files.hpp"

namespace blandify {

std::string hexBytes(std::span<const unsigned char> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // High nibble first: byte 0x3C at index 1 puts '3' at out[2] and 'c' at out[3].
        out[2 * i] = kHex[bytes[i] >> 4];
        out[2 * i + 1] = kHex[bytes[i] & 0xF];
    }
    return out;
}

Result<std::string> sha256File(const std::string& path) {
    auto fd = openForRead(path);
    if (!fd) return fail(fd.error());
    Sha256 sha;
    constexpr std::size_t bufferSize = 1 << 18;
    auto buf = std::make_unique_for_overwrite<char[]>(bufferSize);  // only read back as far as filled
    for (;;) {
        auto n = readSome(*fd, std::span<char>(buf.get(), bufferSize), path);
        if (!n) return fail(n.error());
        if (*n == 0) break;
        sha.update(std::string_view(buf.get(), *n));
    }
    return sha.finishHex();
}

}  // namespace blandify
