// The plain pixel planes that the detectors read, made from decoded Leptonica images.
#pragma once

#include "common/leptonica_handles.h"

#include <cstdint>
#include <vector>

namespace lv {

// Row-major 8-bit luminance, one byte per pixel, rows packed without padding.
struct GrayPlane {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// `pix` is 8 bpp grayscale or 32 bpp RGB, as decode_image delivers it.
GrayPlane gray_plane(PIX *pix);

}  // namespace lv
