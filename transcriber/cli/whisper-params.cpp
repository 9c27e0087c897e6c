// The parameter record's defaults, the option table, the parser and the help text.
#include "whisper-params.h"

#include "option-fields.h"
#include "whisper.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

whisper_params::whisper_params() {
    // The default is the hardware thread count capped at 4: min(4, 8) = 4 on eight hardware
    // threads, and 2 on two.
    threads = std::min(4, (int32_t)std::thread::hardware_concurrency());
    // best_of and beam_size come from the engine's own default parameters, one set per sampling
    // strategy, so the help shows the engine's values until an option changes them.
    best_of = whisper_full_default_params(WHISPER_SAMPLING_GREEDY).greedy.best_of;
    beam_size = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH).beam_search.beam_size;
}

// Lowers ASCII letters in place and returns the same pointer; every other byte, including those of
// UTF-8 characters, is left as it is.
char *whisper_param_turn_lowercase(char *in) {
    for (char *p = in; *p; ++p) {
        if (*p >= 'A' && *p <= 'Z') {
            *p = (char)(*p - 'A' + 'a');
        }
    }
    return in;
}

// The argument is taken by value and that copy is lowered through the char* overload; the writable
// data() of std::string ends in a terminator, which the loop relies on.
std::string whisper_param_turn_lowercase(std::string in) {
    whisper_param_turn_lowercase(in.data());
    return in;
}

// Prints the error for a value option that ends argv and returns the parser's status, so a caller
// can return its result directly.
int requires_value_error(const std::string &arg) {
    fprintf(stderr, "error: argument %s requires value\n", arg.c_str());
    return kParserExitStatus;
}

namespace {

using namespace cli_options;

// One option: its help line is `usage`, the bracketed value, then `description`. The words
// of `usage` that begin with "-" are the option's spellings, so the help cannot drift from
// what the parser accepts.
struct cli_option {
    const char *usage;
    option_field field;
    const char *description;
};

// The help text's sections, each under its heading, in the order of the help text.
struct option_section {
    const char *heading;
    // find_option searches these entries in order, so the first entry carrying a spelling is the
    // one used.
    std::vector<cli_option> options;
};

// Built on the first call as a function-local static and shared by the parser and the help text;
// the reference returned, and pointers into it, stay valid for the rest of the run. Every word of
// a usage string that begins with "-" is a spelling, so an entry such as "-dtw MODEL --dtw MODEL"
// needs no comma, and value words such as N or FNAME never match.
const std::vector<option_section> &option_table() {
    // clang-format off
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
            {"  -fp,       --font-path            ", font_field(&whisper_params::font_path),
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
    // clang-format on
    return table;
}

// True when `arg` is one of the words of `usage` that begin with "-" (a trailing comma
// separates the short form from the long one).
bool is_spelling_of(const char *usage, const char *arg) {
    const size_t arg_length = strlen(arg);
    for (const char *word = usage; *word;) {
        // Skips the spaces before the next word; past the last word this reaches the terminator,
        // length becomes 0 and the loop ends.
        word += strspn(word, " ");
        size_t length = strcspn(word, " ");
        // A trailing comma is left out of the comparison: in "  -h,        --help" the word "-h,"
        // matches the argument "-h".
        const size_t spelled = (length > 0 && word[length - 1] == ',') ? length - 1 : length;
        // Lengths must match as well as bytes, so "-t" matches neither "-tp," nor "-tdrz,", and
        // "--thread" does not match "--threads".
        if (word[0] == '-' && spelled == arg_length && strncmp(word, arg, arg_length) == 0) {
            return true;
        }
        word += length;
    }
    return false;
}

// A linear search over every section in table order; the pointer it returns points into the static
// table.
const cli_option *find_option(const char *arg) {
    for (const auto &section : option_table()) {
        for (const auto &opt : section.options) {
            if (is_spelling_of(opt.usage, arg)) {
                return &opt;
            }
        }
    }
    return nullptr;
}

}  // namespace

// Returns nothing when the run should go on, or kParserExitStatus after help, version, an unknown
// option, a missing value or a refused value. The environment variable is read before argv, so a
// -dev on the command line overrides it.
std::optional<int> whisper_params_parse(int argc, char **argv, whisper_params &params) {
    // Set but empty counts as unset.
    const char *device = getenv("WHISPER_ARG_DEVICE");
    if (device != nullptr && device[0] != '\0') {
        // The variable's name is passed as the option, so any error line names the variable.
        const std::optional<int> v = cli_options::parse_int_value("WHISPER_ARG_DEVICE", device);
        if (!v) {
            return kParserExitStatus;
        }
        params.device = *v;
    }

    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];

        // Arguments not starting with "-" are input paths, and so is a lone "-"; anything else
        // starting with "-", even "--", must be a table spelling.
        if (arg[0] != '-' || strcmp(arg, "-") == 0) {
            params.files.emplace_back(arg);
            continue;
        }
        const cli_option *opt = find_option(arg);
        if (!opt) {
            fprintf(stderr, "error: unknown argument: %s\n", arg);
            whisper_print_usage(argc, argv, params);
            return kParserExitStatus;
        }
        switch (opt->field.kind) {
        // Help goes to standard error and version to standard output; both stop the parse at once,
        // so later arguments are never read. Help shows the values set so far, so "-t 8 -h" shows
        // 8 for threads.
        case cli_options::option_kind::help: whisper_print_usage(argc, argv, params); return kParserExitStatus;
        case cli_options::option_kind::version:
            fprintf(stdout, "whisper.cpp version: %s\n", whisper_version());
            return kParserExitStatus;
        // A repeated flag just runs its setter again.
        case cli_options::option_kind::flag: opt->field.set_flag(params); break;
        case cli_options::option_kind::value:
            // A value option given as the last argument has nothing to read.
            if (i + 1 >= argc) {
                return requires_value_error(arg);
            }
            // argv[++i] takes the next argument whatever it looks like, so in "-ot -5" the text
            // "-5" goes to the setter as the value and is never treated as an option.
            if (!opt->field.set_value(params, arg, argv[++i])) {
                return kParserExitStatus;
            }
            break;
        }
    }
    // No check is made here that any input file was given.
    return std::nullopt;
}

// argv[0] names the program in the usage line.
void whisper_print_usage(int /*argc*/, char **argv, const whisper_params &params) {
    FILE *o = stderr;
    fprintf(o, "\n");
    fprintf(o, "usage: %s [options] file0 file1 ...\n", argv[0]);
    fprintf(o, "supported audio formats: flac, mp3, ogg, wav\n");
    fprintf(o, "\n");
    for (const auto &section : option_table()) {
        fprintf(o, "%s", section.heading);
        for (const auto &opt : section.options) {
            // An entry with a shower gets the record's current value in brackets, left-aligned and
            // padded to at least 7 characters, such as "[4      ]" for four threads; longer values
            // are not cut.
            if (opt.field.show) {
                fprintf(o, "%s[%-7s] %s\n", opt.usage, opt.field.show(params).c_str(), opt.description);
            } else {
                // An entry without a shower prints only its usage and description.
                fprintf(o, "%s%s\n", opt.usage, opt.description);
            }
        }
    }
    fprintf(o, "\n");
}
