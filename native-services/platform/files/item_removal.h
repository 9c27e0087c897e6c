// Taking the copied items away from the source, the last step of a move between volumes.
#pragma once

#include "moved_item.h"

namespace lv {

// Removes from the source what copy_tree copied, each item only while it is still the item
// that was copied: a file that changed since its copy stays (and its stale copy is taken away
// from the destination), as does whatever arrived in a folder during the move, and with it the
// folder. `stayed` tells of the first item that stayed, `*any_stayed` whether one did.
// False when a removal failed, with the reason in `fault`: the items removed until then are
// marked `removed`, for put_back. Allocates nothing, so that it never stops half-way for want
// of memory.
bool remove_copied(int source_folder, const char *source_folder_name, int destination_folder,
                   const char *destination_name, MovedItem &root, MoveFault *stayed, bool *any_stayed,
                   MoveFault *fault) noexcept;

}  // namespace lv
