// RTF list tables: the number formats of \levelnfc and the marker texts of \leveltext.
#pragma once

#include "rich_text.h"

#include <string>

namespace lv::rich {

NumberFormat list_number_format(int levelnfc);

// The marker of a \leveltext read as UTF-8: its first character counts the characters that
// follow, and characters 0 to 8 among them stand for the numbers of levels 1 to 9. Returns
// the marker in the "%N" form ("\x02\x00." gives "%1.").
std::string list_marker_text(const std::string &level_text);

// The nine levels a list has when its table defines fewer: decimal "%N." markers, each level
// indented a further half inch.
ListLevel default_list_level(int level);

}  // namespace lv::rich
