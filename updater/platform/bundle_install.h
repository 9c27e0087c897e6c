// Putting a downloaded bundle in place of the installed one.
#pragma once

#include <optional>
#include <string>

namespace lv::updates {

// Unpacks a .zip, .tar.gz or .tar.xz archive into the empty folder `into` and returns the path
// of the one NAME.app folder it holds. Refuses (nullopt) absolute paths, ".." components,
// device files and other special entries, a path named twice (but for folders), anything but
// one bundle at the top, symbolic links
// that do not resolve (following links inside the tree) to an existing entry inside the
// bundle, and hard links to anything but a regular file unpacked before them, reached without
// links. Unpacked entries lose setuid, setgid and sticky bits and group and world write
// permission; folders keep owner access, so that the tree can always be removed.
std::optional<std::string> unpack_bundle(const std::string &archive, const std::string &into);

// Exchanges the two folders in one step (both on the same file system), so the installed path
// holds either the old bundle or the new one at every instant. Afterwards `replacement` holds
// the old bundle.
bool exchange_bundles(const std::string &replacement, const std::string &installed);

// Removes a folder tree, links not followed, also where folders deny their owner access;
// errors are ignored. It never throws: it cleans up in destructors, also when memory runs out.
void remove_tree(const std::string &path) noexcept;

}  // namespace lv::updates
