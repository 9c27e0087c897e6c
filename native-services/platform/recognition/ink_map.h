// Where the ink of a page lies, one bit per pixel, for the page layout to measure: blank
// corridors between columns and bands, rows of text and how far they reach.
#pragma once

#include "common/leptonica_handles.h"
#include "pixel_box.h"

#include <vector>

namespace lv {

class InkMap {
public:
    // `plane` is 8 bpp with dark text on a light background (see contrast_plane.h). Specks of a
    // pixel or two (scanner noise) are not ink: one of them in a column gutter would close it.
    explicit InkMap(PIX *plane);

    bool valid() const { return data_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    PIX *pix() const { return binary_.get(); }
    bool ink(int x, int y) const { return GET_DATA_BIT(data_ + static_cast<size_t>(y) * words_per_line_, x) != 0; }

    // Ink counts across the box, per column (vertical) or per row.
    std::vector<int> profile(const PixelBox &box, bool per_column) const;
    // The box narrowed to its ink; an empty box when it holds none.
    PixelBox ink_bounds(const PixelBox &box) const;

private:
    PixPtr binary_;
    int width_ = 0, height_ = 0;
    l_uint32 *data_ = nullptr;
    int words_per_line_ = 0;
};

// The runs of non-zero counts that blank runs at least `min_gap` long separate, in order.
std::vector<Span> split_at_gaps(const std::vector<int> &counts, int min_gap);

}  // namespace lv
