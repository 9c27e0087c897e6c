/*
 * The constructor creates a randomly named temporary file beside the target with O_EXCL. write()
 * and set_mode() act on its descriptor, and commit() flushes, closes and renames it onto the path,
 * then syncs the folder. error_ keeps the errno of the first step that failed, and failed_ makes
 * later writes and mode changes refuse. A commit after such a failure discards the temporary file
 * and reports that errno, or EIO when none was recorded.
 */
#include "atomic_file.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {
namespace {

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string folder_of(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // Example: "/x" has its slash at index 0, giving "/" rather than an empty folder name.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string temporary_name(const std::string &folder) {
    std::uint64_t token = 0;
    // When getrandom yields fewer than eight bytes, the token comes from the pid mixed with a
    // stack address, and O_EXCL still rejects a name already taken.
    if (getrandom(&token, sizeof token, 0) != static_cast<ssize_t>(sizeof token))
        token = static_cast<std::uint64_t>(getpid()) ^ reinterpret_cast<std::uintptr_t>(&token);
    char name[40];
    std::snprintf(name, sizeof name, "/.lumivane-%016" PRIx64 ".tmp", token);
    return folder + name;
}

void sync_folder(const std::string &folder) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    fsync(descriptor);  // best effort: the rename itself has already happened
    close(descriptor);
}

}  // namespace

AtomicFile::AtomicFile(const char *path) : path_(path ? path : "") {
    // A path that names a folder ("", "x/") has no file name to rename onto.
    if (path_.empty() || path_.back() == '/') {
        error_ = EISDIR;
        return;
    }
    folder_ = folder_of(path_);
    // Up to eight names are tried; only EEXIST leads to another attempt, and any other error ends
    // the loop with that errno.
    for (int attempt = 0; attempt < 8 && descriptor_ < 0; ++attempt) {
        temporary_path_ = temporary_name(folder_);
        // 0666 minus the process's umask, as for any new file the user makes.
        descriptor_ = open(temporary_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor_ < 0 && errno != EEXIST) break;
    }
    if (descriptor_ < 0) {
        error_ = errno;
        temporary_path_.clear();
    }
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::write(const void *bytes, std::size_t count) {
    if (!is_open() || failed_) return false;
    const char *next = static_cast<const char *>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(descriptor_, next, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            failed_ = true;
            // A write that returns zero sets no errno, so ENOSPC is recorded for it.
            error_ = written < 0 ? errno : ENOSPC;
            return false;
        }
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool AtomicFile::commit(PlatformError *error) {
    if (is_open() && !failed_) {
        const bool flushed = fsync(descriptor_) == 0;
        if (!flushed) error_ = errno;
        const bool closed = close(descriptor_) == 0;
        if (!closed && !error_) error_ = errno;
        descriptor_ = -1;
        // The rename runs only after both the flush and the close succeeded, so the path never
        // names a partly written file.
        if (flushed && closed && std::rename(temporary_path_.c_str(), path_.c_str()) != 0) error_ = errno;
        if (!error_) {
            temporary_path_.clear();
            sync_folder(folder_);
            return true;
        }
    }
    discard();
    return report_failure(error, error_ ? error_ : EIO);
}

bool AtomicFile::set_mode(unsigned mode) {
    if (!is_open() || failed_) return false;
    if (fchmod(descriptor_, static_cast<mode_t>(mode)) == 0) return true;
    failed_ = true;
    error_ = errno;
    return false;
}

void AtomicFile::discard() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
    // Emptying temporary_path_ after the unlink lets discard() run twice, as after a failed commit
    // and again in the destructor.
    if (!temporary_path_.empty()) unlink(temporary_path_.c_str());
    temporary_path_.clear();
}

bool write_file_atomically(const std::string &path, const void *bytes, std::size_t count, PlatformError *error) {
    AtomicFile file(path.c_str());
    file.write(bytes, count);
    return file.commit(error);
}

}  // namespace lv
