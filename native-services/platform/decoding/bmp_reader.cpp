/*
 * Decodes Windows and OS/2 bitmaps into 32 bpp Leptonica images without an outside decoder.
 * read_header checks the file and info headers and fills a BmpHeader with the size, row order,
 * compression, channel masks, palette and pixel offset. decode_bmp then checks the pixel budget,
 * creates the image and has either decode_run_length or decode_rows paint it through a Canvas,
 * which flips bottom-up rows and drops writes outside the image. The Canvas keeps a reference to
 * the header, so the header must outlive it. Last, the samples per pixel are set to 4 only when an
 * alpha mask exists and its bytes are not mere padding.
 */
#include "bmp_reader.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <vector>

namespace lv {
namespace {

constexpr std::size_t file_header_size = 14;
constexpr std::uint32_t core_header_size = 12;  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
constexpr std::uint32_t os2_header_size = 64;   // OS/2 2.x: its compressions 3 and 4 differ

// Compression codes as the info header stores them. Codes 4 and 5 (embedded JPEG or PNG) are not
// listed, so such files reach the final rejection in read_header.
enum Compression : std::uint32_t {
    bi_rgb = 0,
    bi_rle8 = 1,
    bi_rle4 = 2,
    bi_bitfields = 3,
    bi_alphabitfields = 6,
};

// Little-endian reads. Callers must keep p and the bytes after it inside the buffer.
std::uint32_t u16_at(const std::uint8_t *p) { return p[0] | (p[1] << 8); }
std::uint32_t u32_at(const std::uint8_t *p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// One colour channel of a packed pixel, as a bit-field mask says, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // shift is the position of the mask's lowest set bit and bits its width. For example, 0x03e0
    // gives shift 5 and bits 5, while a zero mask leaves both at 0.
    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (!mask) return;
        shift = std::countr_zero(mask);
        bits = std::popcount(mask);
    }
    // Fields wider than 8 bits keep their top 8 bits, and narrower ones are stretched over 0 to
    // 255. For a 5-bit field, 31 gives 31*255/31 = 255 and 16 gives 4080/31 = 131.
    unsigned value(std::uint32_t pixel) const {
        const std::uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8) return v >> (bits - 8);
        return v * 255 / ((1u << bits) - 1);
    }
};

struct BmpHeader {
    std::int64_t width = 0;
    // Always positive here; read_header stores the magnitude and moves the sign into top_down.
    std::int64_t height = 0;  // rows as stored; the file is bottom-up unless top_down
    bool top_down = false;
    unsigned bits = 0;
    std::uint32_t compression = bi_rgb;
    std::size_t pixel_offset = 0;
    Channel red, green, blue, alpha;
    bool alpha_guessed = false;     // a 32-bit BI_RGB file whose fourth byte may carry alpha
    std::vector<l_uint32> palette;  // as Leptonica RGB words
};

// Reads three masks, or four with alpha, from `at`. It rejects a mask with bits above the pixel
// width (above 16 bits for 16 bpp) and a mask whose set bits are not one run. For example, 0xf0
// shifts to 0xf (popcount 4, trailing ones 4) and passes, while 0xb0 shifts to 1011 (3 against 2)
// and fails. It succeeds only when some colour mask is non-zero; alpha alone is not enough.
bool read_masks(const std::uint8_t *at, bool with_alpha, BmpHeader &header) {
    header.red = Channel(u32_at(at));
    header.green = Channel(u32_at(at + 4));
    header.blue = Channel(u32_at(at + 8));
    if (with_alpha) header.alpha = Channel(u32_at(at + 12));
    const std::uint64_t room = header.bits == 32 ? 0xffffffffu : 0xffffu;
    for (const Channel *c : {&header.red, &header.green, &header.blue, &header.alpha})
        if (c->mask > room || (c->mask && std::popcount(c->mask >> c->shift) != std::countr_one(c->mask >> c->shift)))
            return false;  // wider than the pixel, or not one run of bits
    return header.red.mask || header.green.mask || header.blue.mask;
}

// Accepts a 12-byte core header, or an info header of at least 40 bytes that fits in the buffer.
// The subtraction cannot wrap, because looks_like_bmp already required 26 bytes. The pixel offset
// stored in the file is trusted only when it points past the headers and inside the buffer.
// Otherwise the pixels are taken to start right after the headers, masks and palette, as
// after_header tracks them.
bool read_header(const std::uint8_t *bytes, std::size_t count, BmpHeader &header) {
    if (!looks_like_bmp(bytes, count)) return false;
    const std::uint8_t *info = bytes + file_header_size;
    const std::uint32_t info_size = u32_at(info);
    if (info_size != core_header_size && info_size < 40) return false;
    if (info_size > count - file_header_size) return false;
    const bool core = info_size == core_header_size;
    std::int64_t height = 0;
    if (core) {
        header.width = u16_at(info + 4);
        height = u16_at(info + 6);
        header.bits = u16_at(info + 10);
    } else {
        // Info headers store signed 32-bit sizes, where a negative height marks top-down rows. A
        // core header's sizes are unsigned 16-bit, so a core file is always bottom-up.
        header.width = static_cast<std::int32_t>(u32_at(info + 4));
        height = static_cast<std::int32_t>(u32_at(info + 8));
        header.bits = u16_at(info + 14);
        header.compression = u32_at(info + 16);
    }
    // INT32_MIN is refused together with zero sizes, so the magnitude stored below always fits in
    // 32 bits.
    if (header.width <= 0 || height == 0 || height == INT32_MIN) return false;
    header.top_down = height < 0;
    header.height = height < 0 ? -height : height;
    if (info_size == os2_header_size && header.compression != bi_rgb && header.compression != bi_rle8 &&
        header.compression != bi_rle4)
        return false;  // OS/2's Huffman and 24-bit run-length codings

    std::size_t after_header = file_header_size + info_size;
    const bool bit_fields = header.compression == bi_bitfields || header.compression == bi_alphabitfields;
    if (bit_fields) {
        if (header.bits != 16 && header.bits != 32) return false;
        // ALPHABITFIELDS names an alpha mask, and so does any header of 56 bytes or more (V3 on),
        // which holds four masks.
        const bool with_alpha = header.compression == bi_alphabitfields || info_size >= 56;
        const std::uint8_t *masks = info + 40;  // inside the header from V2 on, else right after it
        // A plain 40-byte header keeps its masks after itself. The masks are then bounds-checked
        // here and counted among the bytes that come before the palette or pixels.
        if (info_size == 40) {
            const std::size_t mask_bytes = header.compression == bi_alphabitfields ? 16 : 12;
            if (after_header + mask_bytes > count) return false;
            after_header += mask_bytes;
        }
        if (!read_masks(masks, with_alpha, header)) return false;
    } else if (header.compression == bi_rgb && (header.bits == 16 || header.bits == 32)) {
        // Uncompressed 16-bit pixels default to 5-5-5 masks. Uncompressed 32-bit pixels default to
        // 8-8-8, with the top byte taken as alpha that may only be padding.
        if (header.bits == 16) {
            header.red = Channel(0x7c00), header.green = Channel(0x03e0), header.blue = Channel(0x001f);
        } else {
            header.red = Channel(0xff0000), header.green = Channel(0xff00), header.blue = Channel(0xff);
            // V3 and later headers name an alpha mask even for BI_RGB.
            if (info_size >= 56 && u32_at(info + 52)) header.alpha = Channel(u32_at(info + 52));
            else header.alpha = Channel(0xff000000u), header.alpha_guessed = true;
        }
    } else if (header.compression == bi_rle8) {
        if (header.bits != 8) return false;
    } else if (header.compression == bi_rle4) {
        if (header.bits != 4) return false;
    } else if (header.compression != bi_rgb ||
               (header.bits != 1 && header.bits != 2 && header.bits != 4 && header.bits != 8 && header.bits != 24)) {
        return false;
    }

    if (header.bits <= 8) {
        const std::size_t entry_size = core ? 3 : 4;  // blue, green, red (, unused)
        std::size_t colours = core ? 0 : u32_at(info + 32);
        // A count of 0, or one above 2^bits, means the full table. For example, 8 bits gives 256
        // entries, and a claim of 300 also becomes 256.
        if (colours == 0 || colours > (std::size_t{1} << header.bits)) colours = std::size_t{1} << header.bits;
        // Files that list fewer entries than they say still decode with what is there.
        colours = std::min(colours, (count - after_header) / entry_size);
        for (std::size_t i = 0; i < colours; ++i) {
            const std::uint8_t *entry = bytes + after_header + i * entry_size;
            // Each entry is stored blue, green, red. The packed word leaves alpha at zero, which
            // matters only when samples per pixel is 4.
            header.palette.push_back((l_uint32{entry[2]} << L_RED_SHIFT) | (l_uint32{entry[1]} << L_GREEN_SHIFT) |
                                     (l_uint32{entry[0]} << L_BLUE_SHIFT));
        }
        after_header += colours * entry_size;
    }
    // The file header's offset to the pixel data, at byte 10.
    header.pixel_offset = u32_at(bytes + 10);
    if (header.pixel_offset < file_header_size + info_size || header.pixel_offset >= count)
        header.pixel_offset = after_header;
    // True only when at least one pixel byte lies inside the buffer.
    return header.pixel_offset < count;
}

// Paints pixels into the image by stored row, ignoring anything outside it.
class Canvas {
public:
    Canvas(PIX *pix, const BmpHeader &header)
        : data_(pixGetData(pix)), words_per_line_(pixGetWpl(pix)), header_(header) {}

    // Stored row 0 is the image's bottom row unless top_down is set. For example, with height 10,
    // stored row 0 lands at y 9. The 32 bpp image has one word per pixel, so x indexes the word
    // directly.
    void put(std::int64_t x, std::int64_t row, l_uint32 colour) {
        if (x < 0 || x >= header_.width || row < 0 || row >= header_.height) return;
        const std::int64_t y = header_.top_down ? row : header_.height - 1 - row;
        data_[static_cast<std::size_t>(y) * words_per_line_ + static_cast<std::size_t>(x)] = colour;
    }
    void put_index(std::int64_t x, std::int64_t row, unsigned index) {
        // An index past the palette paints a zero word (black).
        put(x, row, index < header_.palette.size() ? header_.palette[index] : 0);
    }

private:
    l_uint32 *data_;
    std::size_t words_per_line_;
    const BmpHeader &header_;
};

// Reads two-byte commands until the data ends, the rows run out, or an end-of-bitmap code arrives.
// A run or delta that passes the image edge is not wrapped to the next row; Canvas::put drops the
// pixels that fall outside.
void decode_run_length(const std::uint8_t *p, const std::uint8_t *end, const BmpHeader &header, Canvas &canvas) {
    const bool four_bit = header.compression == bi_rle4;
    std::int64_t x = 0, row = 0;
    while (end - p >= 2 && row < header.height) {
        const unsigned length = p[0];
        const unsigned value = p[1];
        p += 2;
        if (length > 0) {  // a run of one index (or two alternating nibbles)
            for (unsigned i = 0; i < length; ++i, ++x)
                canvas.put_index(x, row, four_bit ? ((i & 1) ? value & 0x0f : value >> 4) : value);
        } else if (value == 0) {  // end of line
            x = 0;
            ++row;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // move right and down
            if (end - p < 2) break;
            x += p[0];
            row += p[1];
            p += 2;
        } else {  // `value` literal indices, padded to an even byte count
            // Literals are padded to a whole 16-bit word. For example, an RLE4 literal of 5
            // indices takes 3 bytes and skips 4, and an RLE8 literal of 3 takes 3 and skips 4.
            const std::size_t literal_bytes = four_bit ? (value + 1) / 2 : value;
            const std::size_t padded = (literal_bytes + 1) & ~std::size_t{1};
            if (static_cast<std::size_t>(end - p) < literal_bytes) break;
            for (unsigned i = 0; i < value; ++i, ++x)
                canvas.put_index(x, row, four_bit ? ((i & 1) ? p[i / 2] & 0x0f : p[i / 2] >> 4) : p[i]);
            // Clamped so that a final pad byte missing from a truncated file cannot move p past
            // end.
            p += std::min(padded, static_cast<std::size_t>(end - p));
        }
    }
}

// Uncompressed rows; false when the file holds fewer rows than it declares. `any_alpha` tells
// whether some pixel's alpha was above zero.
bool decode_rows(const std::uint8_t *p, std::size_t available, const BmpHeader &header, Canvas &canvas,
                 bool &any_alpha) {
    // Rows are padded to multiples of 4 bytes. For example, width 3 at 24 bits gives (72 + 31) /
    // 32 * 4 = 12 bytes.
    const std::uint64_t row_bytes = ((static_cast<std::uint64_t>(header.width) * header.bits + 31) / 32) * 4;
    if (row_bytes * static_cast<std::uint64_t>(header.height) > available) return false;
    const bool packed = header.bits == 16 || header.bits == 32;
    const bool with_alpha = header.alpha.mask != 0;
    for (std::int64_t row = 0; row < header.height; ++row, p += row_bytes) {
        for (std::int64_t x = 0; x < header.width; ++x) {
            if (header.bits <= 8) {
                const std::uint64_t bit = static_cast<std::uint64_t>(x) * header.bits;
                const unsigned byte = p[bit / 8];
                // Pixels are packed from a byte's most significant bit. At 4 bits, x = 1 is bit 4,
                // the shift is 8 - 4 - 4 = 0, and it reads the low nibble.
                const unsigned index = (byte >> (8 - header.bits - bit % 8)) & ((1u << header.bits) - 1);
                canvas.put_index(x, row, index);
            } else if (header.bits == 24) {
                const std::uint8_t *bgr = p + 3 * x;
                canvas.put(x, row,
                           (l_uint32{bgr[2]} << L_RED_SHIFT) | (l_uint32{bgr[1]} << L_GREEN_SHIFT) |
                               (l_uint32{bgr[0]} << L_BLUE_SHIFT) | 0xff);
            } else if (packed) {
                const std::uint32_t pixel = header.bits == 16 ? u16_at(p + 2 * x) : u32_at(p + 4 * x);
                // Without an alpha mask every packed pixel counts as opaque. That also sets
                // any_alpha, which only matters for guessed alpha.
                const unsigned a = with_alpha ? header.alpha.value(pixel) : 255;
                any_alpha = any_alpha || a > 0;
                canvas.put(x, row,
                           (l_uint32{header.red.value(pixel)} << L_RED_SHIFT) |
                               (l_uint32{header.green.value(pixel)} << L_GREEN_SHIFT) |
                               (l_uint32{header.blue.value(pixel)} << L_BLUE_SHIFT) | (l_uint32{a} << L_ALPHA_SHIFT));
            }
        }
    }
    return true;
}

}  // namespace

bool looks_like_bmp(const std::uint8_t *bytes, std::size_t count) {
    return count >= file_header_size + core_header_size && bytes[0] == 'B' && bytes[1] == 'M';
}

// Returns null when the header is refused, the image is over budget, it cannot be created, or
// uncompressed rows are missing. Truncated run-length data still gives an image.
PixPtr decode_bmp(const std::uint8_t *bytes, std::size_t count, PixelBudget &budget) {
    BmpHeader header;
    if (!read_header(bytes, count, header) || !budget.admits(header.width, header.height)) return nullptr;
    PixPtr pix(pixCreate(static_cast<l_int32>(header.width), static_cast<l_int32>(header.height), 32));
    if (!pix) return nullptr;
    Canvas canvas(pix.get(), header);
    const std::uint8_t *pixels = bytes + header.pixel_offset;
    // Run-length files are decoded by commands, so the file's row-size arithmetic does not apply
    // to them.
    if (header.compression == bi_rle8 || header.compression == bi_rle4) {
        // Pixels that the runs skip over stay white.
        pixSetAllArbitrary(pix.get(), 0xffffff00);
        decode_run_length(pixels, bytes + count, header, canvas);
        // Palette colours carry no alpha, so only three samples count.
        pixSetSpp(pix.get(), 3);
        return pix;
    }
    bool any_alpha = false;
    if (!decode_rows(pixels, count - header.pixel_offset, header, canvas, any_alpha)) return nullptr;
    // A fourth byte that is zero throughout is padding, as the format first meant it.
    const bool padding = header.alpha_guessed && !any_alpha;
    if (padding) pixSetComponentArbitrary(pix.get(), L_ALPHA_CHANNEL, 255);
    // A guessed alpha that stayed zero has just been forced to 255 and is reported as three
    // samples. A real alpha mask keeps four.
    pixSetSpp(pix.get(), header.alpha.mask && !padding ? 4 : 3);
    return pix;
}

}  // namespace lv
