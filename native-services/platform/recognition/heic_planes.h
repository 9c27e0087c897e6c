// The pixels of an image as the planes the HEVC encoder codes, so that libheif has no colour
// conversion of its own to run: luma alone for a gray image, else Y'CbCr 4:2:0 (BT.601
// matrix, full range, each chroma sample the mean of its 2 x 2 pixels) with an alpha plane
// when the image has transparency. Large images are converted on several threads.
#pragma once

#include "common/leptonica_handles.h"
#include "decoding/heif_handles.h"

namespace lv {

// `pix` is 8 bpp gray or 32 bpp RGB (4 samples per pixel: with alpha). Null when libheif
// cannot make the image.
HeifImage heif_planes_of(PIX *pix);

}  // namespace lv
