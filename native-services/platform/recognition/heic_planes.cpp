/*
 * Fills a libheif image with the pixels of an 8 or 32 bpp Leptonica image. Grey images are copied
 * into a single luma plane. Colour images become full-resolution luma with chroma averaged over
 * each 2×2 block (4:2:0), plus an alpha plane when the image has four samples per pixel. The
 * conversion runs in bands of an even number of rows, split over up to eight threads for large
 * images, and each band writes only its own rows of the shared planes.
 */
#include "heic_planes.h"

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace lv {
namespace {

// Below this many pixels the threads cost more than they save.
constexpr std::int64_t pixels_per_thread = std::int64_t{1} << 20;
// Even on machines with more cores, no more than this many bands are converted at once.
constexpr unsigned max_threads = 8;

// BT.601 coefficients in 16-bit fixed point.
constexpr std::int64_t one = 1 << 16;
// Each luma row of weights sums to one and each chroma row to zero: 19595+38470+7471 = 65536, so
// white gives luma 255, and any grey pixel gives chroma of exactly 128.
constexpr std::int64_t yr = 19595, yg = 38470, yb = 7471;     // 0.299 0.587 0.114
constexpr std::int64_t ur = -11059, ug = -21709, ub = 32768;  // -0.168736 -0.331264 0.5
constexpr std::int64_t vr = 32768, vg = -27439, vb = -5329;   // 0.5 -0.418688 -0.081312

struct Plane {
    std::uint8_t *data = nullptr;
    int stride = 0;
    // Rows lie `stride` bytes apart, as libheif laid them out, which may be more than the plane's
    // width.
    std::uint8_t *row(int y) const { return data + static_cast<std::ptrdiff_t>(y) * stride; }
};

Plane add_plane(heif_image *image, heif_channel channel, int width, int height) {
    // A plane that could not be added comes back with null data; callers test `data` before use.
    if (heif_image_add_plane(image, channel, width, height, 8).code != heif_error_Ok) return {};
    Plane plane;
    plane.data = heif_image_get_plane(image, channel, &plane.stride);
    return plane;
}

std::uint8_t red(l_uint32 w) { return static_cast<std::uint8_t>(w >> L_RED_SHIFT); }
std::uint8_t green(l_uint32 w) { return static_cast<std::uint8_t>(w >> L_GREEN_SHIFT); }
std::uint8_t blue(l_uint32 w) { return static_cast<std::uint8_t>(w >> L_BLUE_SHIFT); }

// A chroma sample of the sums of `n` pixels' components, rounded, with its 128 offset.
std::uint8_t chroma(std::int64_t cr, std::int64_t cg, std::int64_t cb, std::int64_t r, std::int64_t g, std::int64_t b,
                    std::int64_t n) {
    // Adding n·(128·one + one/2) before dividing by n·one averages the n samples, adds the 128
    // offset and rounds. n runs from 1 to 4, and is fewer than 4 only at an odd right or bottom
    // edge.
    const std::int64_t value = (cr * r + cg * g + cb * b + n * (128 * one + one / 2)) / (n * one);
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255));
}

struct ColourPlanes {
    Plane y, cb, cr, alpha;
};

// Rows [first, last) of the image, `first` even.
void convert_rows(PIX *pix, const ColourPlanes &planes, int first, int last) {
    const int width = static_cast<int>(pixGetWidth(pix));
    const int height = static_cast<int>(pixGetHeight(pix));
    const l_uint32 *data = pixGetData(pix);
    const std::size_t words_per_line = static_cast<std::size_t>(pixGetWpl(pix));
    // Rows go two at a time because each chroma row covers a pair of luma rows. `bottom` is null
    // for the lone last row of an odd height, and its blocks then average only their top pixels.
    for (int y = first; y < last; y += 2) {
        const l_uint32 *top = data + static_cast<std::size_t>(y) * words_per_line;
        const l_uint32 *bottom = y + 1 < height ? top + words_per_line : nullptr;
        std::uint8_t *luma_top = planes.y.row(y);
        std::uint8_t *luma_bottom = bottom ? planes.y.row(y + 1) : nullptr;
        std::uint8_t *cb = planes.cb.row(y / 2);
        std::uint8_t *cr = planes.cr.row(y / 2);
        for (int x = 0; x < width; x += 2) {
            std::int64_t r = 0, g = 0, b = 0, n = 0;
            for (int dy = 0; dy < 2; ++dy) {
                const l_uint32 *line = dy ? bottom : top;
                std::uint8_t *luma = dy ? luma_bottom : luma_top;
                if (!line) continue;
                for (int dx = 0; dx < 2 && x + dx < width; ++dx) {
                    const l_uint32 word = line[x + dx];
                    const std::int64_t pr = red(word), pg = green(word), pb = blue(word);
                    luma[x + dx] = static_cast<std::uint8_t>((yr * pr + yg * pg + yb * pb + one / 2) >> 16);
                    r += pr, g += pg, b += pb, ++n;
                }
            }
            cb[x / 2] = chroma(ur, ug, ub, r, g, b, n);
            cr[x / 2] = chroma(vr, vg, vb, r, g, b, n);
        }
        // Alpha is copied at full resolution for the same two rows, so a band still writes only
        // rows inside it.
        if (planes.alpha.data) {
            for (int row = y; row < std::min(y + 2, height); ++row) {
                const l_uint32 *line = data + static_cast<std::size_t>(row) * words_per_line;
                std::uint8_t *out = planes.alpha.row(row);
                for (int x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>(line[x] >> L_ALPHA_SHIFT);
            }
        }
    }
}

void copy_gray_rows(PIX *pix, const Plane &luma, int first, int last) {
    const int width = static_cast<int>(pixGetWidth(pix));
    const l_uint32 *data = pixGetData(pix);
    const std::size_t words_per_line = static_cast<std::size_t>(pixGetWpl(pix));
    for (int y = first; y < last; ++y) {
        const l_uint32 *line = data + static_cast<std::size_t>(y) * words_per_line;
        std::uint8_t *out = luma.row(y);
        for (int x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>(GET_DATA_BYTE(line, x));
    }
}

// Runs `convert(first, last)` over bands of even row counts, on threads for large images.
template <class Convert>
void in_bands(int width, int height, Convert convert) {
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const auto threads = static_cast<int>(
        std::clamp<std::int64_t>(pixels / pixels_per_thread, 1, std::min(hardware, max_threads)));
    // The band height is height/threads rounded up, then rounded up to even, so every band starts
    // on an even row as convert_rows needs. For example, 1001 rows on 3 threads give bands of 334,
    // 334 and 333 rows.
    const int band = ((height + threads - 1) / threads + 1) & ~1;
    std::vector<std::jthread> workers;
    // Bands after the first go to worker threads while the calling thread converts the first. The
    // jthreads join when `workers` is destroyed, so in_bands returns only once every row is
    // written.
    for (int first = band; first < height; first += band)
        workers.emplace_back([=] { convert(first, std::min(first + band, height)); });
    convert(0, std::min(band, height));
}

}  // namespace

HeifImage heif_planes_of(PIX *pix) {
    const int width = static_cast<int>(pixGetWidth(pix));
    const int height = static_cast<int>(pixGetHeight(pix));
    const bool gray = pixGetDepth(pix) == 8;
    heif_image *raw = nullptr;
    if (heif_image_create(width, height, gray ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                          gray ? heif_chroma_monochrome : heif_chroma_420, &raw)
            .code != heif_error_Ok)
        return nullptr;
    HeifImage image(raw);
    if (gray) {
        const Plane luma = add_plane(image.get(), heif_channel_Y, width, height);
        if (!luma.data) return nullptr;
        in_bands(width, height, [&](int first, int last) { copy_gray_rows(pix, luma, first, last); });
        return image;
    }
    ColourPlanes planes;
    planes.y = add_plane(image.get(), heif_channel_Y, width, height);
    // Chroma planes are half size rounded up: a width of 5 gives 3 chroma columns, the last
    // averaging a single column of pixels.
    planes.cb = add_plane(image.get(), heif_channel_Cb, (width + 1) / 2, (height + 1) / 2);
    planes.cr = add_plane(image.get(), heif_channel_Cr, (width + 1) / 2, (height + 1) / 2);
    // With four samples per pixel, alpha comes from each word's alpha byte; with three, the image
    // has no alpha plane.
    if (pixGetSpp(pix) == 4) {
        planes.alpha = add_plane(image.get(), heif_channel_Alpha, width, height);
        if (!planes.alpha.data) return nullptr;
    }
    if (!planes.y.data || !planes.cb.data || !planes.cr.data) return nullptr;
    in_bands(width, height, [&](int first, int last) { convert_rows(pix, planes, first, last); });
    return image;
}

}  // namespace lv
