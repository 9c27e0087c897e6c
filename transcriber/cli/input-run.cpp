/*
 * Runs one input file through the engine and writes each requested output for it. transcribe_input
 * reads the audio, fits the language options to the model, prints the processing line, builds the
 * parameters, and trims the processor count to what the input can take. It then attaches the
 * grammar, segment and progress callbacks, runs the engine, and writes the output files. The
 * output factory, the callback data and the grammar rule array are locals whose addresses go into
 * the parameters, so they must live until whisper_full_parallel returns. The result is ok, failed
 * (reading, writing or a missing karaoke font), or engine_failed.
 */
#include "input-run.h"

#include "audio-input.h"
#include "diagnostics.h"
#include "full-params.h"
#include "output-files.h"
#include "segment-printer.h"
#include "writers.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

// An English-only model ignores the language and translation options; the record keeps the
// change, so the warning comes once a run. Language detection wins over both.
void fit_language_to_model(whisper_context *ctx, whisper_params &params) {
    if (!whisper_is_multilingual(ctx) && (params.language != "en" || params.translate)) {
        params.language = "en";
        params.translate = false;
        fprintf(stderr, "%s: WARNING: model is not multilingual, ignoring language and translation options\n", "main");
    }
    if (params.detect_language) {
        params.language = "auto";
    }
}

// The thread count shown is threads times processors. It uses the requested processor count, not
// the count after fitting. The colour legend takes precedence over the confidence legend.
void print_processing_line(const whisper_params &params, const std::string &fname, size_t n_samples) {
    diag_info("\n");
    diag_info("system_info: n_threads = %d / %d | %s\n", params.threads * params.processors,
              (int)std::thread::hardware_concurrency(), whisper_print_system_info());
    diag_info("\n");
    diag_info(
        "%s: processing '%s' (%d samples, %.1f sec), %d threads, %d processors, %d beams + best of %d, "
        "lang = %s, task = %s, %stimestamps = %d ...\n",
        "main", fname.c_str(), (int)n_samples, float(n_samples) / WHISPER_SAMPLE_RATE, params.threads,
        params.processors, params.beam_size, params.best_of, params.language.c_str(),
        params.translate ? "translate" : "transcribe", params.tinydiarize ? "tdrz = 1, " : "",
        params.no_timestamps ? 0 : 1);
    if (params.print_colors) {
        diag_info("%s: color scheme: red (low confidence), yellow (medium), green (high confidence)\n", "main");
    } else if (params.print_confidence) {
        diag_info("%s: confidence: highlighted (low confidence), underlined (medium), dim (high confidence)\n", "main");
    }
    diag_info("\n");
}

// Points the decoder at the grammar's start rule when one was named and exists; `rules`
// holds the rule array the parameters point into for the engine run.
void select_grammar_rule(const whisper_params &params, whisper_full_params &wparams,
                         std::vector<const whisper_grammar_element *> &rules) {
    // A missing rule only warns and leaves the grammar fields unset. The strategy, already set to
    // beam search because a grammar was wanted, stays that way.
    const auto &symbols = params.parsed_grammar.symbol_table;
    const auto rule = symbols.find(params.grammar_rule);
    if (rule == symbols.end()) {
        fprintf(stderr, "%s: warning: grammar rule '%s' not found - skipping grammar sampling\n", "main",
                params.grammar_rule.c_str());
        return;
    }
    // wparams.grammar_rules points into this vector's storage, so the vector must not change
    // before the run ends.
    rules = params.parsed_grammar.c_rules();
    wparams.grammar_rules = rules.data();
    wparams.n_grammar_rules = rules.size();
    wparams.i_start_rule = rule->second;
    wparams.grammar_penalty = params.grammar_penalty;
}

// Every requested format, in the fixed order that decides which one may reach standard output.
// False when a format was not written for want of what it needs (the karaoke script's font).
bool write_outputs(whisper_context *ctx, fout_factory &fout, const whisper_params &params,
                   const channel_samples &pcmf32s, const std::string &fname_inp, size_t n_samples) {
    // The font is looked up only when karaoke output is wanted. The lambda dereferences it only
    // through the entry whose wanted flag requires a font. It ignores its stream argument and
    // writes to fout.stream.
    const std::optional<std::string> font = params.output_wts ? karaoke_font(params) : std::nullopt;
    const auto karaoke = [&](whisper_context *c, std::ostream &, const whisper_params &p, const channel_samples &s) {
        // For 16000 samples this gives (16000 + 1000) / 16000 = 1.0625 s.
        const float t_sec = float(n_samples + 1000) / WHISPER_SAMPLE_RATE;
        output_wts(c, fout.stream, p, s, fname_inp, t_sec, fout.path, *font);
    };
    const struct {
        bool wanted;
        const char *ext;
        const char *name;
        std::function<void(whisper_context *, std::ostream &, const whisper_params &, const channel_samples &)> write;
    } outputs[] = {
        {params.output_txt, ".txt", "output_txt", output_txt},
        {params.output_vtt, ".vtt", "output_vtt", output_vtt},
        {params.output_srt, ".srt", "output_srt", output_srt},
        {params.output_wts && font, ".wts", "output_wts", karaoke},
        {params.output_csv, ".csv", "output_csv", output_csv},
        {params.output_json, ".json", "output_json", output_json},
        {params.output_lrc, ".lrc", "output_lrc", output_lrc},
        {params.log_score, ".score.txt", "output_score", output_score},
    };
    // Each format is opened, written and closed before the next. A format whose open fails is
    // skipped, and the factory records the failure.
    for (const auto &out : outputs) {
        if (out.wanted && fout.open(out.ext, out.name)) {
            out.write(ctx, fout.stream, params, pcmf32s);
            fout.close();
        }
    }
    return !params.output_wts || font.has_value();
}

}  // namespace

// params is changed in place by fit_language_to_model, so later inputs of the same run see the
// adjusted language.
input_outcome transcribe_input(whisper_context *ctx, whisper_params &params, const std::string &input,
                               const std::string &output_base, const char *program) {
    fout_factory fout(output_base, input, params);

    std::vector<float> pcmf32;
    channel_samples pcmf32s;
    if (!read_audio_data(input, pcmf32, pcmf32s, params.diarize)) {
        fprintf(stderr, "error: failed to read audio file '%s'\n", input.c_str());
        return input_outcome::failed;
    }

    fit_language_to_model(ctx, params);
    print_processing_line(params, input, pcmf32.size());

    // Both parsed rules and a start-rule name are needed; either alone disables the grammar.
    const bool grammar_wanted = !params.parsed_grammar.rules.empty() && !params.grammar_rule.empty();
    whisper_full_params wparams = whisper_build_full_params(params, grammar_wanted);
    const int parts = whisper_fit_to_input(wparams, pcmf32.size(), params.processors);
    if (parts < params.processors) {
        fprintf(stderr, "warning: '%s' is too short for %d processors, using %d\n", input.c_str(), params.processors,
                parts);
    }
    std::vector<const whisper_grammar_element *> grammar_rules;
    if (grammar_wanted) {
        select_grammar_rule(params, wparams, grammar_rules);
    }

    // user_data lives on this frame and is handed to the engine by address for the segment and
    // progress callbacks.
    print_callback_data user_data = {&params, &pcmf32s, 0, {}};
    wparams.new_segment_callback = fout.segment_printer;
    wparams.new_segment_callback_user_data = &user_data;
    if (params.print_progress) {
        wparams.progress_callback = whisper_print_progress_callback;
        wparams.progress_callback_user_data = &user_data;
    }

    if (whisper_full_parallel(ctx, wparams, pcmf32.data(), (int)pcmf32.size(), parts) != 0) {
        fprintf(stderr, "%s: failed to process audio\n", program);
        return input_outcome::engine_failed;
    }

    // Runs only when a segment printer was attached, using the same callback data the engine
    // filled during the run.
    if (fout.segment_printer) {
        whisper_print_unfinished_text(user_data);
    }

    const bool all_written = write_outputs(ctx, fout, params, pcmf32s, input, pcmf32.size());
    if (fout.to_stdout && !fout.stdout_used) {
        fprintf(stderr, "warning: '--output-file -' used without any other '--output-*'");
    }
    // A missing karaoke font, a failed open or a failed write each make the input count as failed,
    // even after a successful engine run.
    return !all_written || fout.open_failed || fout.write_failed ? input_outcome::failed : input_outcome::ok;
}
