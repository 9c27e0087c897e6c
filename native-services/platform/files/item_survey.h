// The look at a tree that comes before a move between volumes writes anything: what the tree
// holds now, and whether all of it may be removed once it is copied. What the removal would
// refuse is refused here, before a byte is written.
#pragma once

#include "moved_item.h"

#include <sys/stat.h>

#include <string>

namespace lv {

// Records the item `name` of the folder `folder_fd` and, for a folder, everything in it, into
// `root`. `folder_path` and `folder_name` are that folder's path and the name it shows.
// Refused, with the item at fault: an item that may not be taken out of its folder (no write
// and search permission on the folder, another user's item in a sticky folder, an immutable or
// append-only item or folder), a folder that cannot be listed, a file that cannot be read, a
// socket or device (they do not travel between volumes), and a mount point inside the tree.
bool survey_item(int folder_fd, const std::string &folder_path, const std::string &folder_name, const char *name,
                 MovedItem &root, MoveFault *fault);

// Why items may not be taken out of the folder `name` of `at` (whose status is `folder`): 0 when
// they may, else the errno unlink would give (EACCES, EROFS, EPERM).
int folder_refusal(int at, const char *name, const struct statx &folder);

// Why `item` may not be taken out of `folder` although the folder allows it: 0, or EPERM for an
// immutable or append-only item, or another user's item in a sticky folder.
int item_refusal(const struct statx &folder, const struct statx &item);

// statx of `name` in `at` without following a final link, with the basic fields.
bool status_of(int at, const char *name, struct statx &status);

}  // namespace lv
