// The record of a move between volumes: every item of the moved tree as it was found at the
// source before anything was written, and how far the move has taken each one. Copying,
// removing and putting back all work from it, so that only what was found and copied is ever
// removed, and a failure can be undone item by item.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace lv {

enum class ItemState : unsigned char {
    found,    // surveyed, not copied (yet)
    copied,   // a faithful copy is at the destination (for a folder: the folder was made there)
    changed,  // it changed or was replaced while it was copied: it stays at the source, uncopied
    gone,     // it left the source by itself before its turn came; nothing to do
    removed,  // copied, then removed from the source
};

struct MovedItem {
    std::string name;  // its name in its folder
    mode_t mode = 0;   // type and permission bits
    uid_t owner = 0;
    gid_t group = 0;
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 1;
    off_t size = 0;
    timespec accessed{}, modified{};
    std::vector<MovedItem> children;  // a folder's items, in the order they were listed

    ItemState state = ItemState::found;
    ino_t copy_inode = 0;  // the inode of its copy at the destination, once made

    bool is_folder() const { return S_ISDIR(mode); }
    bool is_file() const { return S_ISREG(mode); }
};

// Why a move stopped or did not carry everything, and the item the reason is about. Names are
// held in place, so that a failure can be recorded when no memory is left.
struct MoveFault {
    enum class Kind : unsigned char {
        error,        // `code` (an errno) at `item`; for ENOENT an empty `item`: the moved item is missing
        mount_point,  // `item` is the mount point of another volume inside the moved folder
        changed,      // `item` changed during its copy and stayed in `folder` at the source
        arrived,      // `item` appeared during the copy and stayed in `folder` at the source
    };
    Kind kind = Kind::error;
    int code = 0;
    bool at_destination = false;  // an error writing at the destination: about the folder moved into
    char item[NAME_MAX + 1] = "";
    char folder[NAME_MAX + 1] = "";

    void set_item(const char *name) noexcept { copy_name(item, name); }
    void set_folder(const char *name) noexcept { copy_name(folder, name); }

private:
    static void copy_name(char (&to)[NAME_MAX + 1], const char *name) noexcept {
        const size_t length = strnlen(name, NAME_MAX);
        std::memcpy(to, name, length);
        to[length] = '\0';
    }
};

// Records an error at `item` in `fault` (when given) and returns false.
inline bool fail_at(MoveFault *fault, int code, const char *item) noexcept {
    if (fault) {
        fault->kind = MoveFault::Kind::error;
        fault->code = code;
        fault->at_destination = false;
        fault->set_item(item);
    }
    return false;
}

}  // namespace lv
