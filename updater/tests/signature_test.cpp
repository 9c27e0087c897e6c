// The piecewise signature check, fed directly and from another thread, against libsodium's
// one-shot check of the whole data, over good signatures and the ways a signature can be wrong.
#include "observer_thread.h"
#include "signature.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string base64(const unsigned char *data, size_t size) {
    std::string text(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}

// The check fed in pieces of varying sizes, directly or through a thread of its own behind a
// queue small enough that the feeding side keeps waiting for it.
bool piecewise(const std::vector<unsigned char> &message, const std::string &signature,
               const lv::updates::PublicKey &key, bool on_thread) {
    lv::updates::SignatureCheck check(signature, key);
    lv::updates::ObserverThread thread([&check](const unsigned char *data, size_t size) { check.update(data, size); },
                                       4096);
    size_t offset = 0;
    for (size_t piece = 1; offset < message.size(); piece = piece * 7 % 65537 + 1) {
        size_t size = std::min(piece, message.size() - offset);
        if (on_thread) thread.push(message.data() + offset, size);
        else check.update(message.data() + offset, size);
        offset += size;
    }
    thread.drain();
    return check.valid();
}

}  // namespace

int main() {
    if (sodium_init() < 0) return 1;
    int failures = 0;
    lv::updates::PublicKey key, other_key;
    unsigned char secret[crypto_sign_SECRETKEYBYTES], other_secret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(key.data(), secret);
    crypto_sign_keypair(other_key.data(), other_secret);
    // The group order L, little-endian: S + L is the same scalar written non-canonically.
    const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                     0xa2, 0xde, 0xf9, 0xde, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
    lv::updates::PublicKey small_order_key{};
    small_order_key[0] = 1;  // the neutral point

    for (size_t length : {0ul, 1ul, 63ul, 64ul, 1000ul, 1ul << 20}) {
        std::vector<unsigned char> message(length);
        if (length) randombytes_buf(message.data(), message.size());
        unsigned char good[crypto_sign_BYTES];
        crypto_sign_detached(good, nullptr, message.data(), message.size(), secret);

        struct Case {
            const char *name;
            std::vector<unsigned char> message;
            std::vector<unsigned char> signature;
            lv::updates::PublicKey key;
            bool expected;
        };
        std::vector<Case> cases;
        auto signature = [&](auto change) {
            std::vector<unsigned char> bytes(good, good + sizeof good);
            change(bytes);
            return bytes;
        };
        auto same = [](std::vector<unsigned char> &) {};
        cases.push_back({"good", message, signature(same), key, true});
        cases.push_back({"other key", message, signature(same), other_key, false});
        cases.push_back({"small-order key", message, signature(same), small_order_key, false});
        cases.push_back({"R changed", message, signature([](auto &b) { b[3] ^= 4; }), key, false});
        cases.push_back({"S changed", message, signature([](auto &b) { b[40] ^= 1; }), key, false});
        cases.push_back({"S + L", message, signature([&](auto &b) {
                             unsigned carry = 0;
                             for (int i = 0; i < 32; ++i) {
                                 carry += b[32 + i] + order[i];
                                 b[32 + i] = carry & 0xff;
                                 carry >>= 8;
                             }
                         }), key, false});
        cases.push_back({"R neutral", message, signature([](auto &b) {
                             std::fill(b.begin(), b.begin() + 32, 0);
                             b[0] = 1;
                         }), key, false});
        if (length > 0) {
            std::vector<unsigned char> changed = message;
            changed[length / 2] ^= 0x80;
            cases.push_back({"data changed", changed, signature(same), key, false});
            std::vector<unsigned char> shorter(message.begin(), message.end() - 1);
            cases.push_back({"data cut short", shorter, signature(same), key, false});
        }
        for (const Case &c : cases) {
            bool oneshot = crypto_sign_verify_detached(c.signature.data(), c.message.data(), c.message.size(),
                                                       c.key.data()) == 0;
            std::string text = base64(c.signature.data(), c.signature.size());
            bool ours = piecewise(c.message, text, c.key, false), threaded = piecewise(c.message, text, c.key, true);
            if (ours != c.expected || threaded != c.expected || oneshot != c.expected) {
                std::printf("%zu bytes, %s: piecewise %d, on a thread %d, libsodium %d, expected %d\n", length, c.name,
                            ours, threaded, oneshot, c.expected);
                ++failures;
            }
        }
        // Texts that are not a 64-byte signature.
        for (std::string text : {std::string(""), std::string("c2ln"), base64(good, 63), base64(good, 64) + "!"}) {
            if (piecewise(message, text, key, false)) {
                std::printf("%zu bytes: signature text [%s] accepted\n", length, text.c_str());
                ++failures;
            }
        }
    }
    std::printf("%d failures\n", failures);
    return failures ? 1 : 0;
}
