/*
 * Turns the command-line record into engine decoding parameters for one input and fits them to its
 * length. whisper_build_full_params comes first. whisper_fit_to_input then trims the duration and
 * returns how many parallel parts to use. whisper_dtw_preset maps a -dtw model name to an
 * alignment-heads preset. The built parameters point into strings held by the whisper_params
 * record, so that record must outlive the engine run.
 */
#include "full-params.h"

#include <algorithm>
#include <cstdint>
#include <utility>

whisper_full_params whisper_build_full_params(const whisper_params &params, bool grammar_wanted) {
    whisper_full_params wparams = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);

    // A wanted grammar forces beam search even when the beam size is 1 or less.
    wparams.strategy = (params.beam_size > 1 || grammar_wanted) ? WHISPER_SAMPLING_BEAM_SEARCH
                                                                : WHISPER_SAMPLING_GREEDY;

    wparams.n_threads = params.threads;
    // A negative max_context keeps the engine's default text context.
    if (params.max_context >= 0) {
        wparams.n_max_text_ctx = params.max_context;
    }
    wparams.offset_ms = params.offset_t;
    wparams.duration_ms = params.duration;

    wparams.translate = params.translate;
    wparams.no_timestamps = params.no_timestamps;
    wparams.print_special = params.print_special;
    wparams.print_progress = params.print_progress;
    wparams.print_realtime = false;
    wparams.print_timestamps = !params.no_timestamps;

    // Word-level output, full JSON, or a length limit all turn on token timestamps. With
    // --output-wts and no max_len, segments are limited to 60.
    wparams.token_timestamps = params.output_wts || params.output_json_full || params.max_len > 0;
    wparams.thold_pt = params.word_thold;
    wparams.max_len = (params.output_wts && params.max_len == 0) ? 60 : params.max_len;
    wparams.split_on_word = params.split_on_word;

    wparams.debug_mode = params.debug_mode;
    wparams.audio_ctx = params.audio_ctx;
    wparams.tdrz_enable = params.tinydiarize;

    // An empty regex becomes null. The prompt pointer is passed even when the prompt is empty.
    wparams.suppress_regex = params.suppress_regex.empty() ? nullptr : params.suppress_regex.c_str();
    wparams.initial_prompt = params.prompt.c_str();
    wparams.carry_initial_prompt = params.carry_initial_prompt;

    wparams.language = params.language.c_str();
    wparams.detect_language = params.detect_language;
    wparams.suppress_nst = params.suppress_nst;

    wparams.temperature = params.temperature;
    // --no-fallback sets the temperature increment to 0, so no decode is retried at a higher
    // temperature.
    wparams.temperature_inc = params.no_fallback ? 0.0f : params.temperature_inc;
    wparams.entropy_thold = params.entropy_thold;
    wparams.logprob_thold = params.logprob_thold;
    wparams.no_speech_thold = params.no_speech_thold;

    wparams.greedy.best_of = params.best_of;
    wparams.beam_search.beam_size = params.beam_size;

    wparams.vad = params.vad;
    wparams.vad_model_path = params.vad_model.c_str();
    wparams.vad_params.threshold = params.vad_threshold;
    wparams.vad_params.min_speech_duration_ms = params.vad_min_speech_duration_ms;
    wparams.vad_params.min_silence_duration_ms = params.vad_min_silence_duration_ms;
    wparams.vad_params.max_speech_duration_s = params.vad_max_speech_duration_s;
    wparams.vad_params.speech_pad_ms = params.vad_speech_pad_ms;
    wparams.vad_params.samples_overlap = params.vad_samples_overlap;

    return wparams;
}

// At 16 kHz, 48000 samples give audio_ms 3000. With offset 1000 and duration 2000 the window
// reaches 3000, so the duration becomes 0. The remaining samples are 48000 − 16000 = 32000, two
// whole seconds, so at most 2 parts are used. An offset at or past the end gives 1 part.
int whisper_fit_to_input(whisper_full_params &wparams, size_t n_samples, int processors) {
    const int64_t rate = WHISPER_SAMPLE_RATE;
    const int64_t audio_ms = int64_t(n_samples) * 1000 / rate;
    // Past the end the engine would decode silence window after window.
    if (wparams.duration_ms > 0 && int64_t(wparams.offset_ms) + wparams.duration_ms >= audio_ms) {
        wparams.duration_ms = 0;
    }
    // The engine splits what follows the offset evenly and skips parts under 100 ms, so
    // more parts than seconds of audio would lose the transcript (or, past the end, read
    // outside the samples).
    const int64_t remaining = int64_t(n_samples) - int64_t(wparams.offset_ms) * rate / 1000;
    const int64_t parts = std::max<int64_t>(1, remaining / rate);
    return int(std::min<int64_t>(processors, parts));
}

// Linear scan with exact, case-sensitive matching. preset is left untouched when nothing matches.
bool whisper_dtw_preset(const std::string &name, whisper_alignment_heads_preset &preset) {
    static const std::pair<const char *, whisper_alignment_heads_preset> presets[] = {
        {"tiny.en", WHISPER_AHEADS_TINY_EN},     {"tiny", WHISPER_AHEADS_TINY},
        {"base.en", WHISPER_AHEADS_BASE_EN},     {"base", WHISPER_AHEADS_BASE},
        {"small.en", WHISPER_AHEADS_SMALL_EN},   {"small", WHISPER_AHEADS_SMALL},
        {"medium.en", WHISPER_AHEADS_MEDIUM_EN}, {"medium", WHISPER_AHEADS_MEDIUM},
        {"large.v1", WHISPER_AHEADS_LARGE_V1},   {"large.v2", WHISPER_AHEADS_LARGE_V2},
        {"large.v3", WHISPER_AHEADS_LARGE_V3},   {"large.v3.turbo", WHISPER_AHEADS_LARGE_V3_TURBO},
    };
    for (const auto &[text, value] : presets) {
        if (name == text) {
            preset = value;
            return true;
        }
    }
    return false;
}
