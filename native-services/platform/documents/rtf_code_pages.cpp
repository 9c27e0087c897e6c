/*
 * Turns RTF byte strings into UTF-8. charset_code_page maps \fcharset numbers to Windows code page
 * numbers. CodePages opens one iconv converter per code page on first use, keeps it in converters_
 * for the rest of the document, and closes every open one in its destructor. decode sends UTF-8
 * through the shared repair routine and everything else through iconv in 1 KiB chunks, writing
 * U+FFFD for each byte that cannot be converted and carrying on.
 */
#include "rtf_code_pages.h"

#include "text_decoding.h"

#include <cerrno>
#include <cstdint>

namespace lv::rich {
namespace {

// The value iconv_open returns on failure; converters_ also holds it for code pages that could not
// be opened.
const iconv_t no_converter = reinterpret_cast<iconv_t>(-1);

// The iconv names of the code pages not spelled "CP" plus their number; 1252, for one, becomes
// "CP1252".
std::string iconv_name(int code_page) {
    switch (code_page) {
    case 10000: return "MACINTOSH";
    case 20127: return "ASCII";
    case 1361: return "JOHAB";
    default: return "CP" + std::to_string(code_page);
    }
}

}  // namespace

int charset_code_page(int charset) {
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;  // ANSI, default, symbol: the document's code page
    }
}

CodePages::~CodePages() {
    for (auto &[page, open] : converters_) {
        if (open != no_converter) iconv_close(open);
    }
}

void CodePages::decode(int code_page, const std::string &bytes, std::string &out) {
    // Not through iconv, which passes code points beyond U+10FFFF and five-byte forms.
    if (code_page == utf8_code_page) {
        append_utf8_repaired(out, reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
        return;
    }
    iconv_t open = converter(code_page);
    // Neither the code page nor Windows-1252 could be opened: each byte becomes the code point of
    // the same value.
    if (open == no_converter) {
        for (unsigned char c : bytes) append_utf8(out, c);
        return;
    }
    // Resets the converter's shift state, which a cached converter could otherwise carry over from
    // the previous call.
    iconv(open, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(bytes.data());
    std::size_t in_left = bytes.size();
    char chunk[1024];
    while (in_left > 0) {
        char *dst = chunk;
        std::size_t dst_left = sizeof chunk;
        const std::size_t result = iconv(open, &in, &in_left, &dst, &dst_left);
        out.append(chunk, dst - chunk);
        // E2BIG only means the chunk is full, so the loop runs again with an empty one; any other
        // failure skips one input byte.
        if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        append_utf8(out, 0xFFFD);  // a byte the code page does not map, or a cut sequence
        ++in;
        --in_left;
        // Resets the state again so the bytes after the skipped one are read from a clean start.
        iconv(open, nullptr, nullptr, nullptr, nullptr);
    }
}

iconv_t CodePages::converter(int code_page) {
    // A failed open leaves no_converter in the map, so that code page is not retried on later
    // calls.
    auto [entry, added] = converters_.emplace(code_page, no_converter);  // before opening: no leak
    if (!added) return entry->second;
    entry->second = iconv_open("UTF-8", iconv_name(code_page).c_str());
    if (entry->second == no_converter) entry->second = iconv_open("UTF-8", "CP1252");
    return entry->second;
}

}  // namespace lv::rich
