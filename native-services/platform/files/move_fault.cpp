/*
 * Turns the errno of a failed rename into a MoveFault that names the item it is about, by looking
 * at both paths again. rename_fault splits the paths and picks a search by errno. ENOENT tells a
 * missing source from a missing destination folder. ENOTDIR, EACCES and EPERM walk the folders on
 * the way, source side first. EROFS tests which side is read-only. When nothing on the source side
 * explains the code, the destination folder's name is used.
 */
#include "move_fault.h"

#include "item_survey.h"
#include "move_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lv {
namespace {

// Built through fail_at, so every result has kind error and at_destination false.
MoveFault fault_at(int code, const std::string &item) {
    MoveFault fault;
    fail_at(&fault, code, item.c_str());
    return fault;
}

// Joins folder and name without doubling the slash at the top: {"/", "etc"} gives "/etc", and
// {"a", "b"} gives "a/b".
std::string item_path(const PathParts &parts) { return (parts.folder == "/" ? "" : parts.folder) + "/" + parts.name; }

// Whether the item itself (a link is not followed) is a folder.
bool is_folder_item(const std::string &path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Compared by device and inode after following links, so two spellings of one folder, such as "a"
// and "./a", count as the same.
bool same_folder(const std::string &one, const std::string &other) {
    struct stat first, second;
    return stat(one.c_str(), &first) == 0 && stat(other.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// stat follows links, so a link to a folder does not count; a missing path gives false.
bool exists_as_other(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool searchable(const std::string &folder) { return faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) == 0; }

bool folder_status(const std::string &folder, struct statx &status) {
    return statx(AT_FDCWD, folder.c_str(), AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &status) == 0;
}

// ENOTDIR: a folder on the way that is not a folder, or an item written with a final slash that
// is not one.
std::string not_a_folder(const PathParts &from, const PathParts &to, const std::string &source,
                         const std::string &destination) {
    // Checked in order: folders on the source way, a source written with a final slash, folders on
    // the destination way, then a final slash on the destination. Example: source "f.txt/" naming
    // a file returns "f.txt".
    for (const std::string &folder : folders_on_way(source))
        if (exists_as_other(folder)) return folder_name(folder);
    const bool source_is_folder = is_folder_item(item_path(from));
    if (from.trailing_slash && !source_is_folder) return from.name;
    for (const std::string &folder : folders_on_way(destination))
        if (exists_as_other(folder)) return folder_name(folder);
    if (to.trailing_slash && !source_is_folder) return from.name;
    return folder_name(to.folder);
}

// EACCES, EPERM: the first check that fails, source side first.
MoveFault not_permitted(int code, const PathParts &from, const PathParts &to, const std::string &source,
                        const std::string &destination) {
    // The errno left by the failed faccessat becomes the reported code for that folder.
    for (const std::string &folder : folders_on_way(source))
        if (!searchable(folder)) return fault_at(errno, folder_name(folder));
    struct statx folder, item;
    // Only when both the folder and the item can be examined; otherwise the source checks are
    // skipped and the search moves to the destination.
    if (folder_status(from.folder, folder) && status_of(AT_FDCWD, item_path(from).c_str(), item)) {
        if (const int refusal = folder_refusal(AT_FDCWD, from.folder.c_str(), folder))
            return fault_at(refusal, folder_name(from.folder));
        if (const int refusal = item_refusal(folder, item)) return fault_at(refusal, from.name);
        // A folder that moves to another folder has its ".." entry rewritten.
        if (S_ISDIR(item.stx_mode) && !same_folder(from.folder, to.folder) &&
            faccessat(AT_FDCWD, item_path(from).c_str(), W_OK, AT_EACCESS) != 0)
            return fault_at(errno, from.name);
    }
    for (const std::string &folder_on_way : folders_on_way(destination))
        if (!searchable(folder_on_way)) return fault_at(errno, folder_name(folder_on_way));
    if (folder_status(to.folder, folder))
        if (const int refusal = folder_refusal(AT_FDCWD, to.folder.c_str(), folder))
            return fault_at(refusal, folder_name(to.folder));
    // When no check fails, the original code is kept and the destination folder is named.
    return fault_at(code, folder_name(to.folder));
}

}  // namespace

MoveFault rename_fault(int code, const std::string &source, const std::string &destination) {
    const PathParts from = split_path(source), to = split_path(destination);
    switch (code) {
    case ENOENT: {
        struct stat status;
        // A source that lstat cannot find is the moved item itself, reported with an empty name;
        // otherwise a folder on the destination side is missing.
        if (lstat(item_path(from).c_str(), &status) != 0) return fault_at(ENOENT, "");  // the item itself
        return fault_at(ENOENT, folder_name(to.folder));
    }
    case ENOTDIR: return fault_at(ENOTDIR, not_a_folder(from, to, source, destination));
    case EACCES:
    case EPERM: return not_permitted(code, from, to, source, destination);
    case EROFS:
        // A folder on a read-only volume gives EROFS for W_OK, which puts the fault on the source
        // side; any other result leaves it with the destination.
        if (faccessat(AT_FDCWD, from.folder.c_str(), W_OK, AT_EACCESS) != 0 && errno == EROFS)
            return fault_at(EROFS, folder_name(from.folder));
        return fault_at(EROFS, folder_name(to.folder));
    default: return fault_at(code, folder_name(to.folder));
    }
}

}  // namespace lv
