#include "column_gutters.h"

#include <algorithm>

namespace lv {
namespace {

// The narrowest corridor that may part columns: about two word spaces, one glyph height.
constexpr double narrowest_gutter_glyphs = 1.0;
// A column of text holds a dozen characters or more to the line, five and a half ems or more; a form's
// labels ("Nome:", "Campo 12:") are narrower.
constexpr double narrowest_column_ems = 5.5;
// The rows of a text column run (nearly) its whole width; a form's labels and values are as
// long as their words.
constexpr double filled_row = 0.7;
// Rows face each other when they share at least this share of the lower one's height.
constexpr double facing_overlap = 0.5;
// Sides read row by row have most of their rows facing a row of the other side.
constexpr double least_facing_share = 0.5;

struct Row {
    Span y;
    Span x;
};

// The rows of text on one side of a corridor, top to bottom, each with its ink's extent.
std::vector<Row> side_rows(const InkMap &map, const PixelBox &side) {
    std::vector<Row> rows;
    for (const Span &y : split_at_gaps(map.profile(side, false), 1)) {
        const PixelBox band{side.left, side.top + y.from, side.right, side.top + y.to};
        const PixelBox ink = map.ink_bounds(band);
        rows.push_back(Row{Span{band.top, band.bottom}, Span{ink.left, ink.right}});
    }
    return rows;
}

bool facing(const Span &a, const Span &b) {
    const int overlap = std::min(a.to, b.to) - std::max(a.from, b.from);
    return overlap > 0 && overlap >= facing_overlap * std::min(a.length(), b.length());
}

// The share of `rows` that face a row of `other`.
double facing_share(const std::vector<Row> &rows, const std::vector<Row> &other) {
    int faced = 0;
    for (const Row &row : rows)
        faced += std::any_of(other.begin(), other.end(), [&](const Row &o) { return facing(row.y, o.y); }) ? 1 : 0;
    return rows.empty() ? 0 : static_cast<double>(faced) / rows.size();
}

// The size of the text on both sides, about an em: the height of the tallest rows, those with
// both ascenders and descenders (or accents). Rows more than twice the median height are lines
// run together, not one row.
int text_size(const std::vector<Row> &left, const std::vector<Row> &right) {
    std::vector<int> heights;
    for (const std::vector<Row> *rows : {&left, &right})
        for (const Row &row : *rows) heights.push_back(row.y.length());
    std::sort(heights.begin(), heights.end());
    const int median = heights[heights.size() / 2];
    int tallest = median;
    for (const int height : heights)
        if (height <= 2 * median) tallest = height;
    return tallest;
}

// The median share of the side's width that its rows' ink covers.
double median_fill(const std::vector<Row> &rows, int side_width) {
    std::vector<double> fills;
    for (const Row &row : rows) fills.push_back(static_cast<double>(row.x.length()) / std::max(1, side_width));
    std::nth_element(fills.begin(), fills.begin() + fills.size() / 2, fills.end());
    return fills[fills.size() / 2];
}

bool separates_columns(const InkMap &map, const PixelBox &left, const PixelBox &right) {
    const std::vector<Row> left_rows = side_rows(map, left), right_rows = side_rows(map, right);
    if (left_rows.empty() || right_rows.empty()) return false;
    // Rows that do not face each other cannot be read across: the sides are read in turn.
    if (std::min(facing_share(left_rows, right_rows), facing_share(right_rows, left_rows)) < least_facing_share)
        return true;
    // Facing rows are one row each, unless both sides are text columns: several rows, each
    // side wide against the size of its text and filled from edge to edge.
    const int narrower = std::min(left.width(), right.width());
    return left_rows.size() >= 2 && right_rows.size() >= 2 &&
           narrower >= narrowest_column_ems * text_size(left_rows, right_rows) &&
           median_fill(left_rows, left.width()) >= filled_row && median_fill(right_rows, right.width()) >= filled_row;
}

}  // namespace

std::vector<Span> column_gutters(const InkMap &map, const PixelBox &block, int glyph_height) {
    const int narrowest = std::max(1, static_cast<int>(narrowest_gutter_glyphs * glyph_height));
    // The block's ink between corridors, left to right; each corridor is judged by its two
    // neighbours.
    const std::vector<Span> pieces = split_at_gaps(map.profile(block, true), narrowest);
    std::vector<Span> gutters;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        const PixelBox left{block.left + pieces[i].from, block.top, block.left + pieces[i].to, block.bottom};
        const PixelBox right{block.left + pieces[i + 1].from, block.top, block.left + pieces[i + 1].to, block.bottom};
        if (separates_columns(map, left, right)) gutters.push_back(Span{left.right, right.left});
    }
    return gutters;
}

}  // namespace lv
