/*
 * Decodes WebP bytes into a 32 bpp Leptonica pix, after checking the picture's size against a
 * pixel budget. decode_webp reads the bitstream features and asks the budget first. It then takes
 * one of two paths: for an animation, libwebp's animation decoder composes the first frame on a
 * canvas that is copied whole; for a still picture, libwebp decodes straight into the pix's rows.
 * Both paths yield RGBA bytes in file order and byte-swap each word afterwards. The samples per
 * pixel are set last, from the features.
 */
#include "webp_reader.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

namespace lv {
namespace {

using AnimationDecoder = Handle<WebPAnimDecoder, WebPAnimDecoderDelete>;

// RGBA bytes in file order become Leptonica's words (red in the most significant byte).
PixPtr first_frame(const std::uint8_t *bytes, std::size_t count, int width, int height) {
    WebPAnimDecoderOptions options;
    // Init fails when libwebp cannot set up the options, and then nothing is decoded.
    if (!WebPAnimDecoderOptionsInit(&options)) return nullptr;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{bytes, count};
    AnimationDecoder decoder(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) return nullptr;
    // The budget admitted the size WebPGetFeatures reported, and the copy below moves exactly
    // width * height * 4 bytes, so a canvas of any other size is refused.
    if (info.canvas_width != static_cast<std::uint32_t>(width) ||
        info.canvas_height != static_cast<std::uint32_t>(height))
        return nullptr;
    std::uint8_t *canvas = nullptr;
    int timestamp = 0;
    // The first call yields the first frame already composed on the canvas. The canvas belongs to
    // the decoder and goes away when it is destroyed at return, so it is copied out before that.
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas) return nullptr;
    PixPtr pix(pixCreate(width, height, 32));
    if (!pix) return nullptr;
    // At 32 bpp a Leptonica row is exactly `width` words with no padding, so the packed RGBA
    // canvas maps onto the pix data in one copy.
    std::memcpy(pixGetData(pix.get()), canvas, static_cast<std::size_t>(width) * height * 4);
    pixEndianByteSwap(pix.get());
    return pix;
}

PixPtr still_image(const std::uint8_t *bytes, std::size_t count, int width, int height) {
    PixPtr pix(pixCreate(width, height, 32));
    if (!pix) return nullptr;
    // The stride is in bytes: words per line times 4.
    const int stride = pixGetWpl(pix.get()) * 4;
    auto *out = reinterpret_cast<std::uint8_t *>(pixGetData(pix.get()));
    // Fails on a damaged stream or when the output size and stride cannot hold the picture; the
    // pix is then released.
    if (!WebPDecodeRGBAInto(bytes, count, out, static_cast<std::size_t>(stride) * height, stride)) return nullptr;
    pixEndianByteSwap(pix.get());
    return pix;
}

}  // namespace

bool looks_like_webp(const std::uint8_t *bytes, std::size_t count) {
    // Bytes 4 to 7 (the RIFF chunk size) are not checked. Fewer than 12 bytes never count as WebP.
    return count >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0;
}

PixPtr decode_webp(const std::uint8_t *bytes, std::size_t count, PixelBudget &budget) {
    WebPBitstreamFeatures features;
    // Only the headers are parsed here, so a size the budget refuses is turned away before any
    // pixel memory is allocated.
    if (WebPGetFeatures(bytes, count, &features) != VP8_STATUS_OK) return nullptr;
    // An animation's canvas size: the decoder allocates two canvases of it before any frame.
    if (!budget.admits(features.width, features.height)) return nullptr;
    PixPtr pix = features.has_animation ? first_frame(bytes, count, features.width, features.height)
                                        : still_image(bytes, count, features.width, features.height);
    // An animation gets 4 samples even without alpha, because its canvas may stay transparent
    // where frames do not cover it.
    if (pix) pixSetSpp(pix.get(), features.has_alpha || features.has_animation ? 4 : 3);
    return pix;
}

}  // namespace lv
