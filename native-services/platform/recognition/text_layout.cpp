#include "text_layout.h"

#include "column_gutters.h"
#include "ink_map.h"

#include <algorithm>

namespace lv {
namespace {

// A horizontal corridor this many glyph heights high separates paragraphs or bands; the
// spacing between the lines of one paragraph is smaller.
constexpr int band_gap_glyphs = 3;
// Lines in one slice of a block: enough that the recogniser's set-up for each piece costs
// little against its reading, few enough that a page gives every core a share.
constexpr int lines_per_slice = 6;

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

// The block's lines: its rows of ink, where a row lower than half a glyph (the accents above
// capitals, a row of dots) belongs to the row below it, or above it at the bottom.
std::vector<Span> block_lines(const InkMap &map, const PixelBox &block, int glyph) {
    std::vector<Span> lines;
    for (const Span &row : split_at_gaps(map.profile(block, false), 1)) {
        if (!lines.empty() && 2 * lines.back().length() < glyph)
            lines.back().to = row.to;
        else
            lines.push_back(row);
    }
    if (lines.size() >= 2 && 2 * lines.back().length() < glyph) {
        lines[lines.size() - 2].to = lines.back().to;
        lines.pop_back();
    }
    return lines;
}

// The block in slices of whole lines, as even as they come, each cut to its own lines' ink.
std::vector<PixelBox> slices_of(const InkMap &map, const PixelBox &block, int glyph) {
    const std::vector<Span> lines = block_lines(map, block, glyph);
    const size_t count = (lines.size() + lines_per_slice - 1) / lines_per_slice;
    if (count <= 1) return {block};
    std::vector<PixelBox> slices;
    size_t first = 0;
    for (size_t slice = 0; slice < count; ++slice) {
        const size_t end = (slice + 1) * lines.size() / count;
        slices.push_back(PixelBox{block.left, block.top + lines[first].from, block.right, block.top + lines[end - 1].to});
        first = end;
    }
    return slices;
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
    blocks.push_back(TextBlock{box, slices_of(map, box, glyph)});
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
        layout.blocks.push_back(TextBlock{page, {page}});
        return layout;
    }
    cut(map, page, layout.glyph_height, 0, layout.blocks);
    return layout;
}

}  // namespace lv
