/*
 * Decodes Base64 four characters at a time into up to three bytes, using sextet to map each
 * character to its 6-bit value. Anything outside the alphabet, including a misplaced "=", fails.
 */
#include "base64.h"

#include <cstdint>

namespace pages {

namespace {

// Value of one alphabet character, or -1.
int sextet(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+') return 62;
    if (c == u'/') return 63;
    return -1;
}

}  // namespace

bool base64_decode_strict(const char16_t *text, size_t length, std::string &out) {
    out.clear();
    // An empty input passes this check and decodes to an empty string.
    if (length % 4 != 0) return false;
    out.reserve(length / 4 * 3);
    for (size_t i = 0; i < length; i += 4) {
        const bool last = i + 4 == length;
        size_t padding = 0;
        // Padding is read only in the last quad, and only from the end. An "=" anywhere else
        // reaches sextet and fails.
        if (last && text[i + 3] == u'=') padding = text[i + 2] == u'=' ? 2 : 1;
        uint32_t quad = 0;
        for (size_t k = 0; k < 4 - padding; ++k) {
            const int value = sextet(text[i + k]);
            if (value < 0) return false;
            quad = quad << 6 | static_cast<uint32_t>(value);
        }
        // Example: "TQ==" gives T=19 and Q=16, so quad = 1232 (0x4D0). Shifting left by 12 gives
        // 0x4D0000, and one byte 'M' is written; Q's low four bits are dropped.
        quad <<= 6 * padding;
        out.push_back(static_cast<char>(quad >> 16));
        if (padding < 2) out.push_back(static_cast<char>(quad >> 8 & 0xFF));
        if (padding < 1) out.push_back(static_cast<char>(quad & 0xFF));
    }
    return true;
}

}  // namespace pages
