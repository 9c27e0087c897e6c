// The piecewise signature check, fed directly and from another thread, against libsodium's
// one-shot check of the whole data, over good signatures and the ways a signature can be wrong.
#include "observer_thread.h"
#include "signature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<unsigned char>;

std::string base64(const unsigned char *data, size_t size) {
    std::string text(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    // sodium_base64_encoded_len counts the terminating NUL that sodium_bin2base64 writes, so
    // dropping the last character leaves just the base64 text that SignatureCheck is given.
    text.resize(text.size() - 1);
    return text;
}

// The check fed in pieces of varying sizes, directly or through a thread of its own behind a
// queue small enough that the feeding side keeps waiting for it.
bool piecewise(const Bytes &message, const std::string &signature, const lv::updates::PublicKey &key, bool on_thread) {
    lv::updates::SignatureCheck check(signature, key);
    // The observer lambda holds `check` by reference, so pieces pushed on the thread are applied
    // to the same object whose valid() is read at the end.
    lv::updates::ObserverThread thread([&check](const unsigned char *data, size_t size) { check.update(data, size); },
                                       4096);
    size_t offset = 0;
    // Piece sizes follow 1, 8, 57, 400, 2801, 19608, 6183, ... (each is the previous times 7 mod
    // 65537, plus 1), so they stay between 1 and 65537 bytes and vary widely.
    for (size_t piece = 1; offset < message.size(); piece = piece * 7 % 65537 + 1) {
        // The last piece is clipped to what remains; an empty message makes no pieces at all, so
        // the check sees no update call.
        size_t size = std::min(piece, message.size() - offset);
        if (on_thread) thread.push(message.data() + offset, size);
        else check.update(message.data() + offset, size);
        offset += size;
    }
    // Called before valid() so that every piece pushed to the thread has reached the check; when
    // feeding directly, nothing was pushed.
    thread.drain();
    return check.valid();
}

// The group order L, little-endian: S + L is the same scalar written non-canonically.
const unsigned char group_order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                       0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                       0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// Each test signs a random message of the parameter's length with a key pair of its own.
class Signatures : public testing::TestWithParam<size_t> {
protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(key.data(), secret);
        crypto_sign_keypair(other_key.data(), other_secret);
        small_order_key[0] = 1;  // the neutral point
        message.resize(GetParam());
        // At length 0 the message stays empty and is signed as it is.
        if (!message.empty()) randombytes_buf(message.data(), message.size());
        crypto_sign_detached(good, nullptr, message.data(), message.size(), secret);
    }

    // Each case starts from a copy of the good signature and applies its own change to the copy,
    // leaving `good` intact for the other cases.
    template <typename Change>
    Bytes signature(Change change) const {
        Bytes bytes(good, good + sizeof good);
        change(bytes);
        return bytes;
    }

    // `small_order_key` starts all zero; SetUp sets only its first byte.
    lv::updates::PublicKey key, other_key, small_order_key{};
    unsigned char secret[crypto_sign_SECRETKEYBYTES], other_secret[crypto_sign_SECRETKEYBYTES];
    Bytes message;
    unsigned char good[crypto_sign_BYTES];
};

TEST_P(Signatures, PiecewiseCheckAgreesWithLibsodium) {
    struct Case {
        const char *name;
        Bytes message;
        Bytes signature;
        lv::updates::PublicKey key;
        bool expected;
    };
    auto same = [](Bytes &) {};
    // In the 64-byte signature, bytes 0 to 31 are R and bytes 32 to 63 are S, so byte 3 changes R
    // and byte 40 changes S.
    std::vector<Case> cases = {
        {"good", message, signature(same), key, true},
        {"other key", message, signature(same), other_key, false},
        {"small-order key", message, signature(same), small_order_key, false},
        {"R changed", message, signature([](Bytes &b) { b[3] ^= 4; }), key, false},
        {"S changed", message, signature([](Bytes &b) { b[40] ^= 1; }), key, false},
        {"S + L", message, signature([](Bytes &b) {
             // S is added to L byte by byte from the low end, with carry. S below L leaves S + L
             // below 2^253, so no carry is left over past byte 31.
             unsigned carry = 0;
             for (int i = 0; i < 32; ++i) {
                 carry += b[32 + i] + group_order[i];
                 b[32 + i] = carry & 0xff;
                 carry >>= 8;
             }
         }),
         key, false},
        {"R neutral", message, signature([](Bytes &b) {
             // All-zero bytes with the first set to 1 encode the neutral point as R.
             std::fill(b.begin(), b.begin() + 32, 0);
             b[0] = 1;
         }),
         key, false},
    };
    // The data cases need at least one byte to change or remove, so the empty message skips them.
    if (!message.empty()) {
        Bytes changed = message;
        changed[message.size() / 2] ^= 0x80;
        cases.push_back({"data changed", changed, signature(same), key, false});
        cases.push_back({"data cut short", Bytes(message.begin(), message.end() - 1), signature(same), key, false});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The signature goes to SignatureCheck as base64 text, as the bridge's feed supplies it.
        std::string text = base64(c.signature.data(), c.signature.size());
        // libsodium's one-shot check is run on every case too, so a wrong `expected` in the table
        // shows up as a libsodium failure rather than only as a disagreement.
        EXPECT_EQ(crypto_sign_verify_detached(c.signature.data(), c.message.data(), c.message.size(), c.key.data()) ==
                      0,
                  c.expected)
            << "libsodium";
        EXPECT_EQ(piecewise(c.message, text, c.key, false), c.expected) << "piecewise";
        EXPECT_EQ(piecewise(c.message, text, c.key, true), c.expected) << "on a thread";
    }
}

// An empty text, a short base64 text, 63 bytes, and 64 bytes followed by a stray character must
// all be refused before any data is checked.
TEST_P(Signatures, TextsThatAreNotA64ByteSignatureAreRefused) {
    for (const std::string &text : {std::string(""), std::string("c2ln"), base64(good, 63), base64(good, 64) + "!"})
        EXPECT_FALSE(piecewise(message, text, key, false)) << "[" << text << "]";
}

// 0 and 1 cover the edges, 63 and 64 sit around the signature's own size, and 1 << 20 (1048576
// bytes) runs through many of the varying piece sizes.
INSTANTIATE_TEST_SUITE_P(MessageLengths, Signatures, testing::Values(0, 1, 63, 64, 1000, 1 << 20));

}  // namespace
