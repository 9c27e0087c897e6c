// Windows metafiles (WMF) drawn into PNG pictures through libwmf.
#pragma once

#include "png_attachment.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace lv::rich {

// Draws the metafile at `width` x `height` pixels, or at its own size at 96 pixels per inch when
// they are 0; nothing when libwmf cannot read it. Sides are kept within 4096 pixels.
std::optional<PngImage> windows_metafile_png(const std::uint8_t *bytes, std::size_t count, int width, int height);

}  // namespace lv::rich
