// GIF pictures through giflib's record-level reader: only the first frame is read (the
// library's high-level reader would decode every frame of an animation first), placed on the
// logical screen with its transparency kept.
#pragma once

#include "common/leptonica_handles.h"
#include "pixel_budget.h"

#include <cstddef>
#include <cstdint>

namespace lv {

bool looks_like_gif(const std::uint8_t *bytes, std::size_t count);

// The first frame on the logical screen as 32 bpp RGBA (4 samples per pixel: the frame's
// transparent colour, and screen it does not cover, are clear); null when the file is damaged,
// has no frame or colours, or the screen or frame exceeds the budget.
PixPtr decode_gif(const std::uint8_t *bytes, std::size_t count, PixelBudget &budget);

}  // namespace lv
