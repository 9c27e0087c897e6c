#include "script_host.h"

#include "file_io.h"
#include "js_handles.h"
#include "natives.h"
#include "prelude.h"
#include "run_limits.h"
#include "utf.h"

#include <replaced_file.h>

namespace pages {

namespace {

// Stands in for the context's exception handler: every call into the engine hands its
// exception here, the latest one wins, and evaluation goes on.
struct exception_record {
    bool any = false;
    std::string text;
};

std::string string_form(JSContextRef ctx, JSValueRef value, JSValueRef *thrown) {
    js_string text(JSValueToStringCopy(ctx, value, thrown));
    if (!text) return {};
    const std::u16string_view units = js_units(text);
    return utf16_to_utf8(units.data(), units.size());
}

void record(JSContextRef ctx, JSValueRef exception, exception_record &record) {
    if (!exception) return;
    record.any = true;
    // An exception whose toString throws is described by what that throw says.
    JSValueRef nested = nullptr;
    record.text = string_form(ctx, exception, &nested);
    if (nested) {
        JSValueRef ignored = nullptr;
        record.text = string_form(ctx, nested, &ignored);
        if (ignored) record.text = "exception without a string form";
    }
}

void define_global(JSContextRef ctx, const char *name, JSValueRef value, exception_record &exceptions) {
    const js_string key = make_js_string(name);
    JSValueRef exception = nullptr;
    JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), key.get(), value, kJSPropertyAttributeNone, &exception);
    record(ctx, exception, exceptions);
}

void define_native(JSContextRef ctx, const char *name, JSObjectCallAsFunctionCallback body,
                   exception_record &exceptions) {
    const js_string key = make_js_string(name);
    define_global(ctx, name, JSObjectMakeFunctionWithCallback(ctx, key.get(), body), exceptions);
}

JSValueRef evaluate(JSContextRef ctx, const js_string &source, JSStringRef url, exception_record &exceptions) {
    JSValueRef exception = nullptr;
    JSValueRef result = JSEvaluateScript(ctx, source.get(), nullptr, url, 1, &exception);
    record(ctx, exception, exceptions);
    return result;
}

// The engine's own accessors of typed arrays (%TypedArray%.prototype's getters of
// @@toStringTag, buffer, byteOffset and byteLength), taken before any script runs so that
// a bundle cannot replace them. They know every kind of typed array the engine has,
// Float16Array and the BigInt arrays included, where the C API's list of kinds ends with the
// kinds it was written for.
struct typed_array_accessors {
    JSObjectRef kind = nullptr, buffer = nullptr, byte_offset = nullptr, byte_length = nullptr;
};

constexpr const char *accessors_source =
    "(()=>{const p=Object.getPrototypeOf(Int8Array.prototype);"
    "const g=k=>Object.getOwnPropertyDescriptor(p,k).get;"
    "return [g(Symbol.toStringTag),g('buffer'),g('byteOffset'),g('byteLength')];})()";

// The list is protected from the collector for the rest of the run.
typed_array_accessors take_typed_array_accessors(JSContextRef ctx) {
    typed_array_accessors accessors;
    JSValueRef exception = nullptr;
    JSValueRef list = JSEvaluateScript(ctx, make_js_string(accessors_source).get(), nullptr, nullptr, 1, &exception);
    JSObjectRef array = list && !exception ? JSValueToObject(ctx, list, &exception) : nullptr;
    if (!array || exception) return accessors;
    JSValueProtect(ctx, array);
    JSObjectRef *slots[] = {&accessors.kind, &accessors.buffer, &accessors.byte_offset, &accessors.byte_length};
    for (unsigned i = 0; i < 4; ++i) {
        JSValueRef getter = JSObjectGetPropertyAtIndex(ctx, array, i, &exception);
        if (exception || !getter || !JSValueIsObject(ctx, getter)) return typed_array_accessors{};
        *slots[i] = JSValueToObject(ctx, getter, &exception);
    }
    return accessors;
}

JSValueRef call_getter(JSContextRef ctx, JSObjectRef getter, JSObjectRef object, JSValueRef *exception) {
    return JSObjectCallAsFunction(ctx, getter, object, 0, nullptr, exception);
}

// The bytes of the typed array `result`, or false if it is not one (a DataView has a buffer
// too, but it is no typed array). These are the view's own bytes: a view into the middle of
// a larger buffer yields its own region, not the buffer's start.
bool typed_array_bytes(JSContextRef ctx, const typed_array_accessors &accessors, JSValueRef result, const void *&bytes,
                       size_t &length) {
    if (!result || !accessors.kind || !JSValueIsObject(ctx, result)) return false;
    JSValueRef exception = nullptr;
    JSObjectRef object = JSValueToObject(ctx, result, &exception);
    if (exception || !object) return false;
    // The kind's name ("Uint8Array", "Float16Array", ...) for a typed array, else undefined.
    JSValueRef kind = call_getter(ctx, accessors.kind, object, &exception);
    if (exception || !kind || !JSValueIsString(ctx, kind)) return false;
    JSValueRef buffer = call_getter(ctx, accessors.buffer, object, &exception);
    const double offset = JSValueToNumber(ctx, call_getter(ctx, accessors.byte_offset, object, &exception), &exception);
    const double size = JSValueToNumber(ctx, call_getter(ctx, accessors.byte_length, object, &exception), &exception);
    if (exception || !buffer || !JSValueIsObject(ctx, buffer) || !(size >= 0) || !(offset >= 0)) return false;
    JSObjectRef buffer_object = JSValueToObject(ctx, buffer, &exception);
    const auto *base = static_cast<const unsigned char *>(
        JSObjectGetArrayBufferBytesPtr(ctx, buffer_object, &exception));
    if (exception || !base) return false;
    bytes = base + static_cast<size_t>(offset);
    length = size > static_cast<double>(max_output_bytes) ? max_output_bytes + 1 : static_cast<size_t>(size);
    return true;
}

}  // namespace

bundle_run run_bundle(const js_string &script, const js_string &input_json, const char *script_path,
                      const char *output_path) {
    bundle_run run;
    exception_record exceptions;
    const js_context context(JSGlobalContextCreate(nullptr));
    JSContextRef ctx = context.get();
    // Bounded from here on, with the engine's own reservations already counted.
    limit_script_memory();
    const typed_array_accessors accessors = take_typed_array_accessors(ctx);

    define_native(ctx, "__atob", native_atob, exceptions);
    define_native(ctx, "__random", native_random, exceptions);

    evaluate(ctx, make_js_string(prelude_source), nullptr, exceptions);
    const js_string url = make_js_string(script_path);
    evaluate(ctx, script, url.get(), exceptions);
    define_global(ctx, "__inputJson", JSValueMakeString(ctx, input_json.get()), exceptions);
    JSValueRef result = evaluate(ctx, make_js_string("lumivanePages(JSON.parse(__inputJson))"), nullptr, exceptions);

    if (exceptions.any) {
        run.status = status_exception;
        run.exception_text = std::move(exceptions.text);
        return run;
    }
    const void *bytes = nullptr;
    size_t length = 0;
    if (!typed_array_bytes(ctx, accessors, result, bytes, length) || length == 0 || length > max_output_bytes) {
        run.status = status_bad_result;
        return run;
    }
    // The engine keeps the array's store in place while no script runs, so it is written
    // straight from there without a copy.
    // Replaced whole, keeping the old file's mode, owner, group and links.
    run.status = lv::desktop::replace_file(output_path, bytes, length) ? status_written : status_write_failed;
    return run;
}

}  // namespace pages
