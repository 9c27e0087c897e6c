// Moving a file-system item as the file manager does: a rename on the same volume; across
// volumes, a look at the whole tree, a copy of it, and then the removal of what was copied.
// An item at the destination is never replaced, not even one that appears while the move runs.
#pragma once

#include "common/platform_error.h"

#include <string>

namespace lv {

// On failure `error` holds the errno (0 when the move was cut short by items that changed or
// arrived meanwhile) and the Portuguese sentence that names the item at fault and says why.
// A failed move leaves the source and the destination as they were; only items that changed or
// arrived in the moved folder during the move stay at the source, while the rest is moved.
bool move_item(const std::string &source, const std::string &destination, PlatformError *error);

}  // namespace lv
