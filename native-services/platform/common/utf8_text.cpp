#include "utf8_text.h"

#include <glib.h>

namespace lv {

bool is_utf8(const void *bytes, std::size_t count) {
    const char *next = static_cast<const char *>(bytes);
    const char *const end = next + count;
    while (next < end) {
        const char *stop = nullptr;
        if (g_utf8_validate_len(next, static_cast<gsize>(end - next), &stop)) return true;
        if (*stop != '\0') return false;
        next = stop + 1;  // the validator stopped at a NUL byte: valid, and the text goes on
    }
    return true;
}

}  // namespace lv
