// The private folder beside the bundle in which an update is downloaded and unpacked, named
// ".NAME.app.update-XXXXXX" and locked (flock) for as long as a process uses it. A process
// killed mid-update leaves its folder unlocked, and the next start of the bundle removes it.
#pragma once

#include "file_descriptor.h"

#include <string>

namespace lv::updates {

class UpdateFolder {
public:
    // Makes and locks a new folder beside `bundle`; ok() tells whether that worked.
    explicit UpdateFolder(const std::string &bundle);
    // Removes the folder and everything in it, then lets go of the lock.
    ~UpdateFolder();
    UpdateFolder(const UpdateFolder &) = delete;
    UpdateFolder &operator=(const UpdateFolder &) = delete;

    bool ok() const { return static_cast<bool>(lock_); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
    FileDescriptor lock_;  // holds the lock, and is let go last
};

// Removes the update folders of `bundle` that no live process holds: only folders named as
// UpdateFolder names them, owned by this user, and not locked.
void remove_stale_update_folders(const std::string &bundle);

}  // namespace lv::updates
