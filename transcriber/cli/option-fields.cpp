#include "option-fields.h"

#include "karaoke-font.h"

#include "ggml.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

namespace cli_options {

namespace {

// Prints why an option's value is refused; the parser then ends the run.
bool refuse_value(const char *option, const char *value, const char *why) {
    fprintf(stderr, "error: argument %s: %s '%s'\n", option, why, value);
    return false;
}

std::optional<float> parse_float_value(const char *option, const char *value) {
    char *end = nullptr;
    errno = 0;
    const float v = strtof(value, &end);
    // strtof reports underflow with ERANGE too; only overflow loses the value. No option
    // means anything by "not a number", and the engine's comparisons and conversions go
    // wrong on one.
    if (end == value || std::isnan(v)) {
        refuse_value(option, value, "expected a number, got");
        return std::nullopt;
    }
    if (errno == ERANGE && std::isinf(v)) {
        refuse_value(option, value, "number out of range");
        return std::nullopt;
    }
    return v;
}

template <typename T>
std::string printed(const char *format, T value) {
    char text[128];
    snprintf(text, sizeof(text), format, value);
    return text;
}

value_shower show_int(int whisper_params::*field) {
    return [field](const whisper_params &p) { return printed("%d", p.*field); };
}

value_shower show_float(float whisper_params::*field, const char *format) {
    return [field, format](const whisper_params &p) { return printed(format, double(p.*field)); };
}

const char *bool_text(bool b) { return b ? "true" : "false"; }

value_shower show_text(std::string whisper_params::*field) {
    return [field](const whisper_params &p) { return p.*field; };
}

// Floats whose value passes `accept`; `why` names the accepted values for the message.
option_field checked_float_field(float whisper_params::*field, bool (*accept)(float), const char *why,
                                 value_shower show) {
    const value_setter set = [field, accept, why](whisper_params &p, const char *option, const char *value) {
        const std::optional<float> v = parse_float_value(option, value);
        if (!v) {
            return false;
        }
        if (!accept(*v)) {
            return refuse_value(option, value, why);
        }
        p.*field = *v;
        return true;
    };
    return {option_kind::value, set, {}, std::move(show)};
}

// libstdc++ compiles a pattern recursively, a level per element, so a long one overflows
// the stack (at about 16 KiB under AddressSanitizer).
constexpr size_t kMaxRegexLength = 4096;

// libstdc++ reads a count in braces, or a back-reference number, into a long without
// checking for overflow.
bool has_oversized_count(const char *pattern) {
    bool in_count = false;
    int digits = 0;
    for (const char *c = pattern; *c; ++c) {
        if (*c == '\\' && c[1] >= '0' && c[1] <= '9') {
            size_t n = strspn(c + 1, "0123456789");
            if (n > 9) {
                return true;
            }
            c += n;
            in_count = false;
        } else if (*c == '\\' && c[1] != '\0') {
            ++c;
            in_count = false;
        } else if (*c == '[') {
            // A class holds no counts: skip to its end (a ']' first in it is a member).
            c += (c[1] == '^') ? 2 : 1;
            if (*c == ']') {
                ++c;
            }
            while (*c && *c != ']') {
                c += (*c == '\\' && c[1] != '\0') ? 2 : 1;
            }
            if (!*c) {
                return false;
            }
            in_count = false;
        } else if (*c == '{' || (in_count && *c == ',')) {
            in_count = true;
            digits = 0;
        } else if (in_count && *c >= '0' && *c <= '9') {
            if (++digits > 9) {
                return true;
            }
        } else {
            in_count = false;
        }
    }
    return false;
}

}  // namespace

// Numbers are read like strtol/strtof: leading blanks and a sign are accepted and anything
// after the longest valid number is ignored ("8x" is 8). A value with no leading number, or
// one outside the range of the field's type, ends the run like the parser's other errors.
std::optional<int> parse_int_value(const char *option, const char *value) {
    char *end = nullptr;
    errno = 0;
    const long v = strtol(value, &end, 10);
    if (end == value) {
        refuse_value(option, value, "expected an integer, got");
        return std::nullopt;
    }
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        refuse_value(option, value, "integer out of range");
        return std::nullopt;
    }
    return (int)v;
}

namespace {

// Integers the engine takes only within [lo, hi]; `why` names the range for the message.
option_field bounded_int_field(int whisper_params::*field, int lo, int hi, const char *why) {
    const value_setter set = [field, lo, hi, why](whisper_params &p, const char *option, const char *value) {
        const std::optional<int> v = parse_int_value(option, value);
        if (!v) {
            return false;
        }
        if (*v < lo || *v > hi) {
            return refuse_value(option, value, why);
        }
        p.*field = *v;
        return true;
    };
    return {option_kind::value, set, {}, show_int(field)};
}

}  // namespace

option_field int_field(int whisper_params::*field) { return bounded_int_field(field, INT_MIN, INT_MAX, ""); }

// Counts the engine sizes thread pools and parallel states from: below 1 it aborts or
// divides by zero, above the tensor library's thread limit it fails an assertion.
option_field count_field(int whisper_params::*field) {
    static const std::string why = "expected a count from 1 to " + std::to_string(GGML_MAX_N_THREADS) + ", got";
    return bounded_int_field(field, 1, GGML_MAX_N_THREADS, why.c_str());
}

// Audio offset and duration: the engine turns a negative offset into a read before the
// start of the audio, and a negative duration into an empty run.
option_field milliseconds_field(int whisper_params::*field) {
    return bounded_int_field(field, 0, INT_MAX, "expected 0 or more milliseconds, got");
}

// The engine keeps at most this many decoders: more candidates or beams fail every input.
constexpr int kMaxDecoders = 8;

option_field decoder_count_field(int whisper_params::*field) {
    return bounded_int_field(field, INT_MIN, kMaxDecoders, "expected at most 8, got");
}

// Voice-activity durations: the engine converts them to samples at 16 kHz in an int.
constexpr int kMaxVadMilliseconds = INT_MAX / 16000;

option_field vad_milliseconds_field(int whisper_params::*field) {
    return bounded_int_field(field, 0, kMaxVadMilliseconds, "expected 0 to 134217 milliseconds, got");
}

option_field float_field(float whisper_params::*field, const char *format) {
    return checked_float_field(
        field, [](float) { return true; }, "", show_float(field, format));
}

// Voice-activity durations in seconds. The unbounded maximum shows by name.
option_field vad_max_seconds_field(float whisper_params::*field) {
    return checked_float_field(
        field, [](float v) { return v >= 0.0f; }, "expected 0 or more seconds, got",
        [field](const whisper_params &p) {
            return p.*field == FLT_MAX ? std::string("FLT_MAX") : printed("%f", double(p.*field));
        });
}

option_field vad_overlap_seconds_field(float whisper_params::*field) {
    return checked_float_field(
        field, [](float v) { return v >= 0.0f && v <= 134.0f; }, "expected 0 to 134 seconds, got",
        show_float(field, "%.2f"));
}

// The first sampling temperature: above 1 the engine's fallback list would be empty and it
// would read past it.
option_field temperature_field(float whisper_params::*field) {
    return checked_float_field(
        field, [](float v) { return v >= 0.0f && v <= 1.0f; }, "expected a temperature from 0 to 1, got",
        show_float(field, "%.2f"));
}

// The fallback step: 0 or less means no fallback; a positive step must be large enough that
// the list of temperatures up to 1 stays short (a tiny one never reaches 1).
option_field temperature_step_field(float whisper_params::*field) {
    return checked_float_field(
        field, [](float v) { return !(v > 0.0f && v < 0.01f); }, "expected 0 or a step of at least 0.01, got",
        show_float(field, "%.2f"));
}

// The engine compiles the expression for every decode and would abort on a bad one.
option_field regex_field(std::string whisper_params::*field) {
    const value_setter set = [field](whisper_params &p, const char *option, const char *value) {
        if (strlen(value) > kMaxRegexLength) {
            return refuse_value(option, value, "regular expression longer than 4096 bytes");
        }
        if (has_oversized_count(value)) {
            return refuse_value(option, value, "repetition count too large in regular expression");
        }
        try {
            std::regex check(value);
        } catch (const std::regex_error &) {
            return refuse_value(option, value, "invalid regular expression");
        }
        p.*field = value;
        return true;
    };
    return {option_kind::value, set, {}, show_text(field)};
}

option_field text_field(std::string whisper_params::*field) {
    const value_setter set = [field](whisper_params &p, const char *, const char *value) {
        p.*field = value;
        return true;
    };
    return {option_kind::value, set, {}, show_text(field)};
}

option_field font_field(std::string whisper_params::*field) {
    option_field font = text_field(field);
    font.show = [field](const whisper_params &p) { return (p.*field).empty() ? system_monospace_font() : p.*field; };
    return font;
}

// The language code is stored lowered, so "EN" and "en" are one language.
option_field language_field(std::string whisper_params::*field) {
    const value_setter set = [field](whisper_params &p, const char *, const char *value) {
        p.*field = whisper_param_turn_lowercase(std::string(value));
        return true;
    };
    return {option_kind::value, set, {}, show_text(field)};
}

// Lists gather every occurrence; the help line shows none of them.
option_field list_field(std::vector<std::string> whisper_params::*field) {
    const value_setter set = [field](whisper_params &p, const char *, const char *value) {
        (p.*field).emplace_back(value);
        return true;
    };
    return {option_kind::value, set, {}, [](const whisper_params &) { return std::string(); }};
}

option_field set_true(bool whisper_params::*field) {
    return {option_kind::flag,
            {},
            [field](whisper_params &p) { p.*field = true; },
            [field](const whisper_params &p) { return std::string(bool_text(p.*field)); }};
}

// A flag that clears its field shows whether it is cleared.
option_field set_false(bool whisper_params::*field) {
    return {option_kind::flag,
            {},
            [field](whisper_params &p) { p.*field = false; },
            [field](const whisper_params &p) { return std::string(bool_text(!(p.*field))); }};
}

// -ojf asks for JSON as well as its full form.
option_field json_full_field() {
    option_field full = set_true(&whisper_params::output_json_full);
    full.set_flag = [](whisper_params &p) { p.output_json = p.output_json_full = true; };
    return full;
}

// -h shows a fixed word in its brackets; --version has no brackets at all.
option_field help_field() {
    return {option_kind::help, {}, {}, [](const whisper_params &) { return std::string("default"); }};
}

option_field version_field() { return {option_kind::version, {}, {}, {}}; }

}  // namespace cli_options
