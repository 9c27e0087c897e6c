/*
 * Recognizes Windows and enhanced metafiles by their headers, and turns a bare device-independent
 * bitmap into a BMP file by prepending a 14-byte file header; every field is read and written
 * little-endian.
 */
#include "picture_formats.h"

namespace lv::rich {
namespace {

std::uint32_t little16(const std::uint8_t *p) { return p[0] | p[1] << 8; }
std::uint32_t little32(const std::uint8_t *p) {
    // p[3] is widened before the shift, so a high byte lands in the unsigned result instead of in
    // an int's sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

bool is_windows_metafile(const std::uint8_t *bytes, std::size_t count) {
    if (count >= 22 && little32(bytes) == 0x9AC6CDD7) return true;  // placeable header
    // A plain header is 9 words (18 bytes) long, which both the count check and the header_words
    // test require.
    if (count < 18) return false;
    const std::uint32_t type = little16(bytes), header_words = little16(bytes + 2), version = little16(bytes + 4);
    return (type == 1 || type == 2) && header_words == 9 && (version == 0x0100 || version == 0x0300);
}

bool is_enhanced_metafile(const std::uint8_t *bytes, std::size_t count) {
    return count >= 88 && little32(bytes) == 1 && little32(bytes + 40) == 0x464D4520;
}

std::vector<std::uint8_t> bmp_from_dib(const std::uint8_t *bytes, std::size_t count) {
    // 16 bytes cover the size field and the fields read from the 12-byte header; larger headers
    // need 40 bytes.
    if (count < 16) return {};
    const std::uint32_t header_size = little32(bytes);
    if (header_size != 12 && header_size != 40 && header_size != 52 && header_size != 56 && header_size != 108 &&
        header_size != 124)
        return {};
    std::uint32_t bits = 0, colors_used = 0, compression = 0;
    if (header_size == 12) {
        bits = little16(bytes + 10);
    } else {
        if (count < 40) return {};
        bits = little16(bytes + 14);
        compression = little32(bytes + 16);
        colors_used = little32(bytes + 32);
    }
    // Palette entries take 3 bytes after a 12-byte header and 4 bytes otherwise. With no colour
    // count, a depth of 8 bits or fewer implies 2^bits entries.
    const std::uint32_t entry = header_size == 12 ? 3 : 4;
    std::uint64_t palette = colors_used ? colors_used : bits <= 8 ? (1u << bits) : 0;
    // Example: a 40-byte header with 8 bits and no colour count gives 14 + 40 + 256 x 4 = 1078,
    // plus 12 or 16 bytes for compression 3 or 6.
    std::uint64_t offset = 14 + header_size + palette * entry;
    if (header_size == 40 && (compression == 3 || compression == 6)) offset += compression == 3 ? 12 : 16;  // bit masks
    // If the pixel data would start past the end of the bitmap, nothing is returned.
    if (offset > 14 + count) return {};
    std::vector<std::uint8_t> bmp = {'B', 'M'};
    // Writes the file size, a zero reserved field and the offset of the pixels.
    put32(bmp, static_cast<std::uint32_t>(14 + count));
    put32(bmp, 0);
    put32(bmp, static_cast<std::uint32_t>(offset));
    bmp.insert(bmp.end(), bytes, bytes + count);
    return bmp;
}

}  // namespace lv::rich
