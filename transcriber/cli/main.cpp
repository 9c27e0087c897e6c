// LumivaneSpeech: transcribes audio files with a Whisper model.
//
// main() is the road of a run: read the command line, check it, load the model and the
// grammar once, then transcribe each input in turn and report how the inputs fared.

#include "diagnostics.h"
#include "full-params.h"
#include "grammar-parser.h"
#include "handle.h"
#include "input-run.h"
#include "response-file.h"
#include "whisper-params.h"

#include "ggml-backend.h"
#include "whisper.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Exit statuses of the driver's own steps (the parser's are its own, all 0).
constexpr int kNoInput = 2;
constexpr int kModelFailed = 3;
constexpr int kGrammarFailed = 4;
constexpr int kEngineFailed = 10;
constexpr int kInputsFailed = 11;
// Unknown language, and options that cannot go together, end the run like the parser's errors.
constexpr int kOptionRefused = kParserExitStatus;

using engine_context = lv::Handle<whisper_context, whisper_free>;

// True when `path` names something that can be opened for reading as a file. Only regular
// files are opened to find out: opening a named pipe or a device would consume or block it,
// so for those read permission is asked for instead.
bool is_file_exist(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        return access(path.c_str(), R_OK) == 0;
    }
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    fclose(f);
    return true;
}

void cb_log_disable(enum ggml_log_level, const char *, void *) {}

std::string read_whole_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The C argument vector over `args`, which must outlive it.
std::vector<char *> argument_vector(std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (auto &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// Inputs that do not exist are reported and dropped; "-" is standard input. Returns how
// many were dropped: each counts as a failed input.
int drop_missing_inputs(whisper_params &params) {
    int n_missing = 0;
    std::vector<std::string> inputs;
    for (const auto &f : params.files) {
        if (f != "-" && !is_file_exist(f)) {
            fprintf(stderr, "error: input file not found '%s'\n", f.c_str());
            n_missing++;
            continue;
        }
        inputs.push_back(f);
    }
    params.files = inputs;
    return n_missing;
}

// The checks that need the file system or the engine, made before any model is loaded.
std::optional<int> check_inputs_and_options(int argc, char **argv, const whisper_params &params) {
    const auto refuse = [&](int status, const std::string &why) {
        fprintf(stderr, "error: %s\n", why.c_str());
        whisper_print_usage(argc, argv, params);
        return status;
    };
    if (params.files.empty()) {
        return refuse(kNoInput, "no input files specified");
    }
    if (!is_file_exist(params.model)) {
        return refuse(kModelFailed, "model file not found '" + params.model + "'");
    }
    if (params.language != "auto" && whisper_lang_id(params.language.c_str()) == -1) {
        return refuse(kOptionRefused, "unknown language '" + params.language + "'");
    }
    if (params.diarize && params.tinydiarize) {
        return refuse(kOptionRefused, "cannot use both --diarize and --tinydiarize");
    }
    return std::nullopt;
}

std::optional<int> load_model(const whisper_params &params, engine_context &ctx) {
    whisper_context_params cparams = whisper_context_default_params();
    cparams.use_gpu = params.use_gpu;
    cparams.flash_attn = params.flash_attn;
    cparams.gpu_device = params.device;
    if (!params.dtw.empty()) {
        cparams.dtw_token_timestamps = true;
        if (!whisper_dtw_preset(params.dtw, cparams.dtw_aheads_preset)) {
            fprintf(stderr, "error: unknown DTW preset '%s'\n", params.dtw.c_str());
            return kModelFailed;
        }
    }
    ctx.reset(whisper_init_from_file_with_params(params.model.c_str(), cparams));
    if (!ctx) {
        fprintf(stderr, "error: failed to initialize whisper context\n");
        return kModelFailed;
    }
    // Built without OpenVINO: returns at once.
    whisper_ctx_init_openvino_encoder(ctx.get(), nullptr, params.ov_e_device.c_str(), nullptr);
    return std::nullopt;
}

// Parses --grammar (a file's content, or the text itself) into the record and lists it.
std::optional<int> load_grammar(whisper_params &params) {
    const std::string text = is_file_exist(params.grammar) ? read_whole_file(params.grammar) : params.grammar;
    params.parsed_grammar = grammar_parser::parse(text.c_str());
    if (params.parsed_grammar.rules.empty()) {
        fprintf(stderr, "error: failed to parse grammar \"%s\"\n", params.grammar.c_str());
        return kGrammarFailed;
    }
    // The engine follows rule references blindly: a rule that is used but never defined
    // would crash it mid-decode, and one that can reach itself before matching a character
    // would expand without end. Such grammars are refused here.
    const grammar_parser::parse_state &grammar = params.parsed_grammar;
    std::string fault;
    if (const int64_t undefined = grammar_parser::find_undefined_rule(grammar); undefined >= 0) {
        fault = "grammar rule '" + grammar_parser::rule_written_name(grammar, (uint32_t)undefined) +
                "' is used but never defined";
    } else if (const int64_t looping = grammar_parser::find_left_recursion(grammar); looping >= 0) {
        fault = "grammar rule '" + grammar_parser::rule_written_name(grammar, (uint32_t)looping) +
                "' can reach itself without matching any character (left recursion, or a repeated item "
                "that can match nothing)";
    }
    if (!fault.empty()) {
        fprintf(stderr, "error: %s\n", fault.c_str());
        fprintf(stderr, "error: failed to parse grammar \"%s\"\n", params.grammar.c_str());
        return kGrammarFailed;
    }
    fprintf(stderr, "%s: grammar:\n", "main");
    grammar_parser::print_grammar(stderr, params.parsed_grammar);
    fprintf(stderr, "\n");
    return std::nullopt;
}

int report_failed_inputs(int n_failed) {
    if (n_failed > 0) {
        fprintf(stderr, "error: %d input file(s) failed\n", n_failed);
        return kInputsFailed;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    whisper_params params;

    std::vector<std::string> args;
    if (const auto status = expand_response_file(argc, argv, args)) {
        return *status;
    }
    std::vector<char *> expanded = argument_vector(args);
    argc = (int)args.size();
    argv = expanded.data();
    if (const auto status = whisper_params_parse(argc, argv, params)) {
        return *status;
    }

    int n_failed = drop_missing_inputs(params);
    if (const auto status = check_inputs_and_options(argc, argv, params)) {
        return *status;
    }

    if (params.no_prints) {
        diagnostics_set_quiet(true);
        whisper_log_set(cb_log_disable, nullptr);
    }
    ggml_backend_load_all();
    engine_context ctx;
    if (const auto status = load_model(params, ctx)) {
        return *status;
    }
    if (!params.grammar.empty()) {
        if (const auto status = load_grammar(params)) {
            return *status;
        }
    }

    for (size_t i = 0; i < params.files.size(); ++i) {
        const std::string input = params.files[i];
        const std::string output_base = i < params.output_files.size() ? params.output_files[i] : "";
        switch (transcribe_input(ctx.get(), params, input, output_base, argv[0])) {
        case input_outcome::ok: break;
        case input_outcome::failed: n_failed++; break;
        case input_outcome::engine_failed: return kEngineFailed;
        }
    }

    if (!params.no_prints) {
        whisper_print_timings(ctx.get());
    }
    ctx.reset();
    return report_failed_inputs(n_failed);
}
