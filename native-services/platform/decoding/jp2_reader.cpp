/*
 * Decodes JPEG 2000, either a boxed JP2 file or a bare codestream, from memory through OpenJPEG. A
 * MemoryInput cursor backs the OpenJPEG stream through read, skip and seek callbacks that all move
 * the same offset. The header is read first, so that the budget and the colour space are checked
 * before opj_decode allocates component planes. to_pix then scales every component to 8 bits and
 * packs gray, gray with alpha, RGB or sYCC, and RGBA into a pix.
 */
#include "jp2_reader.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>

namespace lv {
namespace {

constexpr std::uint8_t jp2_signature[] = {0, 0, 0, 0x0c, 'j', 'P', ' ', ' ', 0x0d, 0x0a, 0x87, 0x0a};
constexpr std::uint8_t codestream_start[] = {0xff, 0x4f, 0xff, 0x51};  // SOC, then SIZ

using Codec = Handle<opj_codec_t, opj_destroy_codec>;
using Stream = Handle<opj_stream_t, opj_stream_destroy>;
using Image = Handle<opj_image_t, opj_image_destroy>;

// A cursor over the caller's bytes; offset stays within 0..count because read caps its length,
// skip clamps its distance and seek refuses any position past count.
struct MemoryInput {
    const std::uint8_t *bytes;
    std::size_t count;
    std::size_t offset = 0;
};

OPJ_SIZE_T read_memory(void *out, OPJ_SIZE_T wanted, void *user) {
    auto *input = static_cast<MemoryInput *>(user);
    // Returning (OPJ_SIZE_T)-1 tells OpenJPEG the stream has ended.
    if (input->offset >= input->count) return static_cast<OPJ_SIZE_T>(-1);
    // A read near the end comes up short: with 10 bytes left and 64 wanted, 10 are copied.
    const std::size_t length = std::min<std::size_t>(wanted, input->count - input->offset);
    std::memcpy(out, input->bytes + input->offset, length);
    input->offset += length;
    return length;
}

OPJ_OFF_T skip_memory(OPJ_OFF_T distance, void *user) {
    auto *input = static_cast<MemoryInput *>(user);
    const auto room = static_cast<OPJ_OFF_T>(input->count - input->offset);
    // The distance is clamped so the offset cannot go below 0 or past count, and the distance
    // actually moved is returned: at offset 100 of 150, a skip of 80 moves 50.
    const OPJ_OFF_T moved = std::clamp<OPJ_OFF_T>(distance, -static_cast<OPJ_OFF_T>(input->offset), room);
    input->offset = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(input->offset) + moved);
    return moved;
}

OPJ_BOOL seek_memory(OPJ_OFF_T position, void *user) {
    auto *input = static_cast<MemoryInput *>(user);
    if (position < 0 || static_cast<std::uint64_t>(position) > input->count) return OPJ_FALSE;
    input->offset = static_cast<std::size_t>(position);
    return OPJ_TRUE;
}

Stream memory_stream(MemoryInput &input) {
    // OPJ_TRUE makes this an input stream.
    Stream stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!stream) return nullptr;
    opj_stream_set_read_function(stream.get(), read_memory);
    opj_stream_set_skip_function(stream.get(), skip_memory);
    opj_stream_set_seek_function(stream.get(), seek_memory);
    opj_stream_set_user_data(stream.get(), &input, nullptr);
    // Gives OpenJPEG the total length of the data.
    opj_stream_set_user_data_length(stream.get(), input.count);
    return stream;
}

// One component's sample at image pixel (x, y), scaled to 0..255; components may be
// subsampled (dx, dy) and signed.
unsigned sample(const opj_image_comp_t &component, std::uint32_t x, std::uint32_t y) {
    // Subsampled components are indexed at x / dx and clamped to the last column: with dx 2, x 5
    // reads column 2.
    const std::uint32_t cx = std::min(x / component.dx, component.w - 1);
    const std::uint32_t cy = std::min(y / component.dy, component.h - 1);
    std::int64_t value = component.data[static_cast<std::size_t>(cy) * component.w + cx];
    // Keeping precision between 1 and 31 keeps the shifts inside int64 and keeps top above zero,
    // since it is used as a divisor.
    const std::uint32_t precision = std::clamp<std::uint32_t>(component.prec, 1, 31);
    // Signed samples are shifted by half their range: 8-bit values from -128 to 127 become 0 to
    // 255.
    if (component.sgnd) value += std::int64_t{1} << (precision - 1);
    const std::int64_t top = (std::int64_t{1} << precision) - 1;
    value = std::clamp<std::int64_t>(value, 0, top);
    // Eight bits or more drop low bits, so 12-bit 4095 becomes 255; fewer bits are scaled up, so
    // 4-bit 7 becomes 7 * 255 / 15 = 119.
    return static_cast<unsigned>(precision >= 8 ? value >> (precision - 8) : value * 255 / top);
}

// Adding 0.5 rounds to the nearest value before the result is clamped to a byte.
l_uint32 clamp_byte(double value) { return static_cast<l_uint32>(std::clamp(value + 0.5, 0.0, 255.0)); }

// sYCC (full-range BT.601) to RGB.
l_uint32 rgb_of_sycc(unsigned y, unsigned cb, unsigned cr) {
    const double u = static_cast<double>(cb) - 128, v = static_cast<double>(cr) - 128;
    return (clamp_byte(y + 1.402 * v) << L_RED_SHIFT) | (clamp_byte(y - 0.344136 * u - 0.714136 * v) << L_GREEN_SHIFT) |
           (clamp_byte(y + 1.772 * u) << L_BLUE_SHIFT);
}

PixPtr to_pix(const opj_image_t &image, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t components = image.numcomps;
    for (std::uint32_t c = 0; c < components; ++c) {
        const opj_image_comp_t &component = image.comps[c];
        // sample divides by dx and dy and indexes w - 1 and h - 1, so every component needs data,
        // a nonzero size and nonzero subsampling.
        if (!component.data || component.w == 0 || component.h == 0 || component.dx == 0 || component.dy == 0)
            return nullptr;
    }
    // One or two components are gray; with two or four, the last component is alpha.
    const bool gray = components <= 2;
    const bool alpha = components == 2 || components == 4;
    const bool sycc = image.color_space == OPJ_CLRSPC_SYCC && components >= 3;
    // A single component gives 8 bpp gray; any other count gives 32 bpp.
    PixPtr pix(pixCreate(static_cast<l_int32>(width), static_cast<l_int32>(height), components == 1 ? 8 : 32));
    if (!pix) return nullptr;
    l_uint32 *data = pixGetData(pix.get());
    const std::size_t words_per_line = static_cast<std::size_t>(pixGetWpl(pix.get()));
    for (std::uint32_t y = 0; y < height; ++y) {
        l_uint32 *line = data + y * words_per_line;
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned first = sample(image.comps[0], x, y);
            if (components == 1) {
                SET_DATA_BYTE(line, x, first);
                continue;
            }
            l_uint32 rgb;
            if (gray)
                rgb = (l_uint32{first} << L_RED_SHIFT) | (l_uint32{first} << L_GREEN_SHIFT) |
                      (l_uint32{first} << L_BLUE_SHIFT);
            else if (sycc) rgb = rgb_of_sycc(first, sample(image.comps[1], x, y), sample(image.comps[2], x, y));
            else
                rgb = (l_uint32{first} << L_RED_SHIFT) | (l_uint32{sample(image.comps[1], x, y)} << L_GREEN_SHIFT) |
                      (l_uint32{sample(image.comps[2], x, y)} << L_BLUE_SHIFT);
            // Without an alpha component, each pixel is written fully opaque (255).
            const unsigned a = alpha ? sample(image.comps[components - 1], x, y) : 255;
            line[x] = rgb | (l_uint32{a} << L_ALPHA_SHIFT);
        }
    }
    // Only 32 bpp results get a sample count: 4 with alpha, else 3.
    if (components > 1) pixSetSpp(pix.get(), alpha ? 4 : 3);
    return pix;
}

}  // namespace

bool looks_like_jp2(const std::uint8_t *bytes, std::size_t count) {
    return (count >= sizeof jp2_signature && std::memcmp(bytes, jp2_signature, sizeof jp2_signature) == 0) ||
           (count >= sizeof codestream_start && std::memcmp(bytes, codestream_start, sizeof codestream_start) == 0);
}

PixPtr decode_jp2(const std::uint8_t *bytes, std::size_t count, PixelBudget &budget) {
    // The signature picks the codec; bytes that passed looks_like_jp2 without it begin with a bare
    // codestream.
    const bool boxed = count >= sizeof jp2_signature && std::memcmp(bytes, jp2_signature, sizeof jp2_signature) == 0;
    // The stream keeps a pointer to input, so input is declared first and is therefore destroyed
    // after the stream.
    MemoryInput input{bytes, count};
    Stream stream = memory_stream(input);
    Codec codec(opj_create_decompress(boxed ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!stream || !codec) return nullptr;
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters)) return nullptr;
    opj_image_t *raw = nullptr;
    const bool have_header = opj_read_header(stream.get(), codec.get(), &raw);
    Image image(raw);
    // The image area is x0..x1 by y0..y1, and an empty or inverted area is refused.
    if (!have_header || !image || image->x1 <= image->x0 || image->y1 <= image->y0) return nullptr;
    const std::uint32_t width = image->x1 - image->x0, height = image->y1 - image->y0;
    // Checked before the decoder allocates its own planes: four bytes per sample of every
    // component.
    if (!budget.admits(width, height)) return nullptr;
    // to_pix can only map up to four components in gray, RGB or sYCC, so the other layouts are
    // refused before any decoding.
    if (image->numcomps == 0 || image->numcomps > 4 || image->color_space == OPJ_CLRSPC_CMYK ||
        image->color_space == OPJ_CLRSPC_EYCC)
        return nullptr;
    // Both calls must succeed: opj_decode fills the component data, and opj_end_decompress
    // finishes reading the stream.
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return nullptr;
    return to_pix(*image, width, height);
}

}  // namespace lv
