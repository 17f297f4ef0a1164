// SHA-1 and SHA-256 as lower-case hex: OpenSSL's EVP digests on POSIX,
// the system's CNG (bcrypt) on Windows; the digests are the same.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace blandify {

// Lower-case hexadecimal, two digits a byte.
std::string hexBytes(std::span<const unsigned char> bytes);

std::string sha1Hex(std::string_view data);
std::string sha256Hex(std::string_view data);

// Streams the file through SHA-256 (never loaded whole). Open and read
// failures are returned unchanged ("open x: ...", "read x: is a directory").
Result<std::string> sha256File(const std::string& path);

// Incremental SHA-256 for callers that already stream the bytes.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view data);
    std::string finishHex();

private:
    void* ctx_;
};

}  // namespace blandify
