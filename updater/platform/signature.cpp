/*
 * Checks Ed25519 signatures of data given in pieces, and decodes the public keys they are checked
 * against. The constructor decodes the Base64 signature and starts a SHA-512 over R and the key.
 * update adds each piece of data to that hash. valid finishes the hash, reduces it modulo L, and
 * tests [S]B - [h]A = R with libsodium's point arithmetic. The calls must come in that order:
 * construct, update any number of times, then valid once.
 */
#include "signature.h"

#include <vector>

namespace lv::updates {
namespace {

// Decodes into a buffer of `capacity` bytes, skipping white space. The text fails unless it is
// consumed to its end, so trailing non-Base64 characters refuse it. The result is cut to the
// decoded length.
std::optional<std::vector<unsigned char>> from_base64(const std::string &text, size_t capacity) {
    std::vector<unsigned char> bytes(capacity);
    size_t length = 0;
    const char *end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// Whether the scalar is below the group order L: reducing it changes nothing.
bool scalar_canonical(const unsigned char *scalar) {
    // The reduce call reads 64 bytes, so the 32-byte scalar goes in the low half with the high
    // half zero, and the result is the scalar modulo L.
    unsigned char wide[crypto_core_ed25519_NONREDUCEDSCALARBYTES] = {};
    unsigned char reduced[crypto_core_ed25519_SCALARBYTES];
    std::copy(scalar, scalar + crypto_core_ed25519_SCALARBYTES, wide);
    crypto_core_ed25519_scalar_reduce(reduced, wide);
    return sodium_memcmp(reduced, scalar, sizeof reduced) == 0;
}

}  // namespace

std::optional<PublicKey> decode_public_key(const std::string &base64) {
    // libsodium must be initialised before any of its calls.
    if (sodium_init() < 0) return std::nullopt;
    // Room for 64 bytes lets longer input decode, so the size test below refuses it instead of the
    // decoder.
    auto bytes = from_base64(base64, 64);
    if (!bytes || bytes->size() != 32) return std::nullopt;
    PublicKey key;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    // A key that is not a point of the prime-order group verifies no signature at all.
    if (!crypto_core_ed25519_is_valid_point(key.data())) return std::nullopt;
    return key;
}

// If any step fails, well_formed_ stays false and valid() answers false whatever data follows.
SignatureCheck::SignatureCheck(const std::string &signature_base64, const PublicKey &key) : key_(key) {
    if (sodium_init() < 0) return;
    auto signature = from_base64(signature_base64, 128);
    // crypto_sign_BYTES is 64: R is the first 32 bytes, S the last 32.
    if (!signature || signature->size() != crypto_sign_BYTES) return;
    std::copy(signature->begin(), signature->end(), signature_.begin());
    // h = SHA-512(R || A || M), where the signature is R || S and A is the key.
    hash_.reset(EVP_MD_CTX_new());
    well_formed_ = hash_ && EVP_DigestInit_ex(hash_.get(), EVP_sha512(), nullptr) == 1 &&
                   EVP_DigestUpdate(hash_.get(), signature_.data(), 32) == 1 &&
                   EVP_DigestUpdate(hash_.get(), key_.data(), key_.size()) == 1;
}

void SignatureCheck::update(const unsigned char *data, size_t size) {
    // After one failed digest update the check stays failed.
    if (well_formed_ && EVP_DigestUpdate(hash_.get(), data, size) != 1) well_formed_ = false;
}

bool SignatureCheck::valid() {
    if (!well_formed_) return false;
    // Cleared before any return, so a second call answers false and the digest context is never
    // finalised twice.
    well_formed_ = false;  // one answer per check
    const unsigned char *r = signature_.data();
    const unsigned char *s = signature_.data() + 32;
    if (!scalar_canonical(s) || !crypto_core_ed25519_is_valid_point(r) ||
        !crypto_core_ed25519_is_valid_point(key_.data()))
        return false;
    unsigned char digest[crypto_hash_sha512_BYTES];
    unsigned int digest_size = 0;
    unsigned char h[crypto_core_ed25519_SCALARBYTES];
    if (EVP_DigestFinal_ex(hash_.get(), digest, &digest_size) != 1 || digest_size != sizeof digest) return false;
    // The 64-byte digest is reduced modulo L into the 32-byte scalar h.
    crypto_core_ed25519_scalar_reduce(h, digest);
    // The signature holds when [S]B - [h]A = R.
    unsigned char sb[crypto_core_ed25519_BYTES], ha[crypto_core_ed25519_BYTES], check[crypto_core_ed25519_BYTES];
    // The noclamp calls use the scalars exactly as given. Any nonzero return refuses the
    // signature.
    if (crypto_scalarmult_ed25519_base_noclamp(sb, s) != 0 ||
        crypto_scalarmult_ed25519_noclamp(ha, h, key_.data()) != 0 || crypto_core_ed25519_sub(check, sb, ha) != 0)
        return false;
    // Both sides are compared as 32-byte point encodings.
    return sodium_memcmp(check, r, sizeof check) == 0;
}

}  // namespace lv::updates
