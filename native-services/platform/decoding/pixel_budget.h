// One bound on the size of every image the library decodes, whatever the service and format.
// A few bytes of header can claim a picture of billions of pixels (a 300 KB PNG of 16384 x
// 16384, a 1.9 MB RTF holding a 30000 x 30000 picture); every reader checks the dimensions
// its header declares against the budget before it allocates any pixel memory.
#pragma once

#include <cstdint>

namespace lv {

// 2^27 pixels (134 million, 512 MiB at 32 bits a pixel): the largest camera photos (102 MP
// medium format) and long panoramas fit, with room to spare.
inline constexpr std::int64_t max_image_pixels = std::int64_t{1} << 27;

// What the readers of one decode share: the budget, and whether an image was refused for it,
// so that the caller can tell the user why.
struct PixelBudget {
    bool exceeded = false;

    // True when an image of `width` x `height` pixels may be decoded; a size of zero or below
    // is no image at all (refused, but not for the budget).
    bool admits(std::int64_t width, std::int64_t height) {
        if (width <= 0 || height <= 0) return false;
        if (width <= max_image_pixels && height <= max_image_pixels / width) return true;
        exceeded = true;
        return false;
    }
};

}  // namespace lv
