// Copying and removing whole file-system items (a file, a symbolic link or a folder with all it
// holds), for moves between volumes. A failure's error carries the errno of the step that failed.
#pragma once

#include "common/platform_error.h"

#include <string>

namespace lv {

// Copies `source` to `destination`, which must not exist: folders with their contents, symbolic
// links as links, regular files with their data; modes and access and modification times are
// kept. Nothing that exists is ever overwritten. On failure everything the copy wrote has been
// removed again.
bool copy_item(const std::string &source, const std::string &destination, PlatformError *error);

// Removes `path` and, for a folder, everything in it; stops at the first failure.
bool remove_item(const std::string &path, PlatformError *error);

}  // namespace lv
