// Result texts in the form the host reads: compact JSON, raw UTF-8, "/" written as "\/",
// in a NUL-terminated string from the C allocator.
//
// A text is written piece by piece, and only its scalars pass through the JSON library: the
// library's arrays and objects allocate while they are destroyed, and a destructor that runs
// out of memory ends the host. Written this way, memory running out is an exception like any
// other, which the export's boundary turns into its failure value.
#pragma once

#include <string>
#include <string_view>

namespace lv {

class JsonText {
public:
    JsonText &begin_object();
    JsonText &end_object();
    JsonText &begin_array();
    JsonText &end_array();
    // A member's name: the string and its colon.
    JsonText &key(std::string_view name);
    // A string; text that is not valid UTF-8 is repaired rather than refused.
    JsonText &string(std::string_view value);
    JsonText &number(double value);

    // The text in the C allocator's memory, or null when there is no memory for it.
    char *result_text() const noexcept;

private:
    void separate();
    JsonText &open(char bracket);
    JsonText &close(char bracket);

    std::string text_;
    bool after_value_ = false;  // the next value or name needs a comma first
};

// {"Erro":message} made without C++ allocation, for the failure path of an export; `message`
// must need no escaping (no quote, backslash, solidus or control character). Null when the C
// allocator has no memory either.
char *error_result_text(const char *message) noexcept;

// A number as the shortest text that reads back as the same single-precision value.
double single_precision(float value);

}  // namespace lv
