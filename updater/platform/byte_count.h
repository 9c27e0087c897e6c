// Sizes as the windows show them, in Portuguese: decimal units and a decimal comma
// ("512 KB", "12,5 MB", "200 MB", "1,25 GB"), whatever the process's locale.
#pragma once

#include <cstdint>
#include <string>

namespace lv::updates {

std::string byte_count_text(uint64_t bytes);

// "12,5 MB de 200 MB"; just the received size while the total is unknown (0).
std::string download_progress_text(uint64_t received, uint64_t expected);

}  // namespace lv::updates
