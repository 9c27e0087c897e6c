// The edge between our C++ and the C that calls it: the host's calls into the exports, and the
// C libraries' calls back into us (signal handlers, main-context steps, GStreamer and libcurl
// callbacks, thread bodies). An exception that reaches a C frame ends the host through
// std::terminate, so every crossing runs its body through `c_boundary`, which turns any
// exception (std::bad_alloc, std::system_error from std::thread, anything) into the crossing's
// failure value. The failure path allocates nothing: it runs when memory is short.
//
//   return c_boundary(0, [&] { return move_item(source, destination); });
//   return c_boundary(0, MessageOut{generic_failure, message, capacity}, [&] { ... });
//   c_boundary([&] { seek(player, seconds); });                  // void: nothing happens
//   c_boundary_or([&] { step(); }, [&]() noexcept { end_session(); });
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace lv::desktop {

// Copies `text` into a caller's message buffer with strlcpy rules: nothing when the buffer is
// null or its capacity is not above zero, else at most capacity - 1 bytes (cut byte-wise) and
// the terminating NUL.
inline void copy_message(const char *text, char *buffer, std::int32_t capacity) noexcept {
    if (!buffer || capacity <= 0) return;
    if (!text) text = "";
    const std::size_t length = strnlen(text, static_cast<std::size_t>(capacity) - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// An export's fixed failure text and the caller's buffer it goes to.
struct MessageOut {
    const char *text;
    char *buffer;
    std::int32_t capacity;
};

template <class Body>
using BoundaryResult = std::invoke_result_t<Body &>;

// Runs `body`; when an exception leaves it, runs `on_failure` instead and gives its result.
// `on_failure` must be noexcept and must not allocate.
template <class Body, class OnFailure>
BoundaryResult<Body> c_boundary_or(Body &&body, OnFailure &&on_failure) noexcept {
    static_assert(std::is_nothrow_invocable_v<OnFailure &>, "a failure path cannot fail");
    try {
        return body();
    } catch (...) {
        return on_failure();
    }
}

// Runs `body`, or gives `failure` when an exception leaves it.
template <class Body>
BoundaryResult<Body> c_boundary(std::type_identity_t<BoundaryResult<Body>> failure, Body &&body) noexcept {
    return c_boundary_or(body, [&]() noexcept { return failure; });
}

// The same, with the failure text written into the caller's message buffer.
template <class Body>
BoundaryResult<Body> c_boundary(std::type_identity_t<BoundaryResult<Body>> failure, MessageOut message,
                                Body &&body) noexcept {
    return c_boundary_or(body, [&]() noexcept {
        copy_message(message.text, message.buffer, message.capacity);
        return failure;
    });
}

// A void export or a callback whose failure leaves nothing to undo: nothing more happens.
template <class Body>
void c_boundary(Body &&body) noexcept {
    c_boundary_or(body, []() noexcept {});
}

}  // namespace lv::desktop
