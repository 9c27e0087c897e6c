/*
 * Removes from the source the items of a moved tree that were copied, after checking that each is
 * still what was copied, and records in each item's state whether it was removed or had gone.
 * remove_copied starts remove_entry at the root. remove_entry handles files, links and pipes
 * itself and hands folders to remove_folder, which goes through the surveyed children and then
 * removes the folder if it has become empty. An item left in place because it changed, or because
 * another item arrived, is not a failure: the first such item is recorded in `stayed` and flagged
 * in `any_stayed`. Errors go to `fault` and stop the walk.
 */
#include "item_removal.h"

#include <file_descriptor.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lv {
namespace {

// State shared by the whole walk; `stayed` and `any_stayed` point into the caller's storage.
struct Removal {
    MoveFault *stayed;
    bool *any_stayed;
    MoveFault *fault;
};

void note_stayed(Removal &removal, MoveFault::Kind kind, const char *item, const char *folder) noexcept {
    // Only the first item left behind is recorded; later ones leave the record unchanged.
    if (*removal.any_stayed) return;
    *removal.any_stayed = true;
    removal.stayed->kind = kind;
    removal.stayed->set_item(item);
    removal.stayed->set_folder(folder);
}

// Whether what is at the source now is the item that was copied: the same file system object
// and, for a file, the same size and modification time.
bool still_copied(const struct stat &now, const MovedItem &item) noexcept {
    // Type, device and inode must match for every kind of item.
    if ((now.st_mode & S_IFMT) != (item.mode & S_IFMT) || now.st_dev != item.device || now.st_ino != item.inode)
        return false;
    // Size and modification time are compared only for files, so a folder whose contents changed
    // still counts as the copied one.
    return !item.is_file() || (now.st_size == item.size && now.st_mtim.tv_sec == item.modified.tv_sec &&
                               now.st_mtim.tv_nsec == item.modified.tv_nsec);
}

// Takes away the copy of an item that changed after it was copied, when it is still that copy.
void drop_stale_copy(int destination_folder, const char *name, const MovedItem &item) noexcept {
    struct stat copy;
    // The inode check leaves alone anything else that now has the copy's name, and a negative
    // descriptor skips the removal altogether.
    if (destination_folder >= 0 && fstatat(destination_folder, name, &copy, AT_SYMLINK_NOFOLLOW) == 0 &&
        copy.st_ino == item.copy_inode)
        unlinkat(destination_folder, name, 0);
}

// The first name in a folder, read into a buffer on the stack.
bool first_name(int folder_fd, char (&name)[NAME_MAX + 1]) noexcept {
    // Reads through getdents64 into a fixed stack buffer rather than through opendir.
    alignas(dirent64) char buffer[4096];
    // The folder's descriptor may already have been read, so reading restarts at its beginning.
    if (lseek(folder_fd, 0, SEEK_SET) < 0) return false;
    for (;;) {
        const ssize_t length = getdents64(folder_fd, buffer, sizeof buffer);
        // Zero is the end of the folder and a negative value is an error; in both cases no name is
        // given.
        if (length <= 0) return false;
        for (ssize_t offset = 0; offset < length;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + offset);
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                // strnlen bounds the copy to NAME_MAX bytes, which the name buffer holds together
                // with its terminator.
                const size_t size = strnlen(entry->d_name, NAME_MAX);
                std::memcpy(name, entry->d_name, size);
                name[size] = '\0';
                return true;
            }
            // d_reclen is the size of this record, so adding it reaches the next record in the
            // buffer.
            offset += entry->d_reclen;
        }
    }
}

bool remove_entry(Removal &removal, int source_dir, const char *source_name, int destination_dir,
                  const char *destination_name, MovedItem &item, const char *folder_name) noexcept;

bool remove_folder(Removal &removal, int source_dir, const char *source_name, int destination_dir,
                   const char *destination_name, MovedItem &item, const char *folder_name) noexcept {
    FileDescriptor folder(openat(source_dir, source_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat now;
    if (!folder) {
        if (errno == ENOENT) return item.state = ItemState::gone, true;
        // ENOTDIR or ELOOP means that a file or a link now has the folder's name; the check below
        // reports it as an item that arrived. Any other error stops the removal.
        if (errno != ENOTDIR && errno != ELOOP) return fail_at(removal.fault, errno, item.name.c_str());
    }
    if (!folder || fstat(folder.get(), &now) != 0 || !still_copied(now, item)) {
        note_stayed(removal, MoveFault::Kind::arrived, item.name.c_str(), folder_name);  // another item took its place
        return true;
    }
    // O_PATH is enough, since the copy folder only serves as the base from which the children's
    // copies are looked up.
    const FileDescriptor copy(openat(destination_dir, destination_name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    for (MovedItem &child : item.children)
        if (!remove_entry(removal, folder.get(), child.name.c_str(), copy.get(), child.name.c_str(), child,
                          item.name.c_str()))
            return false;
    // The folder is removed only after its surveyed children have been taken out of it.
    if (unlinkat(source_dir, source_name, AT_REMOVEDIR) == 0) return item.state = ItemState::removed, true;
    // POSIX allows either errno for a folder that is not empty.
    if (errno == ENOTEMPTY || errno == EEXIST) {
        // Every item that was copied is gone from it: what is left arrived during the move.
        char arrived[NAME_MAX + 1] = "";
        // The name is read only while nothing has been recorded, since note_stayed would ignore it
        // otherwise.
        if (!*removal.any_stayed && first_name(folder.get(), arrived))
            note_stayed(removal, MoveFault::Kind::arrived, arrived, item.name.c_str());
        return true;
    }
    // The folder went away by itself between being emptied and being removed.
    if (errno == ENOENT) return item.state = ItemState::gone, true;
    // EPERM and EBUSY concern the item itself; any other error is reported against the folder that
    // holds it.
    return fail_at(removal.fault, errno, errno == EPERM || errno == EBUSY ? item.name.c_str() : folder_name);
}

bool remove_entry(Removal &removal, int source_dir, const char *source_name, int destination_dir,
                  const char *destination_name, MovedItem &item, const char *folder_name) noexcept {
    // An item that changed before it could be copied was left uncopied, so it stays at the source
    // and is reported.
    if (item.state == ItemState::changed) {
        note_stayed(removal, MoveFault::Kind::changed, item.name.c_str(), folder_name);
        return true;
    }
    if (item.state != ItemState::copied) return true;  // gone by itself: nothing to take away
    if (item.is_folder())
        return remove_folder(removal, source_dir, source_name, destination_dir, destination_name, item, folder_name);
    struct stat now;
    // AT_SYMLINK_NOFOLLOW makes a link get compared as the link itself.
    if (fstatat(source_dir, source_name, &now, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return item.state = ItemState::gone, true;
        return fail_at(removal.fault, errno, item.name.c_str());
    }
    // The item changed after it was copied, so its copy is taken away, leaving only the source's
    // version, and the item is reported as changed.
    if (!still_copied(now, item)) {
        drop_stale_copy(destination_dir, destination_name, item);
        item.state = ItemState::changed;
        note_stayed(removal, MoveFault::Kind::changed, item.name.c_str(), folder_name);
        return true;
    }
    if (unlinkat(source_dir, source_name, 0) == 0) return item.state = ItemState::removed, true;
    if (errno == ENOENT) return item.state = ItemState::gone, true;
    return fail_at(removal.fault, errno, errno == EPERM || errno == EBUSY ? item.name.c_str() : folder_name);
}

}  // namespace

bool remove_copied(int source_folder, const char *source_folder_name, int destination_folder,
                   const char *destination_name, MovedItem &root, MoveFault *stayed, bool *any_stayed,
                   MoveFault *fault) noexcept {
    // any_stayed is cleared first, so that note_stayed records the first item of this walk.
    Removal removal{stayed, any_stayed, fault};
    *any_stayed = false;
    // Any report about the root names source_folder_name as the folder that holds it.
    return remove_entry(removal, source_folder, root.name.c_str(), destination_folder, destination_name, root,
                        source_folder_name);
}

}  // namespace lv
