// The numbering part of a DOCX package (word/numbering.xml): one abstract numbering and one
// numbering instance per list of the document, numbered from 1 in the document's order.
#pragma once

#include "rich_text.h"

#include <string>
#include <vector>

namespace lv::rich {

std::string docx_numbering_part(const std::vector<List> &lists);

}  // namespace lv::rich
