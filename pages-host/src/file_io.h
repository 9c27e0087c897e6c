// Whole-file reads with a size cap.
#pragma once

#include <cstddef>
#include <string>

namespace pages {

enum class read_result { ok, unreadable, too_large };

// Reads the file at `path` whole into `out`. Never holds more than `max_bytes` + 1 bytes,
// so an oversized file (or an endless one such as a pipe) is refused without being
// loaded.
read_result read_file_capped(const char *path, size_t max_bytes, std::string &out);

}  // namespace pages
