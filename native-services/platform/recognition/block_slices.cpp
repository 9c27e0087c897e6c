#include "block_slices.h"

#include <algorithm>

namespace lv {
namespace {

// Each slice costs the recogniser a set-up of its own (tens of milliseconds on a page), so a
// block is cut into few slices: in pairs, so that two cores share it evenly, of at most 32
// lines, and only when each slice gets at least 4. The cut never depends on the cores there
// are, so the result is the same on any machine.
constexpr size_t max_lines_per_slice = 32;
constexpr size_t min_lines_per_slice = 4;

size_t slice_count(size_t lines) {
    if (lines < 2 * min_lines_per_slice) return 1;
    return 2 * ((lines + 2 * max_lines_per_slice - 1) / (2 * max_lines_per_slice));
}
// A row of ink this many glyph heights high holds more than one line (a line with its accents
// and descenders is under two and a half).
constexpr double several_lines_glyphs = 2.5;
// Between lines set solid the ink thins out to this share of the row's densest rows.
constexpr double valley_share = 0.25;
// How far a shape may reach beyond its slice's band, in glyph heights.
constexpr int reach_glyphs = 2;

// The rows of `counts` in [from, to) where touching lines part: the thinnest row of each valley,
// with a dense band (half the densest) of at least a glyph's height on each side of it.
std::vector<int> valleys(const std::vector<int> &counts, Span row, int glyph) {
    const int peak = *std::max_element(counts.begin() + row.from, counts.begin() + row.to);
    auto dense_between = [&](int from, int to) {
        return from < to && *std::max_element(counts.begin() + from, counts.begin() + to) * 2 >= peak;
    };
    std::vector<int> cuts;
    int last = row.from;
    for (int y = row.from + glyph; y < row.to - glyph; ++y) {
        if (counts[y] > valley_share * peak) continue;
        const auto window_from = counts.begin() + std::max(row.from, y - glyph / 2);
        const auto window_to = counts.begin() + std::min(row.to, y + glyph / 2 + 1);
        if (counts.begin() + y != std::min_element(window_from, window_to)) continue;
        if (!dense_between(last, y) || !dense_between(y, std::min(row.to, y + 2 * glyph))) continue;
        cuts.push_back(y);
        last = y;
        y += glyph;
    }
    return cuts;
}

struct Line {
    Span rows;
    bool parted_above = false;  // from the line above at a valley, not a blank row
};

// The block's lines, in block rows: its rows of ink, where a row lower than half a glyph (the
// accents above capitals, a row of dots) belongs to the row below it (above it at the bottom),
// and a row of several lines set solid is parted at its valleys.
std::vector<Line> block_lines(const InkMap &map, const PixelBox &block, int glyph) {
    const std::vector<int> counts = map.profile(block, false);
    std::vector<Span> rows;
    for (const Span &row : split_at_gaps(counts, 1)) {
        if (!rows.empty() && 2 * rows.back().length() < glyph) rows.back().to = row.to;
        else rows.push_back(row);
    }
    if (rows.size() >= 2 && 2 * rows.back().length() < glyph) {
        rows[rows.size() - 2].to = rows.back().to;
        rows.pop_back();
    }
    std::vector<Line> lines;
    for (const Span &row : rows) {
        int from = row.from;
        bool parted = false;
        if (row.length() > several_lines_glyphs * glyph) {
            for (const int cut : valleys(counts, row, glyph)) {
                lines.push_back(Line{Span{from, cut}, parted});
                from = cut;
                parted = true;
            }
        }
        lines.push_back(Line{Span{from, row.to}, parted});
    }
    return lines;
}

}  // namespace

std::vector<TextSlice> block_slices(const InkMap &map, const PixelBox &block, int glyph_height) {
    const std::vector<Line> lines = block_lines(map, block, std::max(1, glyph_height));
    const size_t count = slice_count(lines.size());
    if (count <= 1) return {TextSlice{block, false}};
    // Slices part at the middle of the blank rows between their lines, or at the valley.
    std::vector<TextSlice> slices;
    size_t first = 0;
    int top = block.top;
    for (size_t slice = 0; slice < count; ++slice) {
        const size_t end = (slice + 1) * lines.size() / count;
        const bool parted_below = end < lines.size() && lines[end].parted_above;
        const int bottom = end == lines.size() ? block.bottom
                           : parted_below      ? block.top + lines[end].rows.from
                                               : block.top + (lines[end - 1].rows.to + lines[end].rows.from) / 2;
        slices.push_back(
            TextSlice{PixelBox{block.left, top, block.right, bottom}, lines[first].parted_above || parted_below});
        top = bottom;
        first = end;
    }
    return slices;
}

PixPtr slice_image(PIX *plane, const PixelBox &block, const TextSlice &slice, int glyph_height, l_uint8 background,
                   PixelBox &origin) {
    // The block is cut to the pixels darker than mid-grey: the soft edge of its outermost
    // strokes lies just beyond, and the recogniser reads a glyph cut off there differently.
    const int slack = std::max(2, glyph_height / 4);
    PixelBox area = slice.band;
    area.left = std::max(0, area.left - slack);
    area.right = std::min(static_cast<int>(pixGetWidth(plane)), area.right + slack);
    if (area.top == block.top) area.top = std::max(0, area.top - slack);
    if (area.bottom == block.bottom) area.bottom = std::min(static_cast<int>(pixGetHeight(plane)), area.bottom + slack);
    auto clip = [&](const PixelBox &box) -> PixPtr {
        BoxPtr area(boxCreate(box.left, box.top, box.width(), box.height()));
        return area ? PixPtr(pixClipRectangle(plane, area.get(), nullptr)) : nullptr;
    };
    if (!slice.parted_in_ink) {
        origin = area;
        return clip(area);
    }
    // The shapes are found whole in a region wider than any of them reaches, then those of other
    // slices are painted over, a pixel beyond their edge to take their soft fringe too.
    const int reach = reach_glyphs * std::max(1, glyph_height);
    PixelBox region = area;
    region.top = std::min(area.top, std::max(block.top, slice.band.top - 2 * reach));
    region.bottom = std::max(area.bottom, std::min(block.bottom, slice.band.bottom + 2 * reach));
    PixPtr image = clip(region);
    if (!image) return nullptr;
    PixPtr binary(pixThresholdToBinary(image.get(), 128));
    if (!binary) return nullptr;
    PIXA *raw_shapes = nullptr;
    BoxaPtr boxes(pixConnComp(binary.get(), &raw_shapes, 8));
    PixaPtr shapes(raw_shapes);
    if (!boxes || !shapes) return nullptr;
    for (l_int32 i = 0; i < boxaGetCount(boxes.get()); ++i) {
        l_int32 x = 0, y = 0, w = 0, h = 0;
        boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h);
        const int middle = region.top + y + h / 2;
        if (middle >= slice.band.top && middle < slice.band.bottom) continue;
        PixPtr shape(pixaGetPix(shapes.get(), i, L_CLONE));
        if (!shape) return nullptr;
        PixPtr fringe(pixAddBorder(shape.get(), 1, 0));
        if (!fringe) return nullptr;
        PixPtr grown(pixDilateBrick(nullptr, fringe.get(), 3, 3));
        if (!grown) return nullptr;
        pixPaintThroughMask(image.get(), grown.get(), x - 1, y - 1, background);
    }
    // The slice's own shapes reach at most `reach` beyond its band.
    origin = region;
    origin.top = std::max(region.top, std::min(area.top, slice.band.top - reach));
    origin.bottom = std::min(region.bottom, std::max(area.bottom, slice.band.bottom + reach));
    BoxPtr own(boxCreate(0, origin.top - region.top, region.width(), origin.height()));
    return own ? PixPtr(pixClipRectangle(image.get(), own.get(), nullptr)) : nullptr;
}

}  // namespace lv
