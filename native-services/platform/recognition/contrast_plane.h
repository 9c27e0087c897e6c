// The grey plane the recogniser reads: dark text on a light background at full contrast,
// whatever the colours of the image. The recogniser picks one threshold for the whole block it
// is given; text drawn in mid-tones (grey on grey, blue on lighter blue), light text on a dark
// page, or a channel in which text and background differ only in hue would otherwise give it
// nothing to separate.
#pragma once

#include "common/leptonica_handles.h"

namespace lv {

struct ContrastPlane {
    PixPtr plane;              // 8 bpp; null when Leptonica had no memory for it
    l_uint8 background = 255;  // the page's background level in `plane`
};

// `image` is 8 bpp grayscale or 32 bpp RGB. The plane has the page's background at 255 and its
// ink at 0. An image without two distinct levels (blank, or nearly so) is given as its plain
// grey values, with the background level it has.
ContrastPlane contrast_normalized(PIX *image);

}  // namespace lv
