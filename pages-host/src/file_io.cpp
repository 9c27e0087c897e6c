/*
 * Reads a whole file into a string under a byte cap, with a small owner type closing the
 * descriptor on every return. Regular files whose stated size exceeds the cap are refused before
 * reading. Everything else is read into a buffer that grows but never passes max_bytes + 1 bytes,
 * so one byte past the cap marks the input as too large.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace pages {

namespace {

// Owns a file descriptor.
struct unique_fd {
    int fd = -1;
    explicit unique_fd(int value) : fd(value) {}
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;
    ~unique_fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

read_result read_file_capped(const char *path, size_t max_bytes, std::string &out) {
    out.clear();
    unique_fd file(::open(path, O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return read_result::unreadable;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || S_ISDIR(info.st_mode)) return read_result::unreadable;
    if (S_ISREG(info.st_mode) && static_cast<unsigned long long>(info.st_size) > max_bytes)
        return read_result::too_large;
    try {
        // The size is only a hint: the file may change while it is read.
        size_t capacity = S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) + 1 : 65536;
        // The extra byte lets the final zero-length read happen without a resize when the size was
        // right.
        out.resize(capacity);
        size_t filled = 0;
        for (;;) {
            if (filled == out.size()) {
                if (out.size() > max_bytes) return read_result::too_large;
                // Doubling is clamped to max_bytes + 1: with max_bytes 100000, a full 65536 buffer
                // grows to 100001, and filling that returns too_large.
                out.resize(out.size() * 2 > max_bytes + 1 ? max_bytes + 1 : out.size() * 2);
            }
            const ssize_t got = ::read(file.fd, out.data() + filled, out.size() - filled);
            if (got < 0) {
                // A read interrupted by a signal is retried.
                if (errno == EINTR) continue;
                return read_result::unreadable;
            }
            if (got == 0) break;
            filled += static_cast<size_t>(got);
            if (filled > max_bytes) return read_result::too_large;
        }
        out.resize(filled);
    } catch (const std::bad_alloc &) {
        // A buffer that cannot be allocated is reported like an unreadable file.
        return read_result::unreadable;
    }
    return read_result::ok;
}

}  // namespace pages
