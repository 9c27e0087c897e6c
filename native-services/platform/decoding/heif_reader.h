// HEIF and HEIC pictures through libheif: the primary image.
#pragma once

#include "common/leptonica_handles.h"
#include "pixel_budget.h"

#include <cstddef>
#include <cstdint>

namespace lv {

bool looks_like_heif(const std::uint8_t *bytes, std::size_t count);

// 32 bpp RGB, with 4 samples per pixel when the image has an alpha plane; upright (the
// file's rotation and mirroring applied) or as stored. Null when the file is damaged or its
// declared size exceeds the budget.
PixPtr decode_heif(const std::uint8_t *bytes, std::size_t count, bool upright, PixelBudget &budget);

}  // namespace lv
