// Pixel geometry of a page: rectangles and runs of rows or columns.
#pragma once

namespace lv {

// A pixel rectangle with the origin at the top-left corner; right and bottom are exclusive.
struct PixelBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// A run [from, to) of rows or columns.
struct Span {
    int from = 0;
    int to = 0;
    int length() const { return to - from; }
};

}  // namespace lv
