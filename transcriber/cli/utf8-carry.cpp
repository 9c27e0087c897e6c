#include "utf8-carry.h"

namespace {

const char *const k_replacement = "\xEF\xBF\xBD";  // U+FFFD

// The bytes of the character a lead byte starts, and the range its second byte must lie
// in (Unicode's table of well-formed UTF-8); a length of 0 for a byte that starts none.
struct utf8_lead {
    size_t length;
    unsigned char low;
    unsigned char high;
};

utf8_lead lead_of(unsigned char c) {
    if (c < 0x80) return {1, 0, 0};
    if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
    if (c == 0xE0) return {3, 0xA0, 0xBF};  // no overlong forms
    if (c == 0xED) return {3, 0x80, 0x9F};  // no surrogates
    if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
    if (c == 0xF0) return {4, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
    if (c == 0xF4) return {4, 0x80, 0x8F};  // nothing past U+10FFFF
    return {0, 0, 0};
}

}  // namespace

std::string utf8_carry::take(std::string_view piece, bool last) {
    const std::string in = pending + std::string(piece);
    pending.clear();
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        const utf8_lead lead = lead_of((unsigned char)in[i]);
        if (lead.length == 0) {
            out += k_replacement;
            i++;
            continue;
        }
        size_t k = 1;  // bytes of the character that are right so far
        for (; k < lead.length && i + k < in.size(); k++) {
            const unsigned char b = (unsigned char)in[i + k];
            const bool fits = k == 1 ? (b >= lead.low && b <= lead.high) : (b >= 0x80 && b <= 0xBF);
            if (!fits) {
                break;
            }
        }
        if (k == lead.length) {
            out.append(in, i, k);
        } else if (i + k == in.size()) {
            pending = in.substr(i);  // the next piece may complete it
        } else {
            out += k_replacement;  // one for the bytes that began it; the next byte starts afresh
        }
        i += k;
    }
    if (last) {
        out += finish();
    }
    return out;
}

std::string utf8_carry::finish() {
    const bool unfinished = !pending.empty();
    pending.clear();
    return unfinished ? k_replacement : "";
}
