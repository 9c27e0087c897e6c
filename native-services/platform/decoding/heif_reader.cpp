/*
 * Decodes the primary image of a HEIF file through libheif and copies it into a Leptonica pix. The
 * context reads the caller's bytes without copying, so they must stay alive until the decode
 * returns. The size declared in the handle is checked against the budget before any plane is
 * decoded. The decoder is asked for interleaved RGBA, which is then repacked into Leptonica words
 * row by row.
 */
#include "heif_reader.h"

#include "heif_handles.h"

#include <climits>

namespace lv {

bool looks_like_heif(const std::uint8_t *bytes, std::size_t count) {
    if (count < 12) return false;
    // heif_check_filetype takes an int length, so very large counts are clamped rather than cast,
    // which could wrap to a negative value.
    const int probe = count > INT_MAX ? INT_MAX : static_cast<int>(count);
    return heif_check_filetype(bytes, probe) == heif_filetype_yes_supported;
}

PixPtr decode_heif(const std::uint8_t *bytes, std::size_t count, bool upright, PixelBudget &budget) {
    HeifContext context(heif_context_alloc());
    if (!context) return nullptr;
    if (heif_context_read_from_memory_without_copy(context.get(), bytes, count, nullptr).code != heif_error_Ok)
        return nullptr;
    heif_image_handle *raw_handle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw_handle).code != heif_error_Ok) return nullptr;
    HeifImageHandle handle(raw_handle);
    // The declared size (ispe), before anything is decoded.
    if (!budget.admits(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get())))
        return nullptr;
    const bool has_alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;

    HeifDecodingOptions options(heif_decoding_options_alloc());
    if (!options) return nullptr;
    // Zero lets libheif apply the file's rotation and mirroring; one returns the pixels as stored.
    options->ignore_transformations = upright ? 0 : 1;
    heif_image *raw_image = nullptr;
    if (heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get())
            .code != heif_error_Ok)
        return nullptr;
    HeifImage image(raw_image);
    int stride = 0;
    const std::uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0) return nullptr;

    PixPtr pix(pixCreate(width, height, 32));
    if (!pix) return nullptr;
    // All four bytes are still copied below; a spp of 3 only marks the fourth byte as carrying no
    // transparency.
    if (has_alpha) pixSetSpp(pix.get(), 4);
    l_uint32 *data = pixGetData(pix.get());
    const l_int32 words_per_line = pixGetWpl(pix.get());
    for (int y = 0; y < height; ++y) {
        // The stride is libheif's row length in bytes and may exceed width * 4, so rows are
        // addressed by it rather than by the width.
        const std::uint8_t *in = plane + static_cast<size_t>(y) * stride;
        l_uint32 *out = data + static_cast<size_t>(y) * words_per_line;
        for (int x = 0; x < width; ++x, in += 4) {
            // Each decoded pixel is bytes R, G, B, A in that order, shifted into Leptonica's word
            // layout.
            out[x] = (l_uint32{in[0]} << L_RED_SHIFT) | (l_uint32{in[1]} << L_GREEN_SHIFT) |
                     (l_uint32{in[2]} << L_BLUE_SHIFT) | (l_uint32{in[3]} << L_ALPHA_SHIFT);
        }
    }
    return pix;
}

}  // namespace lv
