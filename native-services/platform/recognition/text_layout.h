// Where the text blocks of a page lie, and in which order a reader takes them: the page is cut
// along blank corridors, columns left to right and bands top to bottom, so that no block spans
// a column gap. A corridor between parts of the same rows (a form's labels and values) is not
// cut: those rows stay whole (see column_gutters.h).
#pragma once

#include "block_slices.h"
#include "common/leptonica_handles.h"
#include "pixel_box.h"

#include <vector>

namespace lv {

struct TextBlock {
    PixelBox box;
    // The block cut between its lines, top to bottom (see block_slices.h).
    std::vector<TextSlice> slices;
};

struct TextLayout {
    std::vector<TextBlock> blocks;  // reading order; empty when the page has no ink
    int glyph_height = 0;           // median height of the ink's connected shapes, in pixels
};

// `plane` is 8 bpp with dark text on a light background (see contrast_plane.h).
TextLayout find_text_layout(PIX *plane);

}  // namespace lv
