/*
 * Reads RTF list tables into the model. list_number_format maps \levelnfc values to NumberFormat.
 * list_marker_text decodes a \leveltext string into code points and rewrites its level
 * placeholders as "%N". default_list_level builds the levels that fill a list up to nine.
 */
#include "rtf_lists.h"

#include "text_decoding.h"

#include <cstdint>

namespace lv::rich {
namespace {

// The code points of well-formed UTF-8 (as the reader makes it).
std::u32string code_points(const std::string &utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The sequence length comes from the lead byte alone; continuation bytes past the string's
        // end are not read, so a cut sequence keeps only its lead bits.
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::uint32_t cp = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < length && i + k < utf8.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += static_cast<char32_t>(cp);
        i += length;
    }
    return out;
}

}  // namespace

NumberFormat list_number_format(int levelnfc) {
    switch (levelnfc) {
    case 1: return NumberFormat::upper_roman;
    case 2: return NumberFormat::lower_roman;
    case 3: return NumberFormat::upper_letter;
    case 4: return NumberFormat::lower_letter;
    case 5: return NumberFormat::ordinal;
    case 22: return NumberFormat::decimal_zero;
    case 23: return NumberFormat::bullet;
    case 255: return NumberFormat::none;
    default: return NumberFormat::decimal;  // 0, and the formats of other scripts
    }
}

std::string list_marker_text(const std::string &level_text) {
    const std::u32string text = code_points(level_text);
    if (text.empty()) return {};
    // The first character is the count, capped by the characters present: "\x02\x00." gives count
    // 2, and "\x05\x00" gives count 1.
    const std::size_t count = std::min<std::size_t>(text[0], text.size() - 1);
    std::string marker;
    for (std::size_t i = 1; i <= count; ++i) {
        // Code point 0 becomes "%1" and 8 becomes "%9"; 9 and above, tab included, are copied as
        // text.
        if (text[i] < 9) marker.append(1, '%').append(std::to_string(text[i] + 1));
        else append_utf8(marker, text[i]);
    }
    return marker;
}

ListLevel default_list_level(int level) {
    ListLevel defaults;
    defaults.text = std::string(1, '%').append(std::to_string(level + 1)).append(1, '.');
    // Level 0 is indented 720 twips (half an inch) and level 8 is indented 6480, each with a
    // 360-twip hanging first line.
    defaults.left_indent = 720 * (level + 1);
    defaults.first_line_indent = -360;
    return defaults;
}

}  // namespace lv::rich
