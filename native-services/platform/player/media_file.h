// The file a load names, checked before anything opens it: only a regular file the user may read
// becomes an item. Opening a named pipe blocks until a writer appears, and opening a device can
// act on it, so the type is read first (stat, which opens nothing) and only a regular file is
// opened, to learn whether it can be read.
#pragma once

#include "common/platform_error.h"

namespace lv::player {

// Whether `path` names a regular file that can be opened for reading (links followed). On
// failure `error` holds the reason in Portuguese, naming the file by its last component.
bool check_media_file(const char *path, PlatformError *error);

}  // namespace lv::player
