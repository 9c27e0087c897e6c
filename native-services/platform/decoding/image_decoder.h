// The one way into pictures for the whole library: recognition, QR codes, regions, HEIC and
// the pictures inside rich text all decode through here, so that every decode
//   - keeps to one pixel budget (pixel_budget.h), checked from the header before any pixel
//     memory is allocated;
//   - leaves the host's standard error alone: the decoders' own messages are silenced before
//     the first of them runs, on whichever path that is.
// The caller's bytes are read in place, never copied.
#pragma once

#include "common/leptonica_handles.h"
#include "common/platform_error.h"

#include <cstddef>
#include <cstdint>

namespace lv {

// Formats: PNG, JPEG, GIF (first frame), WebP (first frame of animations), BMP (every header
// and bit depth, with alpha), JPEG 2000 (any precision), HEIC/HEIF (primary image), TIFF (first
// page) and PNM.
//
// On failure the result is null; an image refused for its size fills in `error` with a
// description for the user, undecodable bytes leave it without one.

// For recognition: upright as a viewer shows it (JPEG EXIF orientation, HEIF transformations),
// 8 bpp grayscale or 32 bpp RGB with any transparency flattened onto white.
PixPtr decode_image(const std::uint8_t *bytes, std::size_t count, PlatformError *error = nullptr);

// For re-encoding: the pixels as the file stores them, with no orientation applied and
// transparency kept: 8 bpp when the file holds gray without transparency, else 32 bpp RGB with
// 4 samples per pixel when it carries transparency.
PixPtr decode_image_as_stored(const std::uint8_t *bytes, std::size_t count, PlatformError *error = nullptr);

}  // namespace lv
