// Pages scanned or photographed at a slant. The recogniser reads a line best when it runs level,
// and the page layout cuts along level corridors: a page a few degrees off loses lines to both.
// The plane is turned level before either sees it, and what they find is turned back.
#pragma once

#include "common/leptonica_handles.h"
#include "pixel_box.h"

namespace lv {

// How the level plane was made from the source plane: the source, with a margin around it, turned
// about the centre of the enlarged canvas.
struct SkewCorrection {
    double radians = 0;  // clockwise; 0 when the source was level already
    int margin_x = 0;
    int margin_y = 0;
    int source_width = 0;
    int source_height = 0;
    int width = 0;  // of the level plane
    int height = 0;
};

// The 8 bpp `plane` with its text lines level, on a canvas large enough to keep every corner,
// filled with `background`; the plane itself (a new reference) when it is level within a quarter
// of a degree or its slant cannot be told. Null when Leptonica has no memory.
PixPtr deskewed(PIX *plane, l_uint8 background, SkewCorrection &correction);

// The bounding box, in the source plane, of a box in the level plane (clipped to the source).
PixelBox source_box(const SkewCorrection &correction, const PixelBox &box);

}  // namespace lv
