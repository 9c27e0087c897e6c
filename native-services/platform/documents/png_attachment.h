// Attachments as PNG pictures: decoded by the library's image decoder, encoded by Leptonica.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace lv::rich {

struct PngImage {
    std::vector<std::uint8_t> bytes;
    int width = 0;   // pixels
    int height = 0;
};

// The attachment's bytes decoded as an image and encoded as PNG; nothing when they are not an
// image the decoder reads or exceed its pixel budget.
std::optional<PngImage> attachment_png(const std::vector<std::uint8_t> &bytes);

}  // namespace lv::rich
