#include "png_attachment.h"

#include "common/leptonica_handles.h"
#include "decoding/image_decoder.h"
#include "metafile_picture.h"
#include "picture_formats.h"

namespace lv::rich {

namespace {

std::optional<PngImage> picture_png(const std::vector<std::uint8_t> &bytes, const Attachment &attachment) {
    if (bytes.empty()) return std::nullopt;
    if (is_windows_metafile(bytes.data(), bytes.size())) {
        // Twice the pixels of the size shown at 96 per inch (15 twips a pixel): sharp when zoomed.
        return windows_metafile_png(bytes.data(), bytes.size(), attachment.width * 2 / 15, attachment.height * 2 / 15);
    }
    // The library's one decoder: its formats, its pixel budget, its silence; the pixels as
    // stored, alpha kept.
    const PixPtr pix = decode_image_as_stored(bytes.data(), bytes.size());
    if (!pix) return std::nullopt;
    l_uint8 *raw_encoded = nullptr;
    size_t size = 0;
    const bool written = pixWriteMemPng(&raw_encoded, &size, pix.get(), 0.0f) == 0;
    const LeptonicaMemory<l_uint8> encoded(raw_encoded);
    if (!written || !encoded) return std::nullopt;
    PngImage png;
    png.bytes.assign(encoded.get(), encoded.get() + size);
    png.width = static_cast<int>(pixGetWidth(pix.get()));
    png.height = static_cast<int>(pixGetHeight(pix.get()));
    return png;
}

}  // namespace

std::optional<PngImage> attachment_png(const Attachment &attachment) {
    std::optional<PngImage> png = picture_png(attachment.bytes, attachment);
    if (!png && !attachment.fallback.empty()) png = picture_png(attachment.fallback, attachment);
    return png;
}

}  // namespace lv::rich
