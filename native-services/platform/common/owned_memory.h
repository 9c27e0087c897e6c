// Memory handed out by the C allocator or by GLib, owned until the end of the scope and given
// back to the allocator it came from:
//
//   lv::CMemory<char> path(realpath(name, nullptr));
//   lv::GMemory<char> uri(g_filename_to_uri(path, nullptr, nullptr));
#pragma once

#include <handle.h>

#include <glib.h>

#include <cstdlib>

namespace lv {

inline void release_c_memory(void *memory) noexcept { std::free(memory); }

template <class T>
using CMemory = Handle<T, release_c_memory>;

template <class T>
using GMemory = Handle<T, g_free>;

}  // namespace lv
