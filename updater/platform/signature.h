// Ed25519 keys and signatures as Base64 texts, checked with libsodium.
#pragma once

#include "handle.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace lv::updates {

using PublicKey = std::array<unsigned char, 32>;

// The key when `base64` holds exactly 32 bytes that encode a point of Ed25519's prime-order
// group, canonically and not of small order: the only keys any signature can be made for.
std::optional<PublicKey> decode_public_key(const std::string &base64);

// Checks the Ed25519 signature of data that arrives in pieces, so that a download is hashed
// as it is received instead of being read again afterwards. It accepts exactly what
// crypto_sign_verify_detached accepts for the whole data, except that a key or a signature
// point outside the prime-order subgroup is refused too (no signing key makes those). The
// SHA-512 over the data is OpenSSL's (the fastest at hand, loaded with libcurl's TLS anyway);
// the group arithmetic is libsodium's.
class SignatureCheck {
public:
    SignatureCheck(const std::string &signature_base64, const PublicKey &key);
    void update(const unsigned char *data, size_t size);
    // Whether the data given so far carries the signature. Call once, after the last piece.
    bool valid();

private:
    bool well_formed_ = false;
    std::array<unsigned char, crypto_sign_BYTES> signature_{};
    PublicKey key_{};
    lv::Handle<EVP_MD_CTX, EVP_MD_CTX_free> hash_;
};

}  // namespace lv::updates
