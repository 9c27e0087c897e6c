// How each kind of option value is read, checked and shown in the help text: the fields the
// parser's option table (whisper-params.cpp) is made of. A refused value prints its
// "error: argument ..." line; the parser then ends the run.
#pragma once

#include "whisper-params.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cli_options {

// Sets a field from an option's value; false when the value is refused.
using value_setter = std::function<bool(whisper_params &, const char *option, const char *value)>;
using flag_setter = std::function<void(whisper_params &)>;
// The field's current value as the help line shows it between the brackets.
using value_shower = std::function<std::string(const whisper_params &)>;

enum class option_kind { value, flag, help, version };

// What an option does to the record, and how its help line shows the record's value.
struct option_field {
    option_kind kind;
    value_setter set_value;  // options that take a value
    flag_setter set_flag;    // flags
    value_shower show;       // none: the help line has no bracketed value
};

// A decimal integer read like strtol; nothing (after the error line) when there is no
// number or it is out of the range of an int.
std::optional<int> parse_int_value(const char *option, const char *value);

// Integers: any int, or only those the engine can take.
option_field int_field(int whisper_params::*field);
option_field count_field(int whisper_params::*field);             // threads, processors: 1..GGML_MAX_N_THREADS
option_field milliseconds_field(int whisper_params::*field);      // offset, duration: 0 or more
option_field decoder_count_field(int whisper_params::*field);     // best-of, beam size: at most 8
option_field vad_milliseconds_field(int whisper_params::*field);  // 0..134217 (samples fit an int)

// Floats (never NaN), shown with `format`, and those with a range of their own.
option_field float_field(float whisper_params::*field, const char *format = "%.2f");
option_field vad_max_seconds_field(float whisper_params::*field);      // 0 or more; FLT_MAX shows by name
option_field vad_overlap_seconds_field(float whisper_params::*field);  // 0..134
option_field temperature_field(float whisper_params::*field);          // 0..1
option_field temperature_step_field(float whisper_params::*field);     // 0 or less, or at least 0.01

// Texts: verbatim, a language code (lowered), a regular expression the engine can compile,
// or a list that gathers every occurrence (and shows none).
option_field text_field(std::string whisper_params::*field);
option_field language_field(std::string whisper_params::*field);
option_field regex_field(std::string whisper_params::*field);
option_field list_field(std::vector<std::string> whisper_params::*field);
// A font path, verbatim; left empty it shows the system font the karaoke video then uses.
option_field font_field(std::string whisper_params::*field);

// Flags: set a field, clear it (shown as whether it is cleared), or -ojf's two fields.
option_field set_true(bool whisper_params::*field);
option_field set_false(bool whisper_params::*field);
option_field json_full_field();

// The two options that end the parse.
option_field help_field();
option_field version_field();

}  // namespace cli_options
