// Owning handles for the script engine's reference-counted objects, and the ways this program
// makes and reads the engine's strings.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <string_view>

#include "handle.h"

namespace pages {

using js_string = lv::Handle<OpaqueJSString, JSStringRelease>;
using js_context = lv::Handle<OpaqueJSContext, JSGlobalContextRelease>;

// An engine string holding the NUL-terminated UTF-8 text `utf8`.
inline js_string make_js_string(const char *utf8) { return js_string(JSStringCreateWithUTF8CString(utf8)); }

// An engine string holding `length` UTF-16 code units.
inline js_string make_js_string(const char16_t *units, size_t length) {
    return js_string(JSStringCreateWithCharacters(reinterpret_cast<const JSChar *>(units), length));
}

// The UTF-16 code units of `text`, owned by it.
inline std::u16string_view js_units(const js_string &text) {
    return {reinterpret_cast<const char16_t *>(JSStringGetCharactersPtr(text.get())), JSStringGetLength(text.get())};
}

}  // namespace pages
