/*
 * Copies a file-system item with everything under it, and removes one, working through folder
 * descriptors and names with the *at calls rather than full paths. copy_item starts copy_at from
 * the current directory. copy_at looks at the item without following links and hands it to the
 * copier for its kind; copy_folder reads a folder's names up front with list_names and calls
 * copy_at again for each one. Every copier sets the `created` flag it was given as soon as its
 * item exists, and copy_item uses that flag to decide whether to remove the destination after a
 * failure. remove_at deletes depth first, emptying a folder before removing it.
 */
#include "file_tree.h"

#include <handle.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace lv {
namespace {

// A file descriptor closed on every path.
class Fd {
public:
    // Owns the descriptor; -1 means there is nothing to close.
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    // Hands the descriptor over without closing it, so that the caller can close it and check the
    // result, which the destructor ignores.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

using Dir = Handle<DIR, closedir>;

// The names in a folder, read up front so that the folder may change while we work on them.
bool list_names(int dir_fd, std::vector<std::string> &names, PlatformError *error) {
    // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
    // duplicate and dir_fd stays open for the caller.
    int copy = dup(dir_fd);
    if (copy < 0) return report_failure(error, errno);
    Dir dir(fdopendir(copy));
    if (!dir) {
        const int code = errno;
        // The duplicate is still ours to close only when fdopendir failed.
        close(copy);
        return report_failure(error, code);
    }
    // A duplicate shares its read position with dir_fd, so the listing starts from the beginning
    // whatever was read through dir_fd before.
    rewinddir(dir.get());
    // readdir returns null both at the end and on an error; only errno, cleared before each call,
    // tells the two apart.
    errno = 0;
    while (dirent *entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
        errno = 0;
    }
    // A nonzero errno here is the read error that ended the listing.
    return errno == 0 || report_failure(error, errno);
}

enum class CopyWay { kernel_copy, send, read_write };

// These errors mean that a way of copying is not available between these two files, not that the
// data failed. Only they move copy_data on to the next way.
bool refused(int code) { return code == EXDEV || code == EINVAL || code == ENOSYS || code == EOPNOTSUPP; }

// Copies from the current offset of `from` to its end. The kernel ways take at most 1 << 30 bytes
// per call and the buffer 1 << 20. Null offsets make both calls advance the descriptors' own
// offsets. For example, if copy_file_range refuses the pair with EXDEV on its first call, sendfile
// takes over at offset 0.
bool copy_data(int from, int to, PlatformError *error) {
    // copy_file_range lets the file system copy (or share) the bytes, but most pairs of
    // different file systems refuse it; sendfile still moves them inside the kernel; plain
    // reads and writes are the last resort. Each goes on at the offsets where the last stopped.
    CopyWay way = CopyWay::kernel_copy;
    std::vector<char> buffer;
    for (;;) {
        ssize_t n = 0;
        if (way == CopyWay::kernel_copy) n = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        else if (way == CopyWay::send) n = sendfile(to, from, nullptr, 1 << 30);
        else {
            // The buffer is allocated only once the read-and-write way is reached, and is then
            // reused.
            if (buffer.empty()) buffer.resize(1 << 20);
            n = read(from, buffer.data(), buffer.size());
            // Writes may be partial, so the loop goes on until all n bytes that were read are
            // written, retrying on EINTR.
            for (ssize_t done = 0; n > 0 && done < n;) {
                ssize_t w = write(to, buffer.data() + done, static_cast<size_t>(n - done));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    return report_failure(error, errno);
                }
                done += w;
            }
        }
        // A positive count means more data may follow; zero means the end of the source, and the
        // copy is complete.
        if (n > 0) continue;
        if (n == 0) return true;
        if (errno == EINTR) continue;
        // A refusal from the last way, or any other error from any way, ends the copy with that
        // errno.
        if (way == CopyWay::read_write || !refused(errno)) return report_failure(error, errno);
        way = way == CopyWay::kernel_copy ? CopyWay::send : CopyWay::read_write;
    }
}

// Sets access and modification times from the source's stat, for items that are not opened; the
// result of utimensat is not checked.
void keep_times(int dir_fd, const char *name, const struct stat &st, int flags) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(dir_fd, name, times, flags);
}

bool copy_at(int src_dir, const char *src_name, int dst_dir, const char *dst_name, bool *created,
             PlatformError *error);

bool copy_file(int src_dir, const char *src_name, const struct stat &st, int dst_dir, const char *dst_name,
               bool *created, PlatformError *error) {
    // O_NOFOLLOW makes the open fail if the name has become a symbolic link since it was examined.
    Fd from(openat(src_dir, src_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (from.get() < 0) return report_failure(error, errno);
    // O_EXCL keeps an existing item from being overwritten, and 0600 keeps the new file private
    // until its own mode is set after the data.
    Fd to(openat(dst_dir, dst_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (to.get() < 0) return report_failure(error, errno);
    *created = true;
    bool copied = copy_data(from.get(), to.get(), error);
    // Each step runs only if the ones before it succeeded, so the errno kept is that of the first
    // failure.
    if (copied && fchmod(to.get(), st.st_mode & 07777) != 0) copied = report_failure(error, errno);
    if (copied) {
        // Times are set after the last write, since writing would change the modification time.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        if (futimens(to.get(), times) != 0) copied = report_failure(error, errno);
    }
    // The result of close is checked because a write error may only show up at close; an earlier
    // failure's errno is kept.
    if (close(to.release()) != 0 && copied) copied = report_failure(error, errno);
    return copied;
}

bool copy_link(int src_dir, const char *src_name, const struct stat &st, int dst_dir, const char *dst_name,
               bool *created, PlatformError *error) {
    // A link's st_size is the length of its target, and 255 is used when it reports zero. The
    // extra byte tells a complete read from a cut-off one: for a 3-byte target the buffer holds 4,
    // readlinkat returns 3 and the terminator goes at index 3. A result that fills the buffer
    // doubles it and reads again.
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    for (;;) {
        ssize_t n = readlinkat(src_dir, src_name, target.data(), target.size());
        if (n < 0) return report_failure(error, errno);
        if (static_cast<size_t>(n) < target.size()) {
            target[static_cast<size_t>(n)] = '\0';
            break;
        }
        target.resize(target.size() * 2);  // the link changed since we looked at it
    }
    if (symlinkat(target.data(), dst_dir, dst_name) != 0) return report_failure(error, errno);
    *created = true;
    // AT_SYMLINK_NOFOLLOW sets the times of the link itself rather than of its target; links get
    // no mode.
    keep_times(dst_dir, dst_name, st, AT_SYMLINK_NOFOLLOW);
    return true;
}

bool copy_folder(int src_dir, const char *src_name, const struct stat &st, int dst_dir, const char *dst_name,
                 bool *created, PlatformError *error) {
    // The source is opened before anything is made, so a source that is not a folder fails before
    // anything is written.
    Fd from(openat(src_dir, src_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (from.get() < 0) return report_failure(error, errno);
    // Private until filled; its own mode and times are set once its contents are in place.
    if (mkdirat(dst_dir, dst_name, 0700) != 0) return report_failure(error, errno);
    *created = true;
    // The new folder is opened without following links, so its children are created inside the
    // folder just made.
    Fd to(openat(dst_dir, dst_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (to.get() < 0) return report_failure(error, errno);
    std::vector<std::string> names;
    // The first child that fails ends the copy; what was already made stays for copy_item to
    // remove.
    if (!list_names(from.get(), names, error)) return false;
    for (const std::string &name : names) {
        bool child_created = false;
        if (!copy_at(from.get(), name.c_str(), to.get(), name.c_str(), &child_created, error)) return false;
    }
    // Setting the mode after the children lets a source mode without write permission still be
    // filled. Setting the times last keeps the creation of entries from changing them.
    if (fchmod(to.get(), st.st_mode & 07777) != 0) return report_failure(error, errno);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(to.get(), times) != 0) return report_failure(error, errno);
    return true;
}

bool copy_at(int src_dir, const char *src_name, int dst_dir, const char *dst_name, bool *created,
             PlatformError *error) {
    struct stat st;
    // AT_SYMLINK_NOFOLLOW makes a link get copied as a link rather than as what it points to.
    if (fstatat(src_dir, src_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return report_failure(error, errno);
    switch (st.st_mode & S_IFMT) {
    case S_IFREG: return copy_file(src_dir, src_name, st, dst_dir, dst_name, created, error);
    case S_IFLNK: return copy_link(src_dir, src_name, st, dst_dir, dst_name, created, error);
    case S_IFDIR: return copy_folder(src_dir, src_name, st, dst_dir, dst_name, created, error);
    case S_IFIFO:
        // mkfifoat applies the process umask to this mode.
        if (mkfifoat(dst_dir, dst_name, st.st_mode & 07777) != 0) return report_failure(error, errno);
        *created = true;
        keep_times(dst_dir, dst_name, st, 0);
        return true;
    default:
        return report_failure(error, EOPNOTSUPP);  // sockets and device nodes do not travel between volumes
    }
}

// The first unlinkat handles every kind of item except a folder; the descent begins only when it
// reports a folder.
bool remove_at(int dir_fd, const char *name, PlatformError *error) {
    if (unlinkat(dir_fd, name, 0) == 0) return true;
    // Linux says EISDIR, POSIX allows EPERM.
    if (errno != EISDIR && errno != EPERM) return report_failure(error, errno);
    Fd folder(openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // ENOTDIR here means the item was not a folder after all, so the EPERM from unlinkat is the
    // error reported.
    if (folder.get() < 0) return report_failure(error, errno == ENOTDIR ? EPERM : errno);
    std::vector<std::string> names;
    if (!list_names(folder.get(), names, error)) return false;
    // Children are removed before the folder, because AT_REMOVEDIR needs the folder to be empty.
    for (const std::string &child : names)
        if (!remove_at(folder.get(), child.c_str(), error)) return false;
    if (unlinkat(dir_fd, name, AT_REMOVEDIR) != 0) return report_failure(error, errno);
    return true;
}

}  // namespace

// Relative paths are resolved from the current directory through AT_FDCWD.
bool copy_item(const std::string &source, const std::string &destination, PlatformError *error) {
    bool created = false;
    // Only what this copy made is taken away: an item that was already there stays. A copy cut
    // short by an exception (memory running out) takes back what it wrote too.
    auto take_back = [&]() noexcept {
        // Nothing was made, so whatever is at the destination, possibly an item that was already
        // there, is left alone.
        if (!created) return;
        try {
            // Removes the whole destination tree; with a null error, nothing about its own failure
            // is reported.
            remove_item(destination, nullptr);
        } catch (...) {
            // Nothing more can be done about it here.
        }
    };
    bool copied = false;
    try {
        copied = copy_at(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), &created, error);
    } catch (...) {
        take_back();
        // The exception goes on to the caller after the cleanup.
        throw;
    }
    if (!copied) take_back();
    return copied;
}

// Removal starts from the current directory; a missing path fails with the errno of unlinkat.
bool remove_item(const std::string &path, PlatformError *error) { return remove_at(AT_FDCWD, path.c_str(), error); }

}  // namespace lv
