#include "replaced_file.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::desktop {
namespace {

constexpr int max_link_hops = 40;  // the kernel's own bound before ELOOP
constexpr std::size_t copy_chunk = std::size_t{1} << 20;

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string folder_of(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool read_link(const std::string &path, std::size_t size_hint, std::string &target) {
    std::string buffer(size_hint + 1, '\0');  // /proc's links report a size of 0
    for (;;) {
        const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) return false;
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            target = std::move(buffer);
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

struct Target {
    std::string path;
    bool exists = false;
    struct stat info {};
};

// Follows the symbolic links at `path` to the file they lead to, which need not exist yet.
// 0, or the errno that ends the look-up: lstat never opens anything, so a pipe cannot block it.
int find_target(const std::string &path, Target &target) {
    std::string current = path;
    for (int hop = 0; hop <= max_link_hops; ++hop) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT) return errno;
            target = {current, false, {}};
            return 0;
        }
        if (!S_ISLNK(info.st_mode)) {
            if (S_ISDIR(info.st_mode)) return EISDIR;
            if (!S_ISREG(info.st_mode)) return EINVAL;
            target = {current, true, info};
            return 0;
        }
        std::string link;
        if (!read_link(current, static_cast<std::size_t>(info.st_size), link)) return errno;
        if (link.empty()) return ENOENT;
        current = link.front() == '/' ? link : folder_of(current) + "/" + link;
    }
    return ELOOP;
}

std::string staging_name(const std::string &folder) {
    std::uint64_t token = 0;
    if (getrandom(&token, sizeof token, 0) != static_cast<ssize_t>(sizeof token))
        token = static_cast<std::uint64_t>(getpid()) ^ reinterpret_cast<std::uintptr_t>(&token);
    char name[40];
    std::snprintf(name, sizeof name, "/.lumivane-%016" PRIx64 ".tmp", token);
    return folder + name;
}

// A new file in `folder` with 0666 less the umask (the kernel applies it, and a default ACL).
int open_named(const std::string &folder, std::string &name) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        name = staging_name(folder);
        const int descriptor = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
}

// An unnamed file, which vanishes by itself should the process end while writing, where the
// file system has them and /proc can give it a name later; else a named one.
int open_staging(const std::string &folder, std::string &name, bool &unnamed) {
    unnamed = false;
    if (access("/proc/self/fd", X_OK) == 0) {
        const int descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            unnamed = true;
            return descriptor;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    }
    return open_named(folder, name);
}

// A file of our own in the temporary folder, for bytes that are copied over the target.
int open_scratch() {
    const char *configured = getenv("TMPDIR");
    const std::string folder = configured && configured[0] == '/' ? configured : "/tmp";
    std::string name;
    bool unnamed = false;
    const int descriptor = open_staging(folder, name, unnamed);
    if (descriptor >= 0 && !unnamed) unlink(name.c_str());
    return descriptor;
}

// Gives the staging file the old file's owner, group and permission bits (less set-ID bits,
// which the kernel too clears when a file is written); false when the owner or group cannot
// be given.
bool take_identity(int descriptor, const struct stat &old) {
    struct stat own {};
    if (fstat(descriptor, &own) != 0) return false;
    if (own.st_uid != old.st_uid || own.st_gid != old.st_gid) {
        const uid_t owner = own.st_uid != old.st_uid ? old.st_uid : static_cast<uid_t>(-1);
        const gid_t group = own.st_gid != old.st_gid ? old.st_gid : static_cast<gid_t>(-1);
        if (fchown(descriptor, owner, group) != 0) return false;
    }
    return fchmod(descriptor, old.st_mode & 01777) == 0;
}

// Copies the whole of `from` over the start of `to`; false with errno set.
bool copy_contents(int from, int to) {
    const std::unique_ptr<char[]> buffer(new char[copy_chunk]);
    for (off_t offset = 0;;) {
        const ssize_t got = pread(from, buffer.get(), copy_chunk, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = pwrite(to, buffer.get() + done, static_cast<std::size_t>(got - done), offset + done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                if (put == 0) errno = ENOSPC;
                return false;
            }
            done += put;
        }
        offset += got;
    }
}

void sync_folder(const std::string &folder) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    fsync(descriptor);  // best effort: the rename itself has already happened
    close(descriptor);
}

}  // namespace

ReplacedFile::ReplacedFile(const char *path) {
    const std::string given = path ? path : "";
    // A path that names a folder ("x/") has no file name to put the bytes at.
    if (given.empty() || given.back() == '/') {
        fail(given.empty() ? ENOENT : EISDIR);
        return;
    }
    Target target;
    if (const int code = find_target(given, target)) {
        fail(code);
        return;
    }
    target_ = target.path;
    folder_ = folder_of(target_);
    target_exists_ = target.exists;
    // Renaming onto one name of a file with several would part it from the others.
    in_place_ = target.exists && target.info.st_nlink > 1;
    staging_ = open_staging(folder_, staging_path_, unnamed_);
    if (staging_ < 0 && target.exists && (errno == EACCES || errno == EPERM)) {
        // The folder takes no new file; the file itself may still be writable.
        staging_ = open_scratch();
        unnamed_ = true;
        in_place_ = true;
    }
    if (staging_ < 0) {
        fail(errno);
        return;
    }
    if (target.exists && !in_place_ && !take_identity(staging_, target.info)) in_place_ = true;
    // Fails now rather than after the caller has produced all its bytes.
    if (in_place_ && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) fail(errno);
}

ReplacedFile::~ReplacedFile() {
    if (staging_ >= 0) close(staging_);
    if (!staging_path_.empty()) unlink(staging_path_.c_str());
}

bool ReplacedFile::fail(int error) {
    if (!error_) error_ = error ? error : EIO;
    failed_ = true;
    return false;
}

bool ReplacedFile::write(const void *bytes, std::size_t count) {
    if (!is_open() || failed_) return false;
    const char *next = static_cast<const char *>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(staging_, next, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return fail(written < 0 ? errno : ENOSPC);
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool ReplacedFile::commit() {
    if (!is_open() || failed_) return fail(EIO);
    if (in_place_) return commit_in_place();  // the copy is what gets flushed
    if (fsync(staging_) != 0) return fail(errno);
    return commit_by_rename();
}

bool ReplacedFile::commit_by_rename() {
    if (unnamed_) {
        char own_path[64];
        std::snprintf(own_path, sizeof own_path, "/proc/self/fd/%d", staging_);
        int linked = -1;
        for (int attempt = 0; attempt < 8 && linked != 0; ++attempt) {
            staging_path_ = staging_name(folder_);
            linked = linkat(AT_FDCWD, own_path, AT_FDCWD, staging_path_.c_str(), AT_SYMLINK_FOLLOW);
            if (linked != 0 && errno != EEXIST) break;
        }
        if (linked != 0) {
            staging_path_.clear();
            return fail(errno);
        }
        unnamed_ = false;
    }
    const int descriptor = staging_;
    staging_ = -1;
    if (close(descriptor) != 0) return fail(errno);
    if (std::rename(staging_path_.c_str(), target_.c_str()) != 0) return fail(errno);
    staging_path_.clear();
    sync_folder(folder_);
    return true;
}

bool ReplacedFile::commit_in_place() {
    const off_t size = lseek(staging_, 0, SEEK_END);
    if (size < 0) return fail(errno);
    // Non-blocking and checked after opening: the path may have changed since the look-up.
    const int out = open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (out < 0) return fail(errno);
    struct stat info {};
    bool done = fstat(out, &info) == 0 && S_ISREG(info.st_mode);
    if (!done) errno = EINVAL;
    // The space first, so that a full disk leaves the old content whole.
    if (done && size > 0 && fallocate(out, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        done = false;
    done = done && copy_contents(staging_, out) && ftruncate(out, size) == 0 && fsync(out) == 0;
    const int error = errno;
    if (close(out) != 0 && done) return fail(errno);
    return done || fail(error);
}

bool replace_file(const char *path, const void *bytes, std::size_t count, int *error) {
    ReplacedFile file(path);
    file.write(bytes, count);
    const bool committed = file.commit();
    if (!committed && error) *error = file.error();
    return committed;
}

}  // namespace lv::desktop
