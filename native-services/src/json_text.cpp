/*
 * JsonText builds compact JSON by appending pieces to one string: separate() runs before each
 * value and adds a comma only after a finished value, key() clears that mark so its value follows
 * the colon directly, and close() sets it. Only scalars pass through the JSON library. result_text
 * copies the finished text into C-allocated memory.
 */
#include "json_text.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lv {
namespace {

// One scalar as the JSON library writes it: compact, raw UTF-8, invalid UTF-8 replaced.
std::string scalar_text(const nlohmann::json &scalar) {
    // An indent of -1 gives compact output, and false keeps non-ASCII as raw UTF-8; the replace
    // handler writes U+FFFD for invalid bytes instead of throwing.
    return scalar.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void JsonText::separate() {
    // For example, begin_array, string("a"), string("b") gives ["a" and then, since after_value_
    // is set, a comma first: ["a","b".
    if (after_value_) text_ += ',';
    after_value_ = false;
}

JsonText &JsonText::open(char bracket) {
    separate();
    text_ += bracket;
    return *this;
}

JsonText &JsonText::close(char bracket) {
    text_ += bracket;
    after_value_ = true;
    return *this;
}

JsonText &JsonText::begin_object() { return open('{'); }
JsonText &JsonText::end_object() { return close('}'); }
JsonText &JsonText::begin_array() { return open('['); }
JsonText &JsonText::end_array() { return close(']'); }

JsonText &JsonText::key(std::string_view name) {
    string(name);
    text_ += ':';
    // string() marked a value as written, so this is reset: the member's value must follow the
    // colon without a comma.
    after_value_ = false;
    return *this;
}

JsonText &JsonText::string(std::string_view value) {
    separate();
    // Inside a string a solidus can only be the character itself.
    for (char c : scalar_text(nlohmann::json(value))) {
        if (c == '/') text_ += '\\';
        text_ += c;
    }
    after_value_ = true;
    return *this;
}

JsonText &JsonText::number(double value) {
    separate();
    text_ += scalar_text(nlohmann::json(value));
    after_value_ = true;
    return *this;
}

// strndup returns null when no memory is left, which the callers take as failure.
char *JsonText::result_text() const noexcept { return strndup(text_.data(), text_.size()); }

char *error_result_text(const char *message) noexcept {
    static constexpr char prefix[] = "{\"Erro\":\"", suffix[] = "\"}";
    // The prefix is 9 characters and the suffix 2, so a message "x" needs 12 bytes plus one for
    // the NUL, exactly what snprintf is given.
    const std::size_t length = sizeof prefix - 1 + std::strlen(message) + sizeof suffix - 1;
    char *text = static_cast<char *>(std::malloc(length + 1));
    if (text) std::snprintf(text, length + 1, "%s%s%s", prefix, message, suffix);
    return text;
}

double single_precision(float value) {
    char digits[32];
    // to_chars on a float writes the shortest digits that round-trip the float, such as "0.1" for
    // 0.1f, so the double read back is 0.1, not 0.100000001490116.
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    if (written.ec != std::errc()) return value;
    // from_chars, unlike strtod, ignores the host's locale.
    double widened = value;
    std::from_chars(digits, written.ptr, widened);
    return widened;
}

}  // namespace lv
