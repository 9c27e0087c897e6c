// Copying a surveyed tree to another volume, copying removed items back, and taking a copy away.
#pragma once

#include "moved_item.h"

namespace lv {

// Copies `root`, found in the folder `source_folder`, into `destination_folder` as
// `destination_name`: each folder with the items the survey found in it, files with their data
// (holes kept), links as links, named pipes as pipes; owner where allowed, mode, times and
// extended attributes kept; hard links between items of the tree kept as hard links. Nothing
// that exists is overwritten. An item that changed or was replaced since the survey is marked
// `changed` and left uncopied; one that went away is marked `gone`. On failure, or when an
// exception leaves it, nothing it wrote is left.
bool copy_tree(int source_folder, int destination_folder, const char *destination_name, MovedItem &root,
               MoveFault *fault);

// Makes again, at the source, the items marked `removed`, from their copies at the destination.
bool put_back(int source_folder, int destination_folder, const char *destination_name, MovedItem &root,
              MoveFault *fault);

// Removes the copies of `root`'s items from the destination (those marked `copied` or
// `removed`), and nothing else that may have appeared there.
void take_back(int destination_folder, const char *destination_name, MovedItem &root) noexcept;

}  // namespace lv
