#include "ink_map.h"

namespace lv {

InkMap::InkMap(PIX *plane) {
    PixPtr binary(pixThresholdToBinary(plane, 128));
    if (!binary) return;
    // Kept: every shape at least three pixels wide or high, which holds the dot of an "i" and a
    // full stop at the smallest sizes the recogniser reads.
    l_int32 changed = 0;
    binary_.reset(pixSelectBySize(binary.get(), 3, 3, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GTE, &changed));
    if (!binary_) return;
    width_ = pixGetWidth(binary_.get());
    height_ = pixGetHeight(binary_.get());
    data_ = pixGetData(binary_.get());
    words_per_line_ = pixGetWpl(binary_.get());
}

std::vector<int> InkMap::profile(const PixelBox &box, bool per_column) const {
    std::vector<int> counts(per_column ? box.width() : box.height(), 0);
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            if (ink(x, y)) ++counts[per_column ? x - box.left : y - box.top];
    return counts;
}

PixelBox InkMap::ink_bounds(const PixelBox &box) const {
    const std::vector<int> columns = profile(box, true);
    const std::vector<int> rows = profile(box, false);
    PixelBox tight = box;
    while (tight.left < tight.right && columns[tight.left - box.left] == 0) ++tight.left;
    while (tight.right > tight.left && columns[tight.right - 1 - box.left] == 0) --tight.right;
    while (tight.top < tight.bottom && rows[tight.top - box.top] == 0) ++tight.top;
    while (tight.bottom > tight.top && rows[tight.bottom - 1 - box.top] == 0) --tight.bottom;
    if (tight.left >= tight.right || tight.top >= tight.bottom) return PixelBox{};
    return tight;
}

std::vector<Span> split_at_gaps(const std::vector<int> &counts, int min_gap) {
    std::vector<Span> pieces;
    int start = -1, end = 0;  // the piece under way: [start, end) ends at its last ink
    for (int i = 0; i < static_cast<int>(counts.size()); ++i) {
        if (counts[i] == 0) continue;
        if (start >= 0 && i - end >= min_gap) {
            pieces.push_back(Span{start, end});
            start = -1;
        }
        if (start < 0) start = i;
        end = i + 1;
    }
    if (start >= 0) pieces.push_back(Span{start, end});
    return pieces;
}

}  // namespace lv
