/*
 * Holds the writers' bytes in a 64 KiB array (1 << 16) and passes them to the staging file in
 * chunks. overflow and sync empty the array through drain, large writes go straight to the file,
 * and commit drains once more before the file is put in place.
 */
#include "replaced-file-buf.h"

replaced_file_buf::replaced_file_buf(const char *path) : file(path) { setp(buffer, buffer + sizeof buffer); }

bool replaced_file_buf::drain() {
    const std::ptrdiff_t pending = pptr() - pbase();
    setp(buffer, buffer + sizeof buffer);
    return pending == 0 || file.write(buffer, static_cast<size_t>(pending));
}

replaced_file_buf::int_type replaced_file_buf::overflow(int_type ch) {
    if (!drain()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

std::streamsize replaced_file_buf::xsputn(const char *bytes, std::streamsize count) {
    // Large pieces skip the buffer.
    if (count >= static_cast<std::streamsize>(sizeof buffer)) {
        // Buffered bytes go out before the large piece so the order stays as written; a failed
        // write reports 0 bytes taken.
        return drain() && file.write(bytes, static_cast<size_t>(count)) ? count : 0;
    }
    return std::streambuf::xsputn(bytes, count);
}

int replaced_file_buf::sync() { return drain() ? 0 : -1; }

bool replaced_file_buf::commit() { return drain() && file.commit(); }
