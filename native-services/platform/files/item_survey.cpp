/*
 * Walks the tree to be moved once, before anything is written, filling one MovedItem per item with
 * its statx status and refusing early anything the later copy or removal could not handle.
 * survey_item checks the item's own folder and the item, then survey_at recurses through it. For a
 * file it checks readability and type. For a folder it takes one snapshot of the names, checks
 * that the folder may give them up, and descends into each child through the folder's descriptor.
 * The first refusal stops the walk, leaving its errno and item name in the fault, while items
 * recorded so far stay in the tree.
 */
#include "item_survey.h"

#include <file_descriptor.h>
#include <handle.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace lv {
namespace {

using Dir = Handle<DIR, closedir>;

// True only when statx reports the attribute both as supported in the mask and as set, so a
// filesystem that does not report it counts as not having it.
bool has_attribute(const struct statx &status, std::uint64_t attribute) {
    return (status.stx_attributes_mask & attribute) != 0 && (status.stx_attributes & attribute) != 0;
}

// Rebuilds a dev_t from statx's split major and minor numbers, so it compares with the volume
// taken from the root item.
dev_t device_of(const struct statx &status) { return makedev(status.stx_dev_major, status.stx_dev_minor); }

void record(const char *name, const struct statx &status, MovedItem &item) {
    item.name = name;
    item.mode = status.stx_mode;
    item.owner = status.stx_uid;
    item.group = status.stx_gid;
    item.device = device_of(status);
    item.inode = status.stx_ino;
    item.links = status.stx_nlink;
    item.size = static_cast<off_t>(status.stx_size);
    item.accessed = {static_cast<time_t>(status.stx_atime.tv_sec), status.stx_atime.tv_nsec};
    item.modified = {static_cast<time_t>(status.stx_mtime.tv_sec), status.stx_mtime.tv_nsec};
}

// The names in a folder, read once: what arrives later is not part of the move.
bool list_names(int folder_fd, std::vector<std::string> &names, int *code) {
    // fdopendir takes over its descriptor and closedir closes it, so a duplicate is handed over
    // and folder_fd stays open for the caller.
    const int copy = dup(folder_fd);
    if (copy < 0) return (*code = errno), false;
    Dir folder(fdopendir(copy));
    if (!folder) {
        *code = errno;
        // When fdopendir fails nothing owns the duplicate yet, so it is closed here.
        close(copy);
        return false;
    }
    // readdir returns null both at the end and on error; errno is cleared before each call, so a
    // nonzero value afterwards means a failed read.
    errno = 0;
    while (const dirent *entry = readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    *code = errno;
    return errno == 0;
}

// Whether the item itself can be carried to another volume and read for it.
bool check_leaf(int folder_fd, const char *name, const struct statx &status, MoveFault *fault) {
    switch (status.stx_mode & S_IFMT) {
    case S_IFREG:
        // AT_EACCESS checks with the effective ids, and the file must be readable for its content
        // to be copied.
        if (faccessat(folder_fd, name, R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) return fail_at(fault, errno, name);
        return true;
    case S_IFLNK:
    case S_IFIFO: return true;
    default: return fail_at(fault, EOPNOTSUPP, name);  // sockets and device nodes stay on their volume
    }
}

bool survey_at(int folder_fd, const char *name, const struct statx &status, dev_t volume, MovedItem &item,
               MoveFault *fault) {
    // The item is recorded before any check, so even a refused item carries its status in the
    // tree.
    record(name, status, item);
    if (!item.is_folder()) return check_leaf(folder_fd, name, status, fault);

    // O_NOFOLLOW makes the open fail if the name has become a link since its statx, so the walk
    // never follows a link out of the tree.
    FileDescriptor folder(openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return fail_at(fault, errno, name);
    std::vector<std::string> names;
    int code = 0;
    if (!list_names(folder.get(), names, &code)) return fail_at(fault, code, name);
    // An empty folder has no children to give up, so its own write and search permission is not
    // checked; taking the folder itself out is judged by its parent's checks.
    if (names.empty()) return true;
    if (const int refusal = folder_refusal(folder_fd, name, status)) return fail_at(fault, refusal, name);

    // The number of names is known, so the vector is sized once instead of growing while children
    // are added.
    item.children.reserve(names.size());
    for (const std::string &child_name : names) {
        struct statx child;
        if (!status_of(folder.get(), child_name.c_str(), child)) {
            if (errno == ENOENT) continue;  // gone already: nothing to carry
            return fail_at(fault, errno, child_name.c_str());
        }
        // A child on another device or marked as a mount root is a mounted volume inside the tree,
        // and the mount_point kind makes the message say so. Example: a volume mounted at
        // tree/media gives EBUSY at "media".
        if (has_attribute(child, STATX_ATTR_MOUNT_ROOT) || device_of(child) != volume) {
            fail_at(fault, EBUSY, child_name.c_str());
            if (fault) fault->kind = MoveFault::Kind::mount_point;
            return false;
        }
        // Judged against this folder's status, since taking a child out depends on the folder's
        // sticky bit and owner.
        if (const int refusal = item_refusal(status, child)) return fail_at(fault, refusal, child_name.c_str());
        item.children.emplace_back();
        // Each level opens its children relative to its own descriptor, so recursion depth follows
        // tree depth.
        if (!survey_at(folder.get(), child_name.c_str(), child, volume, item.children.back(), fault)) return false;
    }
    return true;
}

}  // namespace

// AT_NO_AUTOMOUNT keeps an automount point from being triggered, so it shows as the mount point it
// is.
bool status_of(int at, const char *name, struct statx &status) {
    return statx(at, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &status) == 0;
}

int folder_refusal(int at, const char *name, const struct statx &folder) {
    // Taking an entry out needs write and search permission on the folder; the failing faccessat
    // leaves EACCES or EROFS in errno.
    if (faccessat(at, name, W_OK | X_OK, AT_EACCESS) != 0) return errno;
    if (has_attribute(folder, STATX_ATTR_IMMUTABLE) || has_attribute(folder, STATX_ATTR_APPEND)) return EPERM;
    return 0;
}

int item_refusal(const struct statx &folder, const struct statx &item) {
    if (has_attribute(item, STATX_ATTR_IMMUTABLE) || has_attribute(item, STATX_ATTR_APPEND)) return EPERM;
    // In a sticky folder only the item's owner, the folder's owner (or the superuser) may.
    const uid_t user = geteuid();
    // Example: effective user 1000, item owner 1001, folder owner 0, sticky bit set: EPERM. The
    // same item owned by 1000 passes.
    if ((folder.stx_mode & S_ISVTX) && user != 0 && user != item.stx_uid && user != folder.stx_uid) return EPERM;
    return 0;
}

bool survey_item(int folder_fd, const std::string &folder_path, const std::string &folder_name, const char *name,
                 MovedItem &root, MoveFault *fault) {
    struct statx status, folder;
    // A missing item is reported with an empty name, which a MoveFault reads as the moved item
    // itself.
    if (!status_of(folder_fd, name, status)) return fail_at(fault, errno, errno == ENOENT ? "" : name);
    if (has_attribute(status, STATX_ATTR_MOUNT_ROOT)) return fail_at(fault, EBUSY, name);
    // The folder's status comes from its descriptor through AT_EMPTY_PATH. Its permission is
    // checked through its path, since folder_refusal takes a name.
    if (statx(folder_fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &folder) != 0) return fail_at(fault, errno, name);
    if (const int refusal = folder_refusal(AT_FDCWD, folder_path.c_str(), folder))
        return fail_at(fault, refusal, folder_name.c_str());
    if (const int refusal = item_refusal(folder, status)) return fail_at(fault, refusal, name);
    // The item's own device becomes the volume every descendant must share.
    return survey_at(folder_fd, name, status, device_of(status), root, fault);
}

}  // namespace lv
