// Writes the rich-text model as an Office Open XML word-processing package (DOCX), in memory:
// the body with its tables and lists (numbering part), footnotes and endnotes in their parts.
#pragma once

#include "rich_text.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace lv::rich {

// The package bytes, or nothing when the package could not be made or a picture could not be
// kept (a picture is never dropped in silence). Pictures are stored as PNG, enhanced
// metafiles as they are.
std::optional<std::vector<std::uint8_t>> write_docx(const Document &document);

}  // namespace lv::rich
