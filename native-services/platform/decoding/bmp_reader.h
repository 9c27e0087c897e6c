// Windows and OS/2 bitmaps, read on our own: every header version (core, info, V2 to V5),
// palettes of 1, 4 and 8 bits, 16, 24 and 32-bit pixels with or without bit-field masks (an
// alpha mask keeps transparency), and run-length encoded pixels (BI_RLE8, BI_RLE4).
#pragma once

#include "common/leptonica_handles.h"
#include "pixel_budget.h"

#include <cstddef>
#include <cstdint>

namespace lv {

bool looks_like_bmp(const std::uint8_t *bytes, std::size_t count);

// A 32 bpp RGB image, with 4 samples per pixel when the file has an alpha channel; null when
// the file is damaged, of a kind not read here (embedded JPEG or PNG) or over the budget.
PixPtr decode_bmp(const std::uint8_t *bytes, std::size_t count, PixelBudget &budget);

}  // namespace lv
