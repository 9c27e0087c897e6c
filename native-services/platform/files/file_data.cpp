/*
 * DataCopier moves a file's bytes between two descriptors. copy() walks the source's data regions
 * with SEEK_DATA and SEEK_HOLE and hands each one to copy_range(), which tries copy_file_range,
 * then sendfile, then pread and pwrite. The method reached is kept in way_, so once one is
 * refused, later ranges and copies made with the same copier start from the next method. Extended
 * attributes are copied separately, and errors there are ignored.
 */
#include "file_data.h"

#include <sys/sendfile.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lv {
namespace {

bool refused(int code) { return code == EXDEV || code == EINVAL || code == ENOSYS || code == EOPNOTSUPP; }

bool fail(int *code) {
    *code = errno;
    return false;
}

}  // namespace

bool DataCopier::copy_range(int from, int to, off_t offset, off_t length, int *code) {
    off_t in = offset, out = offset;
    while (length > 0) {
        const size_t chunk = static_cast<size_t>(std::min<off_t>(length, off_t(1) << 30));
        ssize_t n = -1;
        if (way_ == Way::kernel_copy) {
            n = copy_file_range(from, &in, to, &out, chunk, 0);
        } else if (way_ == Way::send) {
            // sendfile writes at the destination's file position, so that position is moved to
            // `out` before each call.
            if (lseek(to, out, SEEK_SET) < 0) return fail(code);
            n = sendfile(to, from, &in, chunk);
            if (n > 0) out += n;
        } else {
            if (buffer_.empty()) buffer_.resize(1 << 20);
            n = pread(from, buffer_.data(), std::min(chunk, buffer_.size()), in);
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t written = pwrite(to, buffer_.data() + done, static_cast<size_t>(n - done), out + done);
                if (written < 0 && errno != EINTR) return fail(code);
                if (written > 0) done += written;
            }
            if (n > 0) in += n, out += n;
        }
        if (n > 0) {
            length -= n;
            continue;
        }
        if (n == 0) return true;  // shorter than it was: the caller sees the change
        if (errno == EINTR) continue;
        // Only a refusal (EXDEV, EINVAL, ENOSYS, EOPNOTSUPP) moves on to the next method, which
        // resumes at the same `in` and `out`; any error from pread and pwrite is final.
        if (way_ == Way::read_write || !refused(errno)) return fail(code);
        way_ = way_ == Way::kernel_copy ? Way::send : Way::read_write;
    }
    return true;
}

bool DataCopier::copy(int from, int to, off_t size, int *code) {
    for (off_t offset = 0; offset < size;) {
        off_t data = lseek(from, offset, SEEK_DATA), hole = size;
        if (data < 0) {
            if (errno == ENXIO) break;  // nothing but a hole up to the end
            if (errno != EINVAL && errno != EOPNOTSUPP) return fail(code);
            data = offset;  // holes unknown here: all of it is data
        } else if ((hole = lseek(from, data, SEEK_HOLE)) < 0) {
            return fail(code);
        }
        if (data >= size) break;
        // Example: a 10 MiB source with data only in its first and last MiB copies [0, 1 MiB) and
        // [9 MiB, 10 MiB); the hole between them is never written.
        hole = std::min(hole, size);
        if (!copy_range(from, to, data, hole - data, code)) return false;
        offset = hole;
    }
    // The holes at the end, and a file of holes only.
    if (ftruncate(to, size) != 0) return fail(code);
    return true;
}

void copy_extended_attributes(int from, int to) {
    std::vector<char> names, value;
    ssize_t length = flistxattr(from, nullptr, 0);
    // An attribute that vanishes or cannot be read or set is skipped, and no error is reported.
    if (length <= 0) return;
    names.resize(static_cast<size_t>(length));
    length = flistxattr(from, names.data(), names.size());
    if (length <= 0) return;  // changed meanwhile: what it holds now is not known
    for (const char *name = names.data(); name < names.data() + length; name += std::strlen(name) + 1) {
        ssize_t size = fgetxattr(from, name, nullptr, 0);
        if (size < 0) continue;
        value.resize(static_cast<size_t>(size));
        size = fgetxattr(from, name, value.data(), value.size());
        if (size >= 0) fsetxattr(to, name, value.data(), static_cast<size_t>(size), 0);
    }
}

}  // namespace lv
