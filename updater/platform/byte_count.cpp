/*
 * Formats byte counts as Portuguese text with decimal units. byte_count_text picks the largest
 * unit whose size the count reaches and scales to that unit's fixed decimals, rounding half up in
 * 128-bit integers. It moves up one unit when rounding reaches 1000, and drops trailing zeros from
 * the fraction. download_progress_text joins two such texts.
 */
#include "byte_count.h"

namespace lv::updates {
namespace {

struct Unit {
    const char *name;
    uint64_t size;
    int decimals;  // shown after the comma, trailing zeros dropped
};

constexpr Unit units[] = {{"KB", 1000ull, 0},
                          {"MB", 1000000ull, 1},
                          {"GB", 1000000000ull, 2},
                          {"TB", 1000000000000ull, 2}};

uint64_t power_of_ten(int exponent) {
    uint64_t value = 1;
    while (exponent-- > 0) value *= 10;
    return value;
}

}  // namespace

std::string byte_count_text(uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    size_t unit = 0;
    while (unit + 1 < std::size(units) && bytes >= units[unit + 1].size) ++unit;
    // Rounded in integers: no floating point, no locale. 999,96 MB rounds up into "1 GB".
    uint64_t scale, scaled;
    for (;;) {
        scale = power_of_ten(units[unit].decimals);
        // Example: 12,500,000 bytes in MB gives scale 10 and (125,000,000 + 500,000) / 1,000,000 =
        // 125, which prints as "12,5 MB".
        unsigned __int128 numerator = static_cast<unsigned __int128>(bytes) * scale + units[unit].size / 2;
        scaled = static_cast<uint64_t>(numerator / units[unit].size);
        // TB is the last unit, so larger counts simply show more than three integer digits there.
        if (scaled < 1000 * scale || unit + 1 == std::size(units)) break;
        ++unit;
    }
    std::string text = std::to_string(scaled / scale);
    // The scale is added before printing to keep leading zeros: 3 hundredths gives "103", then
    // "03".
    std::string fraction = std::to_string(scaled % scale + scale).substr(1);  // zero-padded
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "," + fraction;
    return text + " " + units[unit].name;
}

std::string download_progress_text(uint64_t received, uint64_t expected) {
    if (expected == 0) return byte_count_text(received);
    return byte_count_text(received) + " de " + byte_count_text(expected);
}

}  // namespace lv::updates
