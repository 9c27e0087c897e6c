// Whether a blank corridor through a block separates two columns of text, which a reader takes
// one after the other, or parts of the same rows (a form's labels and values), which a reader
// takes row by row. The corridor's width alone does not tell: columns may stand a word apart
// and a form's values far from their labels. What tells is the geometry of both sides: whether
// their rows face each other, how wide each side is against the corridor, and how much of its
// width each side's rows fill.
#pragma once

#include "ink_map.h"

#include <vector>

namespace lv {

// The corridors of `block` (the horizontal ranges, in page coordinates, of blank columns that
// run the block's whole height) that separate columns, left to right.
std::vector<Span> column_gutters(const InkMap &map, const PixelBox &block, int glyph_height);

}  // namespace lv
