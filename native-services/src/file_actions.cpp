// Moving items and canonical paths.
#include "lumivane_image.h"
#include "message_buffer.h"

#include "c_boundary.h"
#include "common/owned_memory.h"
#include "files/move_item.h"

#include <cstdlib>
#include <cstring>

namespace {

// 1, or 0 with the reason in the caller's buffer.
int32_t move_with_reason(const char *source, const char *destination, char *message, int32_t capacity) {
    // Null paths fail before move_item is called; with no error to pass, lv_action_error writes
    // the generic failure text into the caller's buffer.
    if (!source || !destination) {
        lv_action_error(nullptr, message, capacity);
        return 0;
    }
    lv::PlatformError error;
    if (lv::move_item(source, destination, &error)) return 1;
    lv_action_error(&error, message, capacity);
    return 0;
}

int32_t canonical_path(const char *path, char *output, int32_t capacity) {
    if (!path || !output || capacity <= 0) return 0;
    // realpath with a null buffer allocates the resolved path, held here until return; it yields
    // null when a component is missing or cannot be resolved, and the output is then left
    // untouched.
    const lv::CMemory<char> resolved(realpath(path, nullptr));
    if (!resolved) return 0;
    const size_t length = std::strlen(resolved.get());
    // The terminating NUL needs room too: with capacity 10, "/home/abc" (9 bytes) is copied, while
    // a 10-byte path fails.
    if (length >= static_cast<size_t>(capacity)) return 0;  // all or nothing
    std::memcpy(output, resolved.get(), length + 1);
    return 1;
}

}  // namespace

extern "C" LV_EXPORT int32_t lv_move_item(const char *source, const char *destination, char *message,
                                          int32_t capacity) {
    // If the call throws, the boundary returns 0 and writes the generic failure text into the
    // caller's buffer.
    return lv::desktop::c_boundary(0, lv_action_failed(message, capacity),
                                   [&] { return move_with_reason(source, destination, message, capacity); });
}

extern "C" LV_EXPORT int32_t lv_canonical_path(const char *path, char *output, int32_t capacity) {
    return lv::desktop::c_boundary(0, [&] { return canonical_path(path, output, capacity); });
}
