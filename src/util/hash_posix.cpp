#include "util/hash.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <new>

namespace blandify {
namespace {

// The digests, fetched once per process: an implicit fetch on every context
// costs a lookup in OpenSSL's method store each time, and a clean makes a
// context for every part it keys. OpenSSL's configuration file is not read:
// hashing needs only the built-in default provider, and reading the file
// is a good part of the start-up of a process that inspects one file.
const EVP_MD* fetchedDigest(const char* name) {
    static const bool initialised = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
    static_cast<void>(initialised);
    return EVP_MD_fetch(nullptr, name, nullptr);
}

const EVP_MD* sha1Method() {
    static const EVP_MD* md = fetchedDigest("SHA1");
    return md;
}

const EVP_MD* sha256Method() {
    static const EVP_MD* md = fetchedDigest("SHA256");
    return md;
}

std::string digestHex(const EVP_MD* md, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
    return hexBytes({out, len});
}

}  // namespace

std::string sha1Hex(std::string_view data) { return digestHex(sha1Method(), data); }
std::string sha256Hex(std::string_view data) { return digestHex(sha256Method(), data); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), sha256Method(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256::update(std::string_view data) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size());
}

std::string Sha256::finishHex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out, &len);
    return hexBytes({out, len});
}

}  // namespace blandify
