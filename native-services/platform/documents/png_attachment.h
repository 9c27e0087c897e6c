// Pictures as PNG: what the DOCX and HTML writers embed.
#pragma once

#include "rich_text.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace lv::rich {

struct PngImage {
    std::vector<std::uint8_t> bytes;
    int width = 0;  // pixels
    int height = 0;
};

// The attachment as a PNG picture: image files through the library's image decoder (PNG,
// JPEG, TIFF, GIF, WebP, BMP, PNM, JPEG 2000, HEIC; alpha kept; within its pixel budget),
// Windows metafiles drawn at the size the document shows them; the attachment's fallback
// picture when the first is none of these. Nothing when neither is a picture these read
// (enhanced metafiles among them).
std::optional<PngImage> attachment_png(const Attachment &attachment);

}  // namespace lv::rich
