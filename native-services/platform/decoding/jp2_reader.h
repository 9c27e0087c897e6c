// JPEG 2000 pictures (JP2 files and bare codestreams) through OpenJPEG, at any precision
// (16-bit samples are scaled to 8), in gray, gray with alpha, RGB (or sYCC) and RGBA.
#pragma once

#include "common/leptonica_handles.h"
#include "pixel_budget.h"

#include <cstddef>
#include <cstdint>

namespace lv {

bool looks_like_jp2(const std::uint8_t *bytes, std::size_t count);

// 8 bpp gray for one component, else 32 bpp RGB with 4 samples per pixel when the picture
// has an alpha component; null when the file is damaged, of a colour space not read here
// (CMYK, e-YCC) or larger than the budget.
PixPtr decode_jp2(const std::uint8_t *bytes, std::size_t count, PixelBudget &budget);

}  // namespace lv
