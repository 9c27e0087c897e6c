// Telling the picture formats of documents apart by their bytes, and the one repair a stored
// picture needs: RTF keeps device-independent bitmaps without their file header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lv::rich {

// Windows metafile: with the placeable header, or the bare form RTF stores (\wmetafile).
bool is_windows_metafile(const std::uint8_t *bytes, std::size_t count);
// Enhanced metafile: its header record carries the " EMF" signature.
bool is_enhanced_metafile(const std::uint8_t *bytes, std::size_t count);

// A BMP file of a packed device-independent bitmap (\dibitmap: header, colour table, pixels);
// empty when the header is not one.
std::vector<std::uint8_t> bmp_from_dib(const std::uint8_t *bytes, std::size_t count);

}  // namespace lv::rich
