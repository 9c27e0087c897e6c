#include "png_jpeg_reader.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace lv {

bool looks_like_png(const std::uint8_t *bytes, std::size_t count) {
    return count >= 8 && png_sig_cmp(bytes, 0, 8) == 0;
}

bool looks_like_jpeg(const std::uint8_t *bytes, std::size_t count) {
    return count >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

PixPtr decode_png(const std::uint8_t *bytes, std::size_t count, PixelBudget &budget) {
    // libpng's simplified reader keeps its warnings and errors in the image record.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, count)) return nullptr;
    if (!budget.admits(image.width, image.height)) {
        png_image_free(&image);
        return nullptr;
    }
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const bool gray = (image.format & PNG_FORMAT_FLAG_COLOR) == 0 && !alpha;
    image.format = gray ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA;
    PixPtr pix(pixCreate(static_cast<l_int32>(image.width), static_cast<l_int32>(image.height), gray ? 8 : 32));
    if (!pix) {
        png_image_free(&image);
        return nullptr;
    }
    // Straight into the image's rows: bytes in file order, which the byte swap below turns
    // into Leptonica's words (first pixel, or red, in the most significant byte).
    const auto row_stride = static_cast<png_int_32>(pixGetWpl(pix.get()) * 4);
    if (!png_image_finish_read(&image, nullptr, pixGetData(pix.get()), row_stride, nullptr))
        return nullptr;  // frees the record
    pixEndianByteSwap(pix.get());
    if (alpha) pixSetSpp(pix.get(), 4);
    pixSetInputFormat(pix.get(), IFF_PNG);
    return pix;
}

namespace {

struct QuietJpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf escape;
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<QuietJpegErrors *>(info->err)->escape, 1);
}
void jpeg_say_nothing(j_common_ptr) {}

// Runs in a frame of its own with nothing to unwind, so that the decoder's longjmp skips no
// destructor; `pix` (allocated inside) is released by the caller.
bool read_jpeg(const std::uint8_t *bytes, std::size_t count, PixelBudget &budget, PIX *volatile &pix) {
    jpeg_decompress_struct info;
    QuietJpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_fail;
    errors.manager.output_message = jpeg_say_nothing;
    if (setjmp(errors.escape)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(count));
    jpeg_read_header(&info, TRUE);
    // Before the decoder sizes its own buffers: a progressive file's coefficients alone take
    // two bytes per sample of the whole image.
    if (!budget.admits(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const int components = info.num_components;
    if (components == 1) info.out_color_space = JCS_GRAYSCALE;
    else if (components == 4) info.out_color_space = JCS_CMYK;
    else info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    pix = pixCreate(static_cast<l_int32>(info.output_width), static_cast<l_int32>(info.output_height),
                    components == 1 ? 8 : 32);
    if (!pix) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    l_uint32 *data = pixGetData(pix);
    const l_int32 words_per_line = pixGetWpl(pix);
    while (info.output_scanline < info.output_height) {
        l_uint32 *out = data + static_cast<std::size_t>(info.output_scanline) * words_per_line;
        jpeg_read_scanlines(&info, row, 1);
        const JSAMPLE *in = row[0];
        for (JDIMENSION x = 0; x < info.output_width; ++x) {
            if (components == 1) {
                SET_DATA_BYTE(out, x, in[x]);
                continue;
            }
            unsigned r, g, b;
            if (components == 4) {  // Adobe CMYK, stored inverted
                const JSAMPLE *p = in + 4 * x;
                r = p[0] * p[3] / 255;
                g = p[1] * p[3] / 255;
                b = p[2] * p[3] / 255;
            } else {
                const JSAMPLE *p = in + 3 * x;
                r = p[0], g = p[1], b = p[2];
            }
            out[x] = (l_uint32{r} << L_RED_SHIFT) | (l_uint32{g} << L_GREEN_SHIFT) | (l_uint32{b} << L_BLUE_SHIFT);
        }
    }
    jpeg_finish_decompress(&info);
    // The decoder patched up damaged data (a premature end, a corrupt segment): no picture we
    // can trust.
    const bool clean = errors.manager.num_warnings == 0;
    jpeg_destroy_decompress(&info);
    return clean;
}

}  // namespace

PixPtr decode_jpeg(const std::uint8_t *bytes, std::size_t count, PixelBudget &budget) {
    PIX *volatile raw = nullptr;
    const bool ok = read_jpeg(bytes, count, budget, raw);
    PixPtr pix(raw);
    if (!ok) return nullptr;
    pixSetInputFormat(pix.get(), IFF_JFIF_JPEG);
    return pix;
}

}  // namespace lv
