#include "item_copy.h"

#include "file_data.h"

#include <file_descriptor.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lv {
namespace {

// One pass over the tree: forward, the source's items to the destination; back, the removed
// items from their copies to the source.
struct CopyPass {
    bool back = false;
    int top = -1;                                                 // the folder holding the root on the side written to
    std::string path;                                             // the current item's path from `top`
    std::map<std::pair<dev_t, ino_t>, std::string> first_copies;  // hard links: each file's first copy, from `top`
    DataCopier data;
    MoveFault *fault = nullptr;

    // A failure to read the side copied from, or to write the side copied to. Messages name the
    // source's item, or the folder the user moves into.
    bool reading_failed(int code, const MovedItem &item) { return failed(code, item, !back); }
    bool writing_failed(int code, const MovedItem &item) { return failed(code, item, back); }
    bool failed(int code, const MovedItem &item, bool at_source) {
        fail_at(fault, code, at_source ? item.name.c_str() : "");
        if (fault) fault->at_destination = !at_source;
        return false;
    }
};

bool is_writing_error(int code) { return code == ENOSPC || code == EDQUOT || code == EROFS || code == EFBIG; }

// Forward, whether what is at the source now is the file the survey found.
bool same_file(const struct stat &now, const MovedItem &item) {
    return S_ISREG(now.st_mode) && now.st_dev == item.device && now.st_ino == item.inode && now.st_size == item.size &&
           now.st_mtim.tv_sec == item.modified.tv_sec && now.st_mtim.tv_nsec == item.modified.tv_nsec;
}

bool same_item(const struct stat &now, const MovedItem &item) {
    return (now.st_mode & S_IFMT) == (item.mode & S_IFMT) && now.st_dev == item.device && now.st_ino == item.inode;
}

// A new item that is removed again unless the copy into it is completed.
class Unfinished {
public:
    Unfinished(int folder, const char *name, int flags) : folder_(folder), name_(name), flags_(flags) {}
    Unfinished(const Unfinished &) = delete;
    Unfinished &operator=(const Unfinished &) = delete;
    ~Unfinished() {
        if (name_) unlinkat(folder_, name_, flags_);
    }
    void finished() { name_ = nullptr; }

private:
    int folder_;
    const char *name_;
    int flags_;
};

// Owner (where the caller may give it, else the group alone, as mv does), extended attributes,
// mode and times, in this order: a change of owner clears the set-user-ID bits and the file
// capabilities that the later steps set.
bool keep_metadata(int from, int to, const MovedItem &item, int *code) {
    if (fchown(to, item.owner, item.group) != 0 && fchown(to, static_cast<uid_t>(-1), item.group) != 0) {
        // The caller's own owner and group stay.
    }
    copy_extended_attributes(from, to);
    const timespec times[2] = {item.accessed, item.modified};
    if (fchmod(to, item.mode & 07777) != 0 || futimens(to, times) != 0) {
        *code = errno;
        return false;
    }
    return true;
}

// The same for an item that is not opened: a link or a named pipe.
void keep_metadata_at(int folder, const char *name, const MovedItem &item) {
    const timespec times[2] = {item.accessed, item.modified};
    if (fchownat(folder, name, item.owner, item.group, AT_SYMLINK_NOFOLLOW) != 0) {
        // The caller's own owner stays.
    }
    if (!S_ISLNK(item.mode)) fchmodat(folder, name, item.mode & 07777, 0);
    utimensat(folder, name, times, AT_SYMLINK_NOFOLLOW);
}

void mark_copied(CopyPass &pass, MovedItem &item, ino_t copy_inode) {
    if (pass.back) return;
    item.state = ItemState::copied;
    item.copy_inode = copy_inode;
}

bool copy_entry(CopyPass &pass, int from_dir, const char *from_name, int to_dir, const char *to_name, MovedItem &item);

bool copy_file(CopyPass &pass, int from_dir, const char *from_name, int to_dir, const char *to_name, MovedItem &item) {
    FileDescriptor from(openat(from_dir, from_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!from) {
        if (pass.back) return pass.reading_failed(errno, item);
        if (errno == ENOENT) return item.state = ItemState::gone, true;
        if (errno == ELOOP || errno == ENXIO) return item.state = ItemState::changed, true;  // replaced
        return pass.reading_failed(errno, item);
    }
    const std::pair<dev_t, ino_t> identity(item.device, item.inode);
    if (item.links > 1) {
        if (auto first = pass.first_copies.find(identity); first != pass.first_copies.end()) {
            if (linkat(pass.top, first->second.c_str(), to_dir, to_name, 0) == 0) {
                struct stat made;
                if (fstatat(to_dir, to_name, &made, AT_SYMLINK_NOFOLLOW) == 0) mark_copied(pass, item, made.st_ino);
                return true;
            }
            if (errno == EEXIST || is_writing_error(errno)) return pass.writing_failed(errno, item);
            // Otherwise (a path too long, too many links): a copy of its own.
        }
    }

    FileDescriptor to(openat(to_dir, to_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to) return pass.writing_failed(errno, item);
    Unfinished made(to_dir, to_name, 0);
    struct stat now, copy;
    int code = 0;
    if (fstat(from.get(), &now) != 0) return pass.reading_failed(errno, item);
    if (!pass.data.copy(from.get(), to.get(), now.st_size, &code))
        return is_writing_error(code) ? pass.writing_failed(code, item) : pass.reading_failed(code, item);
    if (!keep_metadata(from.get(), to.get(), item, &code) || fstat(to.get(), &copy) != 0)
        return pass.writing_failed(code ? code : errno, item);
    if (!to.close()) return pass.writing_failed(errno, item);
    // A copy stands for the source only when the source did not change while it was made.
    if (!pass.back && (fstat(from.get(), &now) != 0 || !same_file(now, item)))
        return item.state = ItemState::changed, true;
    made.finished();
    mark_copied(pass, item, copy.st_ino);
    if (item.links > 1) pass.first_copies.emplace(identity, pass.path);
    return true;
}

// Before a link or a named pipe is copied: forward, whether it is still the item surveyed.
enum class Lookup { same, skip, failed };

Lookup look_before_copy(CopyPass &pass, int from_dir, const char *from_name, MovedItem &item) {
    struct stat now;
    if (fstatat(from_dir, from_name, &now, AT_SYMLINK_NOFOLLOW) != 0) {
        if (!pass.back && errno == ENOENT) return item.state = ItemState::gone, Lookup::skip;
        pass.reading_failed(errno, item);
        return Lookup::failed;
    }
    if (!pass.back && !same_item(now, item)) return item.state = ItemState::changed, Lookup::skip;
    return Lookup::same;
}

// Forward, the copy is the item's; back, the source has it again.
bool made(CopyPass &pass, int to_dir, const char *to_name, MovedItem &item) {
    keep_metadata_at(to_dir, to_name, item);
    struct stat copy;
    if (fstatat(to_dir, to_name, &copy, AT_SYMLINK_NOFOLLOW) == 0) mark_copied(pass, item, copy.st_ino);
    return true;
}

bool copy_link(CopyPass &pass, int from_dir, const char *from_name, int to_dir, const char *to_name, MovedItem &item) {
    if (const Lookup lookup = look_before_copy(pass, from_dir, from_name, item); lookup != Lookup::same)
        return lookup == Lookup::skip;
    std::vector<char> target(static_cast<size_t>(item.size > 0 ? item.size : 255) + 1);
    for (;;) {
        const ssize_t n = readlinkat(from_dir, from_name, target.data(), target.size());
        if (n < 0) return pass.reading_failed(errno, item);
        if (static_cast<size_t>(n) < target.size()) {
            target[static_cast<size_t>(n)] = '\0';
            break;
        }
        target.resize(target.size() * 2);
    }
    if (symlinkat(target.data(), to_dir, to_name) != 0) return pass.writing_failed(errno, item);
    return made(pass, to_dir, to_name, item);
}

bool copy_pipe(CopyPass &pass, int from_dir, const char *from_name, int to_dir, const char *to_name, MovedItem &item) {
    if (const Lookup lookup = look_before_copy(pass, from_dir, from_name, item); lookup != Lookup::same)
        return lookup == Lookup::skip;
    if (mkfifoat(to_dir, to_name, 0600) != 0) return pass.writing_failed(errno, item);
    return made(pass, to_dir, to_name, item);
}

bool copy_folder(CopyPass &pass, int from_dir, const char *from_name, int to_dir, const char *to_name,
                 MovedItem &item) {
    FileDescriptor from(openat(from_dir, from_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat now;
    if (!from) {
        if (pass.back) return pass.reading_failed(errno, item);
        if (errno == ENOENT) return item.state = ItemState::gone, true;
        if (errno == ENOTDIR || errno == ELOOP) return item.state = ItemState::changed, true;
        return pass.reading_failed(errno, item);
    }
    if (fstat(from.get(), &now) != 0) return pass.reading_failed(errno, item);
    if (!pass.back && !same_item(now, item)) return item.state = ItemState::changed, true;

    // Back, a folder still at the source only gets back what was removed from it.
    const bool make = !pass.back || item.state == ItemState::removed;
    // Private until filled; its own mode and times are set once its contents are in place.
    if (make && mkdirat(to_dir, to_name, 0700) != 0) return pass.writing_failed(errno, item);
    FileDescriptor to(openat(to_dir, to_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!to || fstat(to.get(), &now) != 0) return pass.writing_failed(errno, item);
    if (make) mark_copied(pass, item, now.st_ino);
    for (MovedItem &child : item.children)
        if (!copy_entry(pass, from.get(), child.name.c_str(), to.get(), child.name.c_str(), child)) return false;
    int code = 0;
    if (make && !keep_metadata(from.get(), to.get(), item, &code)) return pass.writing_failed(code, item);
    const timespec times[2] = {item.accessed, item.modified};
    if (!make) futimens(to.get(), times);  // as it was before its items left and came back
    return true;
}

bool copy_entry(CopyPass &pass, int from_dir, const char *from_name, int to_dir, const char *to_name, MovedItem &item) {
    if (pass.back && item.state != ItemState::removed && !(item.is_folder() && item.state == ItemState::copied))
        return true;
    const size_t outer = pass.path.size();
    if (!pass.path.empty()) pass.path += '/';
    pass.path += to_name;
    bool copied = false;
    switch (item.mode & S_IFMT) {
    case S_IFDIR: copied = copy_folder(pass, from_dir, from_name, to_dir, to_name, item); break;
    case S_IFREG: copied = copy_file(pass, from_dir, from_name, to_dir, to_name, item); break;
    case S_IFLNK: copied = copy_link(pass, from_dir, from_name, to_dir, to_name, item); break;
    case S_IFIFO: copied = copy_pipe(pass, from_dir, from_name, to_dir, to_name, item); break;
    default: copied = pass.reading_failed(EOPNOTSUPP, item);
    }
    pass.path.resize(outer);
    return copied;
}

}  // namespace

bool copy_tree(int source_folder, int destination_folder, const char *destination_name, MovedItem &root,
               MoveFault *fault) {
    CopyPass pass;
    pass.top = destination_folder;
    pass.fault = fault;
    bool copied = false;
    try {
        copied = copy_entry(pass, source_folder, root.name.c_str(), destination_folder, destination_name, root);
    } catch (...) {
        take_back(destination_folder, destination_name, root);
        throw;
    }
    if (!copied) take_back(destination_folder, destination_name, root);
    return copied;
}

bool put_back(int source_folder, int destination_folder, const char *destination_name, MovedItem &root,
              MoveFault *fault) {
    CopyPass pass;
    pass.back = true;
    pass.top = source_folder;
    pass.fault = fault;
    return copy_entry(pass, destination_folder, destination_name, source_folder, root.name.c_str(), root);
}

void take_back(int destination_folder, const char *destination_name, MovedItem &item) noexcept {
    if (item.state != ItemState::copied && item.state != ItemState::removed) return;
    struct stat now;
    if (fstatat(destination_folder, destination_name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != item.copy_inode)
        return;  // not the copy that was made
    if (!item.is_folder()) {
        unlinkat(destination_folder, destination_name, 0);
        return;
    }
    FileDescriptor copy(openat(destination_folder, destination_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!copy) return;
    fchmod(copy.get(), 0700);  // its own mode may forbid taking items out
    for (MovedItem &child : item.children) take_back(copy.get(), child.name.c_str(), child);
    unlinkat(destination_folder, destination_name, AT_REMOVEDIR);
}

}  // namespace lv
