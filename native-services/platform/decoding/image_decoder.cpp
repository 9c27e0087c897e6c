#include "image_decoder.h"

#include "bmp_reader.h"
#include "gif_reader.h"
#include "heif_reader.h"
#include "jp2_reader.h"
#include "pixel_budget.h"
#include "png_jpeg_reader.h"
#include "webp_reader.h"

#include <handle.h>
#include <libexif/exif-data.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace lv {
namespace {

constexpr const char *too_large_description =
    "A imagem é grande demais para ser aberta: tem mais de 134 milhões de pixels.";

// Once per process, before the first decode of any path.
void quiet_decoders() {
    static std::once_flag once;
    std::call_once(once, [] {
        setMsgSeverity(L_SEVERITY_NONE);
        // Whatever Leptonica would still print goes nowhere: the host's standard error is not ours.
        leptSetStderrHandler([](const char *) {});
    });
}

using ExifDataHandle = Handle<ExifData, exif_data_unref>;

// The EXIF orientation of a JPEG (1 to 8; 1 when it has none): cameras store the sensor's
// pixels and record how the picture is to be turned for viewing.
int jpeg_orientation(const std::uint8_t *bytes, std::size_t count) {
    if (count > UINT_MAX) return 1;
    ExifDataHandle exif(exif_data_new_from_data(bytes, static_cast<unsigned>(count)));
    if (!exif) return 1;
    ExifEntry *entry = exif_data_get_entry(exif.get(), EXIF_TAG_ORIENTATION);
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2) return 1;
    const int orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// Turns the stored pixels upright, as a viewer shows them.
PixPtr apply_orientation(PixPtr pix, int orientation) {
    if (!pix) return nullptr;
    switch (orientation) {
    case 2: return PixPtr(pixFlipLR(nullptr, pix.get()));
    case 3: return PixPtr(pixRotateOrth(pix.get(), 2));
    case 4: return PixPtr(pixFlipTB(nullptr, pix.get()));
    case 5: {  // transpose
        PixPtr turned(pixRotateOrth(pix.get(), 1));
        return turned ? PixPtr(pixFlipLR(nullptr, turned.get())) : nullptr;
    }
    case 6: return PixPtr(pixRotateOrth(pix.get(), 1));
    case 7: {  // transverse
        PixPtr turned(pixRotateOrth(pix.get(), 1));
        return turned ? PixPtr(pixFlipTB(nullptr, turned.get())) : nullptr;
    }
    case 8: return PixPtr(pixRotateOrth(pix.get(), 3));
    default: return pix;
    }
}

PixPtr decode_jpeg_oriented(const std::uint8_t *bytes, std::size_t count, bool upright, PixelBudget &budget) {
    PixPtr pix = decode_jpeg(bytes, count, budget);
    return upright ? apply_orientation(std::move(pix), jpeg_orientation(bytes, count)) : std::move(pix);
}

bool looks_like_tiff_or_pnm(const std::uint8_t *bytes, std::size_t count) {
    if (count >= 4 && (std::memcmp(bytes, "II*\0", 4) == 0 || std::memcmp(bytes, "MM\0*", 4) == 0)) return true;
    return count >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
           std::strchr(" \t\r\n", bytes[2]) != nullptr && bytes[2] != '\0';
}

// TIFF and PNM through Leptonica, whose header reader gives the size first; a header it
// cannot read is no image.
PixPtr decode_with_leptonica(const std::uint8_t *bytes, std::size_t count, bool, PixelBudget &budget) {
    l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, colormapped = 0;
    if (pixReadHeaderMem(bytes, count, &format, &width, &height, &bits, &samples, &colormapped) != 0) return nullptr;
    if (!budget.admits(width, height)) return nullptr;
    return PixPtr(pixReadMem(bytes, count));
}

struct Reader {
    bool (*matches)(const std::uint8_t *bytes, std::size_t count);
    PixPtr (*decode)(const std::uint8_t *bytes, std::size_t count, bool upright, PixelBudget &budget);
};

// Told apart by their signatures; HEIF first, whose ftyp box could be taken for nothing else.
const Reader readers[] = {
    {looks_like_heif, decode_heif},
    {looks_like_png, [](const std::uint8_t *b, std::size_t n, bool, PixelBudget &p) { return decode_png(b, n, p); }},
    {looks_like_jpeg, decode_jpeg_oriented},
    {looks_like_gif, [](const std::uint8_t *b, std::size_t n, bool, PixelBudget &p) { return decode_gif(b, n, p); }},
    {looks_like_webp, [](const std::uint8_t *b, std::size_t n, bool, PixelBudget &p) { return decode_webp(b, n, p); }},
    {looks_like_bmp, [](const std::uint8_t *b, std::size_t n, bool, PixelBudget &p) { return decode_bmp(b, n, p); }},
    {looks_like_jp2, [](const std::uint8_t *b, std::size_t n, bool, PixelBudget &p) { return decode_jp2(b, n, p); }},
    {looks_like_tiff_or_pnm, decode_with_leptonica},
};

PixPtr decode_any(const std::uint8_t *bytes, std::size_t count, bool upright, PlatformError *error) {
    if (!bytes || count == 0) return nullptr;
    quiet_decoders();
    PixelBudget budget;
    for (const Reader &reader : readers) {
        if (!reader.matches(bytes, count)) continue;
        PixPtr pix = reader.decode(bytes, count, upright, budget);
        if (!pix && budget.exceeded) report_failure(error, 0, too_large_description);
        if (!pix || pixGetWidth(pix.get()) <= 0 || pixGetHeight(pix.get()) <= 0) return nullptr;
        return pix;
    }
    return nullptr;
}

// Brings any decoded depth to 8 bpp gray or 32 bpp RGB without transparency.
PixPtr normalize(PixPtr pix) {
    if (!pix) return nullptr;
    if (pixGetColormap(pix.get())) {
        pix.reset(pixRemoveColormap(pix.get(), REMOVE_CMAP_BASED_ON_SRC));
        if (!pix) return nullptr;
    }
    const l_int32 depth = pixGetDepth(pix.get());
    if (depth == 32) {
        if (pixGetSpp(pix.get()) == 4) {
            pix.reset(pixAlphaBlendUniform(pix.get(), 0xffffff00));
            if (!pix) return nullptr;
        }
        pixSetSpp(pix.get(), 3);
        // The unused fourth byte is made uniform: the text recogniser thresholds every byte of
        // a 32 bpp pixel and would otherwise find "contrast" in leftover alpha values.
        pixSetComponentArbitrary(pix.get(), L_ALPHA_CHANNEL, 255);
        return pix;
    }
    if (depth == 8) return pix;
    return PixPtr(pixConvertTo8(pix.get(), 0));
}

// Brings any decoded depth to 8 bpp gray (a file of grays without transparency) or 32 bpp RGB,
// keeping transparency (spp 4) where the file has it.
PixPtr as_stored(PixPtr pix) {
    if (!pix) return nullptr;
    if (PIXCMAP *colormap = pixGetColormap(pix.get())) {
        l_int32 opaque = 1, colour = 1;
        pixcmapIsOpaque(colormap, &opaque);
        pixcmapHasColor(colormap, &colour);
        const l_int32 form = !opaque  ? REMOVE_CMAP_WITH_ALPHA
                             : colour ? REMOVE_CMAP_TO_FULL_COLOR
                                      : REMOVE_CMAP_TO_GRAYSCALE;
        pix.reset(pixRemoveColormap(pix.get(), form));
        if (!pix) return nullptr;
    }
    const l_int32 depth = pixGetDepth(pix.get());
    if (depth == 32) {
        // An alpha channel that leaves every pixel opaque carries nothing.
        l_int32 opaque = 1;
        if (pixGetSpp(pix.get()) == 4) pixAlphaIsOpaque(pix.get(), &opaque);
        if (opaque) pixSetSpp(pix.get(), 3);
        return pix;
    }
    if (depth == 8) return pix;
    return PixPtr(depth == 24 ? pixConvertTo32(pix.get()) : pixConvertTo8(pix.get(), 0));
}

}  // namespace

PixPtr decode_image(const std::uint8_t *bytes, std::size_t count, PlatformError *error) {
    return normalize(decode_any(bytes, count, true, error));
}

PixPtr decode_image_as_stored(const std::uint8_t *bytes, std::size_t count, PlatformError *error) {
    return as_stored(decode_any(bytes, count, false, error));
}

}  // namespace lv
