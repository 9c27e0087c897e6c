#include "utf8_text.h"

#include <glib.h>

namespace lv {

std::size_t utf8_prefix_length(const void *bytes, std::size_t count) {
    const char *const start = static_cast<const char *>(bytes);
    const char *const end = start + count;
    const char *next = start;
    while (next < end) {
        const char *stop = nullptr;
        if (g_utf8_validate_len(next, static_cast<gsize>(end - next), &stop)) return count;
        if (*stop != '\0') return static_cast<std::size_t>(stop - start);
        next = stop + 1;  // the validator stopped at a NUL byte: valid, and the text goes on
    }
    return count;
}

}  // namespace lv
