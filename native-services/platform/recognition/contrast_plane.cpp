#include "contrast_plane.h"

#include <array>
#include <cstdint>

namespace lv {
namespace {

using Histogram = std::array<double, 256>;

// Levels closer than this are not told apart: stretching them would only amplify noise.
constexpr int minimum_contrast = 12;
// The ink level is taken this far into the ink's side of the histogram, counted from the level
// farthest from the background: anti-aliased edges and noise do not pull it towards the middle,
// and a few stray pixels do not push it to the extreme.
constexpr double ink_quantile = 0.1;

Histogram histogram_of(PIX *plane) {
    Histogram counts{};
    const int width = pixGetWidth(plane), height = pixGetHeight(plane), words = pixGetWpl(plane);
    const l_uint32 *data = pixGetData(plane);
    // Every second row and column: the levels of a page do not need every pixel.
    for (int y = 0; y < height; y += 2) {
        const l_uint32 *line = data + static_cast<size_t>(y) * words;
        for (int x = 0; x < width; x += 2) counts[GET_DATA_BYTE(line, x)] += 1;
    }
    return counts;
}

// Otsu's threshold: the level that best splits the histogram into two classes (levels up to and
// including it, and above it), with the between-class variance it reaches.
struct Split {
    int threshold = 0;
    double between_variance = 0;
};

Split otsu_split(const Histogram &counts) {
    double total = 0, weighted = 0;
    for (int level = 0; level < 256; ++level) {
        total += counts[level];
        weighted += level * counts[level];
    }
    Split best;
    double low_count = 0, low_weighted = 0;
    for (int level = 0; level < 255; ++level) {
        low_count += counts[level];
        low_weighted += level * counts[level];
        const double high_count = total - low_count;
        if (low_count == 0 || high_count == 0) continue;
        const double low_mean = low_weighted / low_count;
        const double high_mean = (weighted - low_weighted) / high_count;
        const double variance = low_count * high_count * (low_mean - high_mean) * (low_mean - high_mean) /
                                (total * total);
        if (variance > best.between_variance) best = Split{level, variance};
    }
    return best;
}

// The level below which (walking from `from` towards `to`) the given share of the class's
// pixels lie.
int quantile_level(const Histogram &counts, int from, int to, double share) {
    const int step = from <= to ? 1 : -1;
    double in_class = 0;
    for (int level = from; level != to + step; level += step) in_class += counts[level];
    double seen = 0;
    for (int level = from; level != to + step; level += step) {
        seen += counts[level];
        if (seen >= share * in_class) return level;
    }
    return to;
}

// The page's background and ink levels in one plane: the larger of Otsu's two classes is the
// background, taken at its median; the other is the ink.
struct Levels {
    int background = 255;
    int ink = 0;
    double between_variance = 0;
};

Levels levels_of(PIX *plane) {
    const Histogram counts = histogram_of(plane);
    const Split split = otsu_split(counts);
    double dark = 0, light = 0;
    for (int level = 0; level < 256; ++level) (level <= split.threshold ? dark : light) += counts[level];
    Levels levels;
    levels.between_variance = split.between_variance;
    if (light >= dark) {
        levels.background = quantile_level(counts, split.threshold + 1, 255, 0.5);
        levels.ink = quantile_level(counts, 0, split.threshold, ink_quantile);
    } else {
        levels.background = quantile_level(counts, split.threshold, 0, 0.5);
        levels.ink = quantile_level(counts, 255, split.threshold + 1, ink_quantile);
    }
    return levels;
}

// Maps `levels.ink` to 0 and `levels.background` to 255, linearly, clamping beyond them; light
// text on a dark background comes out dark on light.
PixPtr stretched(PIX *plane, const Levels &levels) {
    PixPtr out(pixCreate(pixGetWidth(plane), pixGetHeight(plane), 8));
    if (!out) return nullptr;
    std::array<std::uint8_t, 256> table;
    const double span = levels.background - levels.ink;
    for (int level = 0; level < 256; ++level) {
        const double value = 255.0 * (level - levels.ink) / span;
        table[level] = static_cast<std::uint8_t>(value <= 0 ? 0 : value >= 255 ? 255 : value + 0.5);
    }
    const int width = pixGetWidth(plane), height = pixGetHeight(plane);
    const int in_words = pixGetWpl(plane), out_words = pixGetWpl(out.get());
    const l_uint32 *in = pixGetData(plane);
    l_uint32 *to = pixGetData(out.get());
    for (int y = 0; y < height; ++y) {
        const l_uint32 *in_line = in + static_cast<size_t>(y) * in_words;
        l_uint32 *out_line = to + static_cast<size_t>(y) * out_words;
        for (int x = 0; x < width; ++x) SET_DATA_BYTE(out_line, x, table[GET_DATA_BYTE(in_line, x)]);
    }
    pixCopyResolution(out.get(), plane);
    return out;
}

// The grey planes worth comparing: the luminance, and for colour images each of the three
// channels, in which hues of equal brightness still differ.
struct Candidate {
    PixPtr plane;
    Levels levels;
};

}  // namespace

ContrastPlane contrast_normalized(PIX *image) {
    PixPtr luminance(pixConvertTo8(image, 0));
    if (!luminance) return {};
    Candidate best{std::move(luminance), {}};
    best.levels = levels_of(best.plane.get());
    if (pixGetDepth(image) == 32) {
        // A channel replaces the luminance only when it separates text from background clearly
        // better: most pages read the same in every channel.
        constexpr double clearly_better = 1.5;
        for (l_int32 channel : {COLOR_RED, COLOR_GREEN, COLOR_BLUE}) {
            PixPtr plane(pixGetRGBComponent(image, channel));
            if (!plane) return {};
            const Levels levels = levels_of(plane.get());
            if (levels.between_variance > clearly_better * best.levels.between_variance)
                best = Candidate{std::move(plane), levels};
        }
    }
    const int contrast = best.levels.background - best.levels.ink;
    if (contrast < minimum_contrast && -contrast < minimum_contrast)
        return ContrastPlane{std::move(best.plane), static_cast<l_uint8>(best.levels.background)};
    return ContrastPlane{stretched(best.plane.get(), best.levels), 255};
}

}  // namespace lv
