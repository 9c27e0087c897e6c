// The contents of a file and the extended attributes of an item, copied between volumes as mv
// copies them: data only where the file has data (its holes stay holes), moved by the kernel
// where it can; the extended attributes (user.*, ACLs, ...) that the other side takes.
#pragma once

#include <sys/types.h>

#include <vector>

namespace lv {

class DataCopier {
public:
    // Copies the first `size` bytes of `from` into the empty file `to`, whose size becomes
    // `size`. False with the errno in `code`.
    bool copy(int from, int to, off_t size, int *code);

private:
    bool copy_range(int from, int to, off_t offset, off_t length, int *code);

    // copy_file_range lets the file system copy (or share) the bytes, but most pairs of
    // different file systems refuse it; sendfile still moves them inside the kernel; reads and
    // writes are the last resort. The first that works between the two volumes is kept.
    enum class Way { kernel_copy, send, read_write };
    Way way_ = Way::kernel_copy;
    std::vector<char> buffer_;
};

// Copies the extended attributes of `from` to `to`; those `to` refuses are left out, as mv
// leaves them.
void copy_extended_attributes(int from, int to);

}  // namespace lv
