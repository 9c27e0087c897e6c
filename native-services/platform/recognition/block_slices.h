// A block of text cut between its lines into slices of a few lines each, which the recogniser
// reads independently (several at once on a machine with cores to spare). Lines set solid touch
// each other, descenders reaching into the next line's ascenders: such lines are parted at the
// valley of ink between them, and every shape then belongs to the slice that holds its middle.
#pragma once

#include "ink_map.h"

#include <vector>

namespace lv {

struct TextSlice {
    // The band of the block whose shapes are the slice's own: those whose middle lies in it.
    PixelBox band;
    // Whether shapes cross the band's edges (lines parted at a valley rather than a blank row).
    bool parted_in_ink = false;
};

// The block's slices, top to bottom, whole lines each and as even as they come; one slice for a
// block of a few lines.
std::vector<TextSlice> block_slices(const InkMap &map, const PixelBox &block, int glyph_height);

// The image the recogniser reads for a slice of `block` in the 8 bpp `plane`: the band with the
// parts of its shapes that reach beyond it, and without the parts of other slices' shapes that
// reach into it (painted over with `background`). `origin` is set to the image's top-left corner
// in the plane. Null when Leptonica has no memory.
PixPtr slice_image(PIX *plane, const PixelBox &block, const TextSlice &slice, int glyph_height, l_uint8 background,
                   PixelBox &origin);

}  // namespace lv
