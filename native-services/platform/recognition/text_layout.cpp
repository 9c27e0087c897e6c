#include "text_layout.h"

#include "block_slices.h"
#include "column_gutters.h"
#include "ink_map.h"

#include <algorithm>

namespace lv {
namespace {

// A horizontal corridor this many glyph heights high separates paragraphs or bands; the
// spacing between the lines of one paragraph is smaller.
constexpr int band_gap_glyphs = 3;

int median_glyph_height(PIX *binary) {
    BoxaPtr boxes(pixConnCompBB(binary, 8));
    if (!boxes) return 0;
    std::vector<int> heights;
    for (l_int32 i = 0; i < boxaGetCount(boxes.get()); ++i) {
        l_int32 x, y, w, h;
        if (boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h) == 0 && h >= 3) heights.push_back(h);
    }
    if (heights.empty()) return 0;
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return heights[heights.size() / 2];
}

// The box cut at `cuts` (ranges of blank columns, or of blank rows), each piece in order.
std::vector<PixelBox> pieces_between(const PixelBox &box, const std::vector<Span> &cuts, bool per_column) {
    std::vector<PixelBox> pieces;
    int start = per_column ? box.left : box.top;
    auto piece_to = [&](int end) {
        PixelBox piece = box;
        (per_column ? piece.left : piece.top) = start;
        (per_column ? piece.right : piece.bottom) = end;
        pieces.push_back(piece);
    };
    for (const Span &cut : cuts) {
        piece_to(cut.from);
        start = cut.to;
    }
    piece_to(per_column ? box.right : box.bottom);
    return pieces;
}

// Recursive cut: columns first, then bands, until neither corridor is left.
void cut(const InkMap &map, PixelBox box, int glyph, int depth, std::vector<TextBlock> &blocks) {
    box = map.ink_bounds(box);
    if (box.width() == 0) return;
    if (depth < 32) {
        std::vector<PixelBox> pieces = pieces_between(box, column_gutters(map, box, glyph), true);
        if (pieces.size() < 2) {
            std::vector<Span> bands;
            const std::vector<Span> rows = split_at_gaps(map.profile(box, false), glyph * band_gap_glyphs);
            for (size_t i = 0; i + 1 < rows.size(); ++i)
                bands.push_back(Span{box.top + rows[i].to, box.top + rows[i + 1].from});
            pieces = pieces_between(box, bands, false);
        }
        if (pieces.size() >= 2) {
            for (const PixelBox &piece : pieces) cut(map, piece, glyph, depth + 1, blocks);
            return;
        }
    }
    blocks.push_back(TextBlock{box, block_slices(map, box, glyph)});
}

}  // namespace

TextLayout find_text_layout(PIX *plane) {
    TextLayout layout;
    const InkMap map(plane);
    if (!map.valid()) return layout;
    layout.glyph_height = median_glyph_height(map.pix());
    const PixelBox page{0, 0, map.width(), map.height()};
    if (layout.glyph_height == 0) {
        // Nothing shaped like text: the recogniser looks at the whole page.
        layout.blocks.push_back(TextBlock{page, {TextSlice{page, false}}});
        return layout;
    }
    cut(map, page, layout.glyph_height, 0, layout.blocks);
    return layout;
}

}  // namespace lv
