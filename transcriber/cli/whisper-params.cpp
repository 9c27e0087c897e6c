#include "whisper-params.h"

#include "ggml.h"
#include "whisper.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <thread>

whisper_params::whisper_params() {
    threads = std::min(4, (int32_t) std::thread::hardware_concurrency());
    best_of = whisper_full_default_params(WHISPER_SAMPLING_GREEDY).greedy.best_of;
    beam_size = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH).beam_search.beam_size;
}

char * whisper_param_turn_lowercase(char * in) {
    for (char * p = in; *p; ++p) {
        if (*p >= 'A' && *p <= 'Z') {
            *p = (char) (*p - 'A' + 'a');
        }
    }
    return in;
}

std::string whisper_param_turn_lowercase(std::string in) {
    whisper_param_turn_lowercase(in.data());
    return in;
}

int requires_value_error(const std::string & arg) {
    fprintf(stderr, "error: argument %s requires value\n", arg.c_str());
    return kParserExitStatus;
}

// Numbers are read like strtol/strtof: leading blanks and a sign are accepted and anything
// after the longest valid number is ignored ("8x" is 8). A value with no leading number, or
// one outside the range of the field's type, ends the run like the parser's other errors.
static bool invalid_number_error(const char * option, const char * value, const char * why) {
    fprintf(stderr, "error: argument %s: %s '%s'\n", option, why, value);
    return false;
}

static std::optional<int> parse_int_value(const char * option, const char * value) {
    char * end = nullptr;
    errno = 0;
    const long v = strtol(value, &end, 10);
    if (end == value) {
        invalid_number_error(option, value, "expected an integer, got");
        return std::nullopt;
    }
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        invalid_number_error(option, value, "integer out of range");
        return std::nullopt;
    }
    return (int) v;
}

static std::optional<float> parse_float_value(const char * option, const char * value) {
    char * end = nullptr;
    errno = 0;
    const float v = strtof(value, &end);
    // strtof reports underflow with ERANGE too; only overflow loses the value. No option
    // means anything by "not a number", and the engine's comparisons and conversions go
    // wrong on one.
    if (end == value || std::isnan(v)) {
        invalid_number_error(option, value, "expected a number, got");
        return std::nullopt;
    }
    if (errno == ERANGE && std::isinf(v)) {
        invalid_number_error(option, value, "number out of range");
        return std::nullopt;
    }
    return v;
}

namespace {

// Sets a field from an option's value; false when the value is refused (its error line is
// printed, and the parser ends the run).
using value_setter = std::function<bool(whisper_params &, const char * option, const char * value)>;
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

// One option: its help line is `usage`, the bracketed value, then `description`. The words
// of `usage` that begin with "-" are the option's spellings, so the help cannot drift from
// what the parser accepts.
struct cli_option {
    const char * usage;
    option_field field;
    const char * description;
};

// The help text's sections, each under its heading, in the order of the help text.
struct option_section {
    const char * heading;
    std::vector<cli_option> options;
};

template <typename T>
std::string printed(const char * format, T value) {
    char text[128];
    snprintf(text, sizeof(text), format, value);
    return text;
}

value_shower show_int(int whisper_params::* field) {
    return [field](const whisper_params & p) { return printed("%d", p.*field); };
}

value_shower show_float(float whisper_params::* field, const char * format) {
    return [field, format](const whisper_params & p) { return printed(format, double(p.*field)); };
}

const char * bool_text(bool b) {
    return b ? "true" : "false";
}

// Integers the engine takes only within [lo, hi]; `why` names the range for the message.
option_field bounded_int_field(int whisper_params::* field, int lo, int hi, const char * why) {
    const value_setter set = [field, lo, hi, why](whisper_params & p, const char * option, const char * value) {
        const std::optional<int> v = parse_int_value(option, value);
        if (!v) {
            return false;
        }
        if (*v < lo || *v > hi) {
            return invalid_number_error(option, value, why);
        }
        p.*field = *v;
        return true;
    };
    return {option_kind::value, set, {}, show_int(field)};
}

option_field int_field(int whisper_params::* field) {
    return bounded_int_field(field, INT_MIN, INT_MAX, "");
}

// Counts the engine sizes thread pools and parallel states from: below 1 it aborts or
// divides by zero, above the tensor library's thread limit it fails an assertion.
option_field count_field(int whisper_params::* field) {
    static const std::string why = "expected a count from 1 to " + std::to_string(GGML_MAX_N_THREADS) + ", got";
    return bounded_int_field(field, 1, GGML_MAX_N_THREADS, why.c_str());
}

// Audio offset and duration: the engine turns a negative offset into a read before the
// start of the audio, and a negative duration into an empty run.
option_field milliseconds_field(int whisper_params::* field) {
    return bounded_int_field(field, 0, INT_MAX, "expected 0 or more milliseconds, got");
}

// The engine keeps at most this many decoders: more candidates or beams fail every input.
constexpr int kMaxDecoders = 8;

option_field decoder_count_field(int whisper_params::* field) {
    return bounded_int_field(field, INT_MIN, kMaxDecoders, "expected at most 8, got");
}

// Voice-activity durations: the engine converts them to samples at 16 kHz in an int.
constexpr int kMaxVadMilliseconds = INT_MAX / 16000;

option_field vad_milliseconds_field(int whisper_params::* field) {
    return bounded_int_field(field, 0, kMaxVadMilliseconds, "expected 0 to 134217 milliseconds, got");
}

// Floats whose value passes `accept`; `why` names the accepted values for the message.
option_field checked_float_field(float whisper_params::* field, bool (*accept)(float), const char * why,
                                 value_shower show) {
    const value_setter set = [field, accept, why](whisper_params & p, const char * option, const char * value) {
        const std::optional<float> v = parse_float_value(option, value);
        if (!v) {
            return false;
        }
        if (!accept(*v)) {
            return invalid_number_error(option, value, why);
        }
        p.*field = *v;
        return true;
    };
    return {option_kind::value, set, {}, std::move(show)};
}

option_field float_field(float whisper_params::* field, const char * format = "%.2f") {
    return checked_float_field(field, [](float) { return true; }, "", show_float(field, format));
}

// Voice-activity durations in seconds. The unbounded maximum shows by name.
option_field vad_max_seconds_field(float whisper_params::* field) {
    return checked_float_field(field, [](float v) { return v >= 0.0f; }, "expected 0 or more seconds, got",
                               [field](const whisper_params & p) {
                                   return p.*field == FLT_MAX ? std::string("FLT_MAX") : printed("%f", double(p.*field));
                               });
}

option_field vad_overlap_seconds_field(float whisper_params::* field) {
    return checked_float_field(field, [](float v) { return v >= 0.0f && v <= 134.0f; },
                               "expected 0 to 134 seconds, got", show_float(field, "%.2f"));
}

// The first sampling temperature: above 1 the engine's fallback list would be empty and it
// would read past it.
option_field temperature_field(float whisper_params::* field) {
    return checked_float_field(field, [](float v) { return v >= 0.0f && v <= 1.0f; },
                               "expected a temperature from 0 to 1, got", show_float(field, "%.2f"));
}

// The fallback step: 0 or less means no fallback; a positive step must be large enough that
// the list of temperatures up to 1 stays short (a tiny one never reaches 1).
option_field temperature_step_field(float whisper_params::* field) {
    return checked_float_field(field, [](float v) { return !(v > 0.0f && v < 0.01f); },
                               "expected 0 or a step of at least 0.01, got", show_float(field, "%.2f"));
}

// libstdc++ compiles a pattern recursively, a level per element, so a long one overflows
// the stack (at about 16 KiB under AddressSanitizer).
constexpr size_t kMaxRegexLength = 4096;

// libstdc++ reads a count in braces, or a back-reference number, into a long without
// checking for overflow.
bool has_oversized_count(const char * pattern) {
    bool in_count = false;
    int digits = 0;
    for (const char * c = pattern; *c; ++c) {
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

value_shower show_text(std::string whisper_params::* field) {
    return [field](const whisper_params & p) { return p.*field; };
}

// The engine compiles the expression for every decode and would abort on a bad one.
option_field regex_field(std::string whisper_params::* field) {
    const value_setter set = [field](whisper_params & p, const char * option, const char * value) {
        if (strlen(value) > kMaxRegexLength) {
            return invalid_number_error(option, value, "regular expression longer than 4096 bytes");
        }
        if (has_oversized_count(value)) {
            return invalid_number_error(option, value, "repetition count too large in regular expression");
        }
        try {
            std::regex check(value);
        } catch (const std::regex_error &) {
            return invalid_number_error(option, value, "invalid regular expression");
        }
        p.*field = value;
        return true;
    };
    return {option_kind::value, set, {}, show_text(field)};
}

option_field text_field(std::string whisper_params::* field) {
    const value_setter set = [field](whisper_params & p, const char *, const char * value) {
        p.*field = value;
        return true;
    };
    return {option_kind::value, set, {}, show_text(field)};
}

// The language code is stored lowered, so "EN" and "en" are one language.
option_field language_field(std::string whisper_params::* field) {
    const value_setter set = [field](whisper_params & p, const char *, const char * value) {
        p.*field = whisper_param_turn_lowercase(std::string(value));
        return true;
    };
    return {option_kind::value, set, {}, show_text(field)};
}

// Lists gather every occurrence; the help line shows none of them.
option_field list_field(std::vector<std::string> whisper_params::* field) {
    const value_setter set = [field](whisper_params & p, const char *, const char * value) {
        (p.*field).emplace_back(value);
        return true;
    };
    return {option_kind::value, set, {}, [](const whisper_params &) { return std::string(); }};
}

option_field set_true(bool whisper_params::* field) {
    return {option_kind::flag, {}, [field](whisper_params & p) { p.*field = true; },
            [field](const whisper_params & p) { return std::string(bool_text(p.*field)); }};
}

// A flag that clears its field shows whether it is cleared.
option_field set_false(bool whisper_params::* field) {
    return {option_kind::flag, {}, [field](whisper_params & p) { p.*field = false; },
            [field](const whisper_params & p) { return std::string(bool_text(!(p.*field))); }};
}

// -ojf asks for JSON as well as its full form.
option_field json_full_field() {
    option_field full = set_true(&whisper_params::output_json_full);
    full.set_flag = [](whisper_params & p) { p.output_json = p.output_json_full = true; };
    return full;
}

// -h shows a fixed word in its brackets; --version has no brackets at all.
option_field help_field() {
    return {option_kind::help, {}, {}, [](const whisper_params &) { return std::string("default"); }};
}

option_field version_field() {
    return {option_kind::version, {}, {}, {}};
}

const std::vector<option_section> & option_table() {
    static const std::vector<option_section> table = {
        {"options:\n", {
            {"  -h,        --help                 ", help_field(),
             "show this help message and exit"},
            {"             --version              ", version_field(),
             "show version information and exit"},
            {"  -t N,      --threads N            ", count_field(&whisper_params::threads),
             "number of threads to use during computation"},
            {"  -p N,      --processors N         ", count_field(&whisper_params::processors),
             "number of processors to use during computation"},
            {"  -ot N,     --offset-t N           ", milliseconds_field(&whisper_params::offset_t),
             "time offset in milliseconds"},
            {"  -on N,     --offset-n N           ", int_field(&whisper_params::offset_n),
             "segment index offset"},
            {"  -d  N,     --duration N           ", milliseconds_field(&whisper_params::duration),
             "duration of audio to process in milliseconds"},
            {"  -mc N,     --max-context N        ", int_field(&whisper_params::max_context),
             "maximum number of text context tokens to store"},
            {"  -ml N,     --max-len N            ", int_field(&whisper_params::max_len),
             "maximum segment length in characters"},
            {"  -sow,      --split-on-word        ", set_true(&whisper_params::split_on_word),
             "split on word rather than on token"},
            {"  -bo N,     --best-of N            ", decoder_count_field(&whisper_params::best_of),
             "number of best candidates to keep"},
            {"  -bs N,     --beam-size N          ", decoder_count_field(&whisper_params::beam_size),
             "beam size for beam search"},
            {"  -ac N,     --audio-ctx N          ", int_field(&whisper_params::audio_ctx),
             "audio context size (0 - all)"},
            {"  -wt N,     --word-thold N         ", float_field(&whisper_params::word_thold),
             "word timestamp probability threshold"},
            {"  -et N,     --entropy-thold N      ", float_field(&whisper_params::entropy_thold),
             "entropy threshold for decoder fail"},
            {"  -lpt N,    --logprob-thold N      ", float_field(&whisper_params::logprob_thold),
             "log probability threshold for decoder fail"},
            {"  -nth N,    --no-speech-thold N    ", float_field(&whisper_params::no_speech_thold),
             "no speech threshold"},
            {"  -tp,       --temperature N        ", temperature_field(&whisper_params::temperature),
             "The sampling temperature, between 0 and 1"},
            {"  -tpi,      --temperature-inc N    ", temperature_step_field(&whisper_params::temperature_inc),
             "The increment of temperature, between 0 and 1"},
            {"  -debug,    --debug-mode           ", set_true(&whisper_params::debug_mode),
             "enable debug mode (eg. dump log_mel)"},
            {"  -tr,       --translate            ", set_true(&whisper_params::translate),
             "translate from source language to english"},
            {"  -di,       --diarize              ", set_true(&whisper_params::diarize),
             "stereo audio diarization"},
            {"  -tdrz,     --tinydiarize          ", set_true(&whisper_params::tinydiarize),
             "enable tinydiarize (requires a tdrz model)"},
            {"  -nf,       --no-fallback          ", set_true(&whisper_params::no_fallback),
             "do not use temperature fallback while decoding"},
            {"  -otxt,     --output-txt           ", set_true(&whisper_params::output_txt),
             "output result in a text file"},
            {"  -ovtt,     --output-vtt           ", set_true(&whisper_params::output_vtt),
             "output result in a vtt file"},
            {"  -osrt,     --output-srt           ", set_true(&whisper_params::output_srt),
             "output result in a srt file"},
            {"  -olrc,     --output-lrc           ", set_true(&whisper_params::output_lrc),
             "output result in a lrc file"},
            {"  -owts,     --output-words         ", set_true(&whisper_params::output_wts),
             "output script for generating karaoke video"},
            {"  -fp,       --font-path            ", text_field(&whisper_params::font_path),
             "path to a monospace font for karaoke video"},
            {"  -ocsv,     --output-csv           ", set_true(&whisper_params::output_csv),
             "output result in a CSV file"},
            {"  -oj,       --output-json          ", set_true(&whisper_params::output_json),
             "output result in a JSON file"},
            {"  -ojf,      --output-json-full     ", json_full_field(),
             "include more information in the JSON file"},
            {"  -of FNAME, --output-file FNAME    ", list_field(&whisper_params::output_files),
             "output file path (without file extension)"},
            {"  -np,       --no-prints            ", set_true(&whisper_params::no_prints),
             "do not print anything other than the results"},
            {"  -ps,       --print-special        ", set_true(&whisper_params::print_special),
             "print special tokens"},
            {"  -pc,       --print-colors         ", set_true(&whisper_params::print_colors),
             "print colors"},
            {"             --print-confidence     ", set_true(&whisper_params::print_confidence),
             "print confidence"},
            {"  -pp,       --print-progress       ", set_true(&whisper_params::print_progress),
             "print progress"},
            {"  -nt,       --no-timestamps        ", set_true(&whisper_params::no_timestamps),
             "do not print timestamps"},
            {"  -l LANG,   --language LANG        ", language_field(&whisper_params::language),
             "spoken language ('auto' for auto-detect)"},
            {"  -dl,       --detect-language      ", set_true(&whisper_params::detect_language),
             "exit after automatically detecting language"},
            {"             --prompt PROMPT        ", text_field(&whisper_params::prompt),
             "initial prompt (max n_text_ctx/2 tokens)"},
            {"             --carry-initial-prompt ", set_true(&whisper_params::carry_initial_prompt),
             "always prepend initial prompt"},
            {"  -m FNAME,  --model FNAME          ", text_field(&whisper_params::model),
             "model path"},
            {"  -f FNAME,  --file FNAME           ", list_field(&whisper_params::files),
             "input audio file path"},
            {"  -oved D,   --ov-e-device DNAME    ", text_field(&whisper_params::ov_e_device),
             "the OpenVINO device used for encode inference"},
            {"  -dtw MODEL --dtw MODEL            ", text_field(&whisper_params::dtw),
             "compute token-level timestamps"},
            {"  -ls,       --log-score            ", set_true(&whisper_params::log_score),
             "log best decoder scores of tokens"},
            {"  -ng,       --no-gpu               ", set_false(&whisper_params::use_gpu),
             "disable GPU"},
            {"  -dev N,    --device N             ", int_field(&whisper_params::device),
             "GPU device ID (default: 0)"},
            {"  -fa,       --flash-attn           ", set_true(&whisper_params::flash_attn),
             "enable flash attention"},
            {"  -nfa,      --no-flash-attn        ", set_false(&whisper_params::flash_attn),
             "disable flash attention"},
            {"  -sns,      --suppress-nst         ", set_true(&whisper_params::suppress_nst),
             "suppress non-speech tokens"},
            {"  --suppress-regex REGEX            ", regex_field(&whisper_params::suppress_regex),
             "regular expression matching tokens to suppress"},
            {"  --grammar GRAMMAR                 ", text_field(&whisper_params::grammar),
             "GBNF grammar to guide decoding"},
            {"  --grammar-rule RULE               ", text_field(&whisper_params::grammar_rule),
             "top-level GBNF grammar rule name"},
            {"  --grammar-penalty N               ", float_field(&whisper_params::grammar_penalty, "%.1f"),
             "scales down logits of nongrammar tokens"},
        }},
        {"\nVoice Activity Detection (VAD) options:\n", {
            {"             --vad                           ", set_true(&whisper_params::vad),
             "enable Voice Activity Detection (VAD)"},
            {"  -vm FNAME, --vad-model FNAME               ", text_field(&whisper_params::vad_model),
             "VAD model path"},
            {"  -vt N,     --vad-threshold N               ", float_field(&whisper_params::vad_threshold),
             "VAD threshold for speech recognition"},
            {"  -vspd N,   --vad-min-speech-duration-ms  N ", vad_milliseconds_field(&whisper_params::vad_min_speech_duration_ms),
             "VAD min speech duration (0.0-1.0)"},
            {"  -vsd N,    --vad-min-silence-duration-ms N ", vad_milliseconds_field(&whisper_params::vad_min_silence_duration_ms),
             "VAD min silence duration (to split segments)"},
            {"  -vmsd N,   --vad-max-speech-duration-s   N ", vad_max_seconds_field(&whisper_params::vad_max_speech_duration_s),
             "VAD max speech duration (auto-split longer)"},
            {"  -vp N,     --vad-speech-pad-ms           N ", vad_milliseconds_field(&whisper_params::vad_speech_pad_ms),
             "VAD speech padding (extend segments)"},
            {"  -vo N,     --vad-samples-overlap         N ", vad_overlap_seconds_field(&whisper_params::vad_samples_overlap),
             "VAD samples overlap (seconds between segments)"},
        }},
    };
    return table;
}

// True when `arg` is one of the words of `usage` that begin with "-" (a trailing comma
// separates the short form from the long one).
bool is_spelling_of(const char * usage, const char * arg) {
    const size_t arg_length = strlen(arg);
    for (const char * word = usage; *word;) {
        word += strspn(word, " ");
        size_t length = strcspn(word, " ");
        const size_t spelled = (length > 0 && word[length - 1] == ',') ? length - 1 : length;
        if (word[0] == '-' && spelled == arg_length && strncmp(word, arg, arg_length) == 0) {
            return true;
        }
        word += length;
    }
    return false;
}

const cli_option * find_option(const char * arg) {
    for (const auto & section : option_table()) {
        for (const auto & opt : section.options) {
            if (is_spelling_of(opt.usage, arg)) {
                return &opt;
            }
        }
    }
    return nullptr;
}

} // namespace

std::optional<int> whisper_params_parse(int argc, char ** argv, whisper_params & params) {
    // Set but empty counts as unset.
    const char * device = getenv("WHISPER_ARG_DEVICE");
    if (device != nullptr && device[0] != '\0') {
        const std::optional<int> v = parse_int_value("WHISPER_ARG_DEVICE", device);
        if (!v) {
            return kParserExitStatus;
        }
        params.device = *v;
    }

    for (int i = 1; i < argc; i++) {
        const char * arg = argv[i];

        if (arg[0] != '-' || strcmp(arg, "-") == 0) {
            params.files.emplace_back(arg);
            continue;
        }
        const cli_option * opt = find_option(arg);
        if (!opt) {
            fprintf(stderr, "error: unknown argument: %s\n", arg);
            whisper_print_usage(argc, argv, params);
            return kParserExitStatus;
        }
        switch (opt->field.kind) {
        case option_kind::help:
            whisper_print_usage(argc, argv, params);
            return kParserExitStatus;
        case option_kind::version:
            fprintf(stdout, "whisper.cpp version: %s\n", whisper_version());
            return kParserExitStatus;
        case option_kind::flag:
            opt->field.set_flag(params);
            break;
        case option_kind::value:
            if (i + 1 >= argc) {
                return requires_value_error(arg);
            }
            if (!opt->field.set_value(params, arg, argv[++i])) {
                return kParserExitStatus;
            }
            break;
        }
    }
    return std::nullopt;
}

void whisper_print_usage(int /*argc*/, char ** argv, const whisper_params & params) {
    FILE * o = stderr;
    fprintf(o, "\n");
    fprintf(o, "usage: %s [options] file0 file1 ...\n", argv[0]);
    fprintf(o, "supported audio formats: flac, mp3, ogg, wav\n");
    fprintf(o, "\n");
    for (const auto & section : option_table()) {
        fprintf(o, "%s", section.heading);
        for (const auto & opt : section.options) {
            if (opt.field.show) {
                fprintf(o, "%s[%-7s] %s\n", opt.usage, opt.field.show(params).c_str(), opt.description);
            } else {
                fprintf(o, "%s%s\n", opt.usage, opt.description);
            }
        }
    }
    fprintf(o, "\n");
}
