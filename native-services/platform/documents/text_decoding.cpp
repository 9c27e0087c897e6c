/*
 * Turns bytes into UTF-8 in several ways. Strict decoders go through iconv and give nothing on any
 * invalid or cut-short sequence. UTF-8 input is checked without iconv. A repairing append puts
 * U+FFFD in place of bad bytes, and an encoder writes a single code point.
 */
#include "text_decoding.h"

#include "common/utf8_text.h"

#include <iconv.h>

#include <cerrno>

namespace lv::rich {

std::optional<std::string> decode_strict(const std::uint8_t *bytes, std::size_t count, const char *charset) {
    iconv_t converter = iconv_open("UTF-8", charset);
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    char *in = const_cast<char *>(reinterpret_cast<const char *>(bytes));
    std::size_t in_left = count;
    char chunk[4096];
    bool ok = true;
    // Zero bytes skip the loop and give an empty string.
    while (in_left > 0) {
        char *dst = chunk;
        std::size_t dst_left = sizeof chunk;
        // E2BIG only means the 4096-byte chunk filled up, so the converted part is kept and the
        // loop continues with the input that is left.
        const std::size_t result = iconv(converter, &in, &in_left, &dst, &dst_left);
        out.append(chunk, dst - chunk);
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            ok = false;  // EILSEQ: invalid sequence; EINVAL: cut short at the end
            break;
        }
    }
    // The converter is closed on the failure path as well as on success.
    iconv_close(converter);
    if (!ok) return std::nullopt;
    return out;
}

std::optional<std::string> decode_mac_roman(const std::uint8_t *bytes, std::size_t count) {
    return decode_strict(bytes, count, "MACINTOSH");
}

std::optional<std::string> decode_utf16be(const std::uint8_t *bytes, std::size_t count) {
    return decode_strict(bytes, count, "UTF-16BE");
}

std::optional<std::string> decode_utf16_bom(const std::uint8_t *bytes, std::size_t count) {
    if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return decode_strict(bytes + 2, count - 2, "UTF-16LE");
    if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return decode_strict(bytes + 2, count - 2, "UTF-16BE");
    // A byte-order mark chooses the byte order and is dropped (FF FE gives little-endian); without
    // one the bytes are read as big-endian.
    return decode_strict(bytes, count, "UTF-16BE");
}

// Not through iconv: glibc's UTF-8 decoder passes code points beyond U+10FFFF and five- and
// six-byte forms, which no reader of our documents would take.
std::optional<std::string> decode_utf8(const std::uint8_t *bytes, std::size_t count) {
    if (!is_utf8(bytes, count)) return std::nullopt;
    return std::string(reinterpret_cast<const char *>(bytes), count);
}

void append_utf8_repaired(std::string &out, const std::uint8_t *bytes, std::size_t count) {
    while (count > 0) {
        // Each pass copies the valid run utf8_prefix_length reports, then replaces exactly one
        // byte with U+FFFD and resumes after it, so two bad bytes in a row give two replacement
        // characters.
        const std::size_t valid = utf8_prefix_length(bytes, count);
        out.append(reinterpret_cast<const char *>(bytes), valid);
        bytes += valid;
        count -= valid;
        if (count == 0) break;
        append_utf8(out, 0xFFFD);
        ++bytes;
        --count;
    }
}

void append_utf8(std::string &out, std::uint32_t cp) {
    // Surrogates and values above U+10FFFF cannot be encoded, so they become U+FFFD.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // For example, 0xE9 gives 0xC0|(0xE9>>6)=0xC3, then 0x80|0x29=0xA9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace lv::rich
