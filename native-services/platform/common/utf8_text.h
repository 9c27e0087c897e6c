// Whether bytes are UTF-8 text, by GLib's validator: no overlong forms, no surrogates, nothing
// beyond U+10FFFF, no sequence cut short. A NUL byte is a character like any other here (U+0000
// is valid UTF-8), although GLib's validator stops at one.
#pragma once

#include <cstddef>
#include <string>

namespace lv {

// How many of the `count` bytes, from the first, are UTF-8 text.
std::size_t utf8_prefix_length(const void *bytes, std::size_t count);

inline bool is_utf8(const void *bytes, std::size_t count) { return utf8_prefix_length(bytes, count) == count; }
inline bool is_utf8(const std::string &text) { return is_utf8(text.data(), text.size()); }

}  // namespace lv
