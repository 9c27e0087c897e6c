#include "page_skew.h"

#include <algorithm>
#include <cmath>

namespace lv {
namespace {

// Slants this small leave lines level enough for the recogniser; turning would only blur.
constexpr double smallest_turn_degrees = 0.25;
// Leptonica's confidence (the best score against the scores around it) below which the angle it
// found is a guess: pages with too little text, pictures.
constexpr float least_confidence = 3.0f;

}  // namespace

PixPtr deskewed(PIX *plane, l_uint8 background, SkewCorrection &correction) {
    const int width = pixGetWidth(plane), height = pixGetHeight(plane);
    correction = SkewCorrection{0, 0, 0, width, height, width, height};
    PixPtr binary(pixThresholdToBinary(plane, 128));
    if (!binary) return nullptr;
    l_float32 degrees = 0, confidence = 0;
    if (pixFindSkew(binary.get(), &degrees, &confidence) != 0 || confidence < least_confidence ||
        std::fabs(degrees) < smallest_turn_degrees)
        return PixPtr(pixClone(plane));

    const double radians = degrees * M_PI / 180.0;
    const double cosine = std::fabs(std::cos(radians)), sine = std::fabs(std::sin(radians));
    // The turned page's bounding box, and one pixel more, decides the margin on each side.
    const int margin_x = static_cast<int>(std::ceil((width * cosine + height * sine - width) / 2)) + 1;
    const int margin_y = static_cast<int>(std::ceil((height * cosine + width * sine - height) / 2)) + 1;
    PixPtr framed(pixAddBorderGeneral(plane, margin_x, margin_x, margin_y, margin_y, background));
    if (!framed) return nullptr;
    PixPtr level(pixRotateAMGray(framed.get(), static_cast<l_float32>(radians), background));
    if (!level) return nullptr;
    correction =
        SkewCorrection{radians, margin_x, margin_y, width, height, pixGetWidth(level.get()), pixGetHeight(level.get())};
    return level;
}

PixelBox source_box(const SkewCorrection &correction, const PixelBox &box) {
    if (correction.radians == 0) return box;
    // Leptonica's area-map rotation takes each pixel of the turned canvas from this point of the
    // canvas before turning: the inverse turn about the canvas centre (integer halves, as it has them).
    const double centre_x = correction.width / 2, centre_y = correction.height / 2;
    const double cosine = std::cos(correction.radians), sine = std::sin(correction.radians);
    double left = correction.source_width, top = correction.source_height, right = 0, bottom = 0;
    for (const int x : {box.left, box.right}) {
        for (const int y : {box.top, box.bottom}) {
            const double dx = x - centre_x, dy = y - centre_y;
            const double source_x = centre_x + dx * cosine + dy * sine - correction.margin_x;
            const double source_y = centre_y - dx * sine + dy * cosine - correction.margin_y;
            left = std::min(left, source_x);
            right = std::max(right, source_x);
            top = std::min(top, source_y);
            bottom = std::max(bottom, source_y);
        }
    }
    auto clip = [](double value, int limit) { return std::clamp(static_cast<int>(std::lround(value)), 0, limit); };
    return PixelBox{clip(std::floor(left), correction.source_width), clip(std::floor(top), correction.source_height),
                    clip(std::ceil(right), correction.source_width), clip(std::ceil(bottom), correction.source_height)};
}

}  // namespace lv
