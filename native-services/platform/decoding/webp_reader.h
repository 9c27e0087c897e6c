// WebP pictures through libwebp: still images, and the first frame of animations (through
// its animation decoder, which composes the frame on the canvas).
#pragma once

#include "common/leptonica_handles.h"
#include "pixel_budget.h"

#include <cstddef>
#include <cstdint>

namespace lv {

bool looks_like_webp(const std::uint8_t *bytes, std::size_t count);

// 32 bpp RGB, with 4 samples per pixel when the picture has an alpha channel (an animation's
// canvas always may); null when the file is damaged or its canvas exceeds the budget.
PixPtr decode_webp(const std::uint8_t *bytes, std::size_t count, PixelBudget &budget);

}  // namespace lv
