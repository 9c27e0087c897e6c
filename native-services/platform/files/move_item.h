// Moving a file-system item as the file manager does: a rename on the same volume, a whole copy
// and then the removal of the source across volumes. An item at the destination is never
// replaced, not even one that appears while the move runs.
#pragma once

#include "common/platform_error.h"

#include <string>

namespace lv {

// On failure `error` holds the errno and the Portuguese sentence that tells the user which item
// could not be moved where, and why. A copy that fails leaves the source as it was and takes
// back what it wrote.
bool move_item(const std::string &source, const std::string &destination, PlatformError *error);

}  // namespace lv
