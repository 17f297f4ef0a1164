/*
 * Computes SHA-1 and SHA-256 through Windows CNG. One-shot digests and the incremental class share
 * one path: a hash object is created from a process-wide provider, fed in bounded chunks, then
 * finished, which reads the digest and destroys the object. The incremental class holds its handle
 * in ctx_ between calls; a null ctx_ means the handle has been given up.
 */
#include "util/hash.hpp"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <new>

namespace blandify {
namespace {

// The algorithm providers, opened once per process and shared by every
// hash: opening one is the expensive step.
BCRYPT_ALG_HANDLE openProvider(LPCWSTR algorithm) {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0))) throw std::bad_alloc();
    return handle;
}

BCRYPT_ALG_HANDLE sha1Provider() {
    // The first call opens the provider while concurrent callers wait; if opening throws, the next
    // call tries again.
    static BCRYPT_ALG_HANDLE handle = openProvider(BCRYPT_SHA1_ALGORITHM);
    return handle;
}

BCRYPT_ALG_HANDLE sha256Provider() {
    static BCRYPT_ALG_HANDLE handle = openProvider(BCRYPT_SHA256_ALGORITHM);
    return handle;
}

BCRYPT_HASH_HANDLE newHash(BCRYPT_ALG_HANDLE provider) {
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) throw std::bad_alloc();
    return hash;
}

// BCryptHashData takes at most 4 GiB at a time.
void feed(BCRYPT_HASH_HANDLE hash, std::string_view data) {
    while (!data.empty()) {
        // Chunks of 1 GiB fit ULONG, which is 32 bits on Windows even where size_t is 64.
        const auto n = static_cast<ULONG>(std::min<std::size_t>(data.size(), 1u << 30));
        auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
        ::BCryptHashData(hash, bytes, n, 0);
        data.remove_prefix(n);
    }
}

std::string finish(BCRYPT_HASH_HANDLE hash, ULONG length) {
    // Room for SHA-256; SHA-1 fills only the first 20 bytes.
    unsigned char out[32];
    ::BCryptFinishHash(hash, out, length, 0);
    ::BCryptDestroyHash(hash);
    return hexBytes({out, length});
}

std::string digestHex(BCRYPT_ALG_HANDLE provider, ULONG length, std::string_view data) {
    BCRYPT_HASH_HANDLE hash = newHash(provider);
    feed(hash, data);
    return finish(hash, length);
}

}  // namespace

std::string sha1Hex(std::string_view data) { return digestHex(sha1Provider(), 20, data); }
std::string sha256Hex(std::string_view data) { return digestHex(sha256Provider(), 32, data); }

Sha256::Sha256() : ctx_(newHash(sha256Provider())) {}

Sha256::~Sha256() {
    if (ctx_) ::BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(ctx_));
}

void Sha256::update(std::string_view data) { feed(static_cast<BCRYPT_HASH_HANDLE>(ctx_), data); }

std::string Sha256::finishHex() {
    auto* hash = static_cast<BCRYPT_HASH_HANDLE>(ctx_);
    // finish destroys the handle, so ctx_ is cleared to keep the destructor from destroying it
    // again.
    ctx_ = nullptr;
    return finish(hash, 32);
}

}  // namespace blandify
