#include "utf.h"

#include <glib.h>

#include <cstdint>
#include <cstring>

namespace pages {

namespace {

void append_code_point(std::u16string &out, uint32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// GLib's validator is strict in every way this program needs, but it takes a NUL byte for
// the end of the text; here NUL is a character like any other, so each run between NULs
// is validated on its own.
bool is_utf8(const unsigned char *bytes, size_t length) {
    const char *text = reinterpret_cast<const char *>(bytes);
    const char *const end = text + length;
    while (text != end) {
        const auto *nul = static_cast<const char *>(memchr(text, 0, static_cast<size_t>(end - text)));
        const char *run_end = nul ? nul : end;
        if (!g_utf8_validate_len(text, static_cast<gsize>(run_end - text), nullptr)) return false;
        text = nul ? nul + 1 : end;
    }
    return true;
}

}  // namespace

bool utf8_to_utf16(const unsigned char *bytes, size_t length, std::u16string &out) {
    out.clear();
    if (!is_utf8(bytes, length)) return false;
    out.reserve(length);  // one unit per byte is the most UTF-8 can need
    // Validated: every sequence is complete, shortest and in range.
    for (size_t i = 0; i < length;) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        const size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
        uint32_t cp = lead & (0x3Fu >> extra);
        for (size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3Fu);
        append_code_point(out, cp);
        i += extra + 1;
    }
    return true;
}

std::string utf16_to_utf8(const char16_t *units, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace pages
