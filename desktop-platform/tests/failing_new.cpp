// Global allocation functions that fail on request, preloaded (LD_PRELOAD) into a host under
// test: once armed, the Nth allocation through any form of operator new, on any thread, fails as
// it would with no memory left (std::bad_alloc thrown, or null from the nothrow forms). Every
// later one succeeds again. Memory comes from malloc and goes back to free, so that memory made
// before or after arming is released the same way.
//
//   lumivane_failing_new_arm(n)    the nth allocation from now fails; 0 only counts
//   lumivane_failing_new_disarm()  stops counting; returns the allocations counted since arming
//   lumivane_failing_new_fired()   1 when the failure happened since arming, else 0
//
// LUMIVANE_FAILING_NEW=N in the environment arms it when it is loaded.
//
// LUMIVANE_FAILING_NEW_SPARE names libraries (parts of their file names, separated by ':')
// whose own allocations never fail: libraries whose threads, by their design, do not survive a
// failed allocation (x265's encoder threads), as GLib's allocator aborts by its design. The
// failure then falls on the next allocation made elsewhere.
#include <dlfcn.h>
#include <string.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> armed{false};
std::atomic<long> counted{0};
std::atomic<long> failing_at{0};  // 0: none fails
std::atomic<bool> fired{false};

// Whether the code at `caller` belongs to a library named in LUMIVANE_FAILING_NEW_SPARE.
bool spared(const void *caller) noexcept {
    const char *names = std::getenv("LUMIVANE_FAILING_NEW_SPARE");
    Dl_info info;
    if (!names || !*names || !dladdr(caller, &info) || !info.dli_fname) return false;
    const std::size_t file_length = strlen(info.dli_fname);
    for (const char *name = names; *name;) {
        const char *end = strchrnul(name, ':');
        if (end > name && memmem(info.dli_fname, file_length, name, static_cast<std::size_t>(end - name))) return true;
        name = *end ? end + 1 : end;
    }
    return false;
}

// Whether this allocation, made by the code at `caller`, is the one that fails.
bool fails_now(const void *caller) noexcept {
    if (!armed.load(std::memory_order_acquire)) return false;
    const long number = counted.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (number != failing_at.load(std::memory_order_acquire)) return false;
    if (spared(caller)) {
        long expected = number;
        failing_at.compare_exchange_strong(expected, number + 1);
        return false;
    }
    fired.store(true, std::memory_order_release);
    return true;
}

void *obtain(std::size_t size, std::size_t alignment) noexcept {
    if (size == 0) size = 1;  // every allocation is a distinct object
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    void *memory = nullptr;
    return posix_memalign(&memory, alignment, size) == 0 ? memory : nullptr;
}

// The throwing forms. Memory that really runs out gives the new-handler its say, as the
// standard allocator does.
void *allocate_or_throw(std::size_t size, std::size_t alignment, const void *caller) {
    if (fails_now(caller)) throw std::bad_alloc();
    for (;;) {
        if (void *memory = obtain(size, alignment)) return memory;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void *allocate(std::size_t size, std::size_t alignment, const void *caller) noexcept {
    return fails_now(caller) ? nullptr : obtain(size, alignment);
}

struct ArmFromEnvironment {
    ArmFromEnvironment() {
        if (const char *value = std::getenv("LUMIVANE_FAILING_NEW")) {
            failing_at = std::atol(value);
            armed = true;
        }
    }
} arm_from_environment;

}  // namespace

extern "C" {

void lumivane_failing_new_arm(long n) {
    armed.store(false);
    counted.store(0);
    fired.store(false);
    failing_at.store(n);
    armed.store(true, std::memory_order_release);
}

long lumivane_failing_new_disarm(void) {
    armed.store(false, std::memory_order_release);
    return counted.load();
}

int lumivane_failing_new_fired(void) { return fired.load() ? 1 : 0; }

}  // extern "C"

// The code that asked for the memory.
#define CALLER __builtin_return_address(0)

void *operator new(std::size_t size) { return allocate_or_throw(size, 0, CALLER); }
void *operator new[](std::size_t size) { return allocate_or_throw(size, 0, CALLER); }
void *operator new(std::size_t size, std::align_val_t alignment) {
    return allocate_or_throw(size, static_cast<std::size_t>(alignment), CALLER);
}
void *operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_or_throw(size, static_cast<std::size_t>(alignment), CALLER);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocate(size, 0, CALLER); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return allocate(size, 0, CALLER); }
void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment), CALLER);
}
void *operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment), CALLER);
}

void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete[](void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void *memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void *memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void *memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void *memory, const std::nothrow_t &) noexcept { std::free(memory); }
void operator delete[](void *memory, const std::nothrow_t &) noexcept { std::free(memory); }
void operator delete(void *memory, std::align_val_t, const std::nothrow_t &) noexcept { std::free(memory); }
void operator delete[](void *memory, std::align_val_t, const std::nothrow_t &) noexcept { std::free(memory); }
